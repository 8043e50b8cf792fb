/*
 * Runs SQL text on a DuckDB connection and turns what comes back into rows, a count or an error. A
 * user's text is split by DuckDB's own parser, the statements ahead of the answering one are run
 * for their effect, and the answering one is executed streamed or materialised according to its
 * kind. Results are read through a cursor that converts one chunk at a time to Arrow; it borrows
 * the result, which must outlive it. The helpers at the end take a shorter path for a single
 * statement: prepare, bind, execute, read. Prepared statements and results are owned by small
 * handle classes, since DuckDB needs them destroyed after failures too.
 */
#include "db/duckdb/statement_runner.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "db/driver/nul_in_statement.h"
#include "db/driver/sql_dialect.h"
#include "db/duckdb/logical_type_text.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"

namespace velmo::db::duckdb {

namespace {

// Empties and destroys the error in one go; an empty return means success. The message belongs to
// the error object, so it is copied before the destroy.
std::string error_data_text(duckdb_error_data& error) {
    std::string text;
    if (error && duckdb_error_data_has_error(error)) {
        const char* message = duckdb_error_data_message(error);
        text = message ? message : "unknown DuckDB error";
    }
    if (error) duckdb_destroy_error_data(&error);
    return text;
}

// The count column of a write result as a signed integer; negatives read as 0.
DbResult<std::uint64_t> count_of(const EngineValue& value) {
    if (const auto* v = std::get_if<IntValue>(&value.value))
        return v->value < 0 ? 0 : static_cast<std::uint64_t>(v->value);
    if (const auto* v = std::get_if<UIntValue>(&value.value)) return v->value;
    if (const auto* v = std::get_if<HugeIntValue>(&value.value))
        return v->value < 0 ? 0 : static_cast<std::uint64_t>(v->value);
    // A NULL count, such as a sum over no rows, reads as 0 and not as an error.
    if (std::holds_alternative<NullValue>(value.value)) return 0;
    return std::unexpected(map_error("the result's count column is not an integer"));
}

// Looks at the first column of the first row only. A result without columns or without rows counts
// as 0, while a failed fetch is passed on as an error.
DbResult<std::uint64_t> first_count(duckdb_result* result) {
    auto cursor = RowCursor::open(result);
    if (!cursor) return std::unexpected(cursor.error());
    if (cursor->fields().empty()) return 0;
    auto more = cursor->next();
    if (!more) return std::unexpected(more.error());
    if (!*more) return 0;
    return count_of(cursor->value(0));
}

}  // namespace

// The source is left with null, which its destructor skips, so the statement is destroyed once.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
    // Without this test a self-move would destroy the very statement it is about to keep.
    if (this != &other) {
        if (statement_) duckdb_destroy_prepare(&statement_);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

PreparedStatement::~PreparedStatement() {
    if (statement_) duckdb_destroy_prepare(&statement_);
}

// The result is a plain struct with no null state, so `filled_` tells whether DuckDB has written
// to it. Clearing both makes the handle ready for another run and a second release harmless.
void ResultHandle::release() {
    if (filled_) duckdb_destroy_result(&result_);
    filled_ = false;
    result_ = {};
}

DbResult<PreparedStatement> prepare(duckdb_connection connection, const std::string& sql) {
    duckdb_prepared_statement statement = nullptr;
    const duckdb_state state = duckdb_prepare(connection, sql.c_str(), &statement);
    // Owned before the state is looked at: DuckDB also hands out a statement when preparing fails,
    // as the holder of the error text, and that one must be destroyed as well. The text is read
    // while `owned` still holds it.
    PreparedStatement owned(statement);
    if (state != DuckDBSuccess) {
        const char* text = statement ? duckdb_prepare_error(statement) : nullptr;
        return std::unexpected(map_error(text ? text : "could not prepare the statement"));
    }
    return owned;
}

// Binds the values by position, counting from 1 as DuckDB does. The number of values must match
// the statement's parameters exactly; on any failure the statement is left with no bindings.
DbResult<void> bind_values(duckdb_prepared_statement statement, std::span<const CellValue> values) {
    const idx_t expected = duckdb_nparams(statement);
    idx_t position = 0;
    std::string failure;
    for (const CellValue& value : values) {
        ++position;
        // A surplus value ends the loop with `position` one past `expected`, which the count test
        // below turns into the error.
        if (position > expected) break;
        duckdb_state state = DuckDBSuccess;
        switch (value.kind()) {
            case driver::CellKind::Null:
                state = duckdb_bind_null(statement, position);
                break;
            case driver::CellKind::Int:
                state = duckdb_bind_int64(statement, position, value.as_int());
                break;
            case driver::CellKind::UInt:
                state = duckdb_bind_uint64(statement, position, value.as_uint());
                break;
            case driver::CellKind::Float:
                state = duckdb_bind_double(statement, position, value.as_float());
                break;
            case driver::CellKind::Bytes: {
                const std::string_view bytes = value.payload();
                state = duckdb_bind_blob(statement, position, bytes.data(), bytes.size());
                break;
            }
            // These kinds go in as text with an explicit length, so the payload needs no
            // terminating NUL. DuckDB converts the text to the type that the parameter's place
            // asks for.
            case driver::CellKind::Text:
            case driver::CellKind::DateTime:
            case driver::CellKind::Bson: {
                const std::string_view text = value.payload();
                state = duckdb_bind_varchar_length(statement, position, text.data(), text.size());
                break;
            }
        }
        if (state != DuckDBSuccess) {
            failure = fmt::format("Could not bind parameter {}", position);
            break;
        }
    }
    // A value that could not be bound keeps its own message; the count is compared only when every
    // bind worked.
    if (failure.empty() && position != expected)
        failure = fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                              position, expected);
    if (!failure.empty()) {
        // Values bound before the failure would otherwise stay on the statement and could slip
        // into its next run.
        duckdb_clear_bindings(statement);
        return std::unexpected(map_error(failure));
    }
    return {};
}

namespace {

// Binds the values and runs the statement through `execute` (streaming or materialised).
DbResult<void> bind_and_run(duckdb_prepared_statement statement, std::span<const CellValue> values,
                            ResultHandle& result,
                            duckdb_state (*execute)(duckdb_prepared_statement, duckdb_result*)) {
    // Binding comes first, so a refused set of values leaves the handle's earlier result as it
    // was.
    if (auto bound = bind_values(statement, values); !bound) return bound;
    result.release();
    const duckdb_state state = execute(statement, result.get());
    // Marked before the state is tested: a failed run also fills the result, with the error text
    // that `result.error()` reads, and it has to be destroyed like any other.
    result.mark_filled();
    if (state != DuckDBSuccess) return std::unexpected(result.error());
    return {};
}

}  // namespace

// Rows are produced as they are fetched, so success here does not mean that the query will finish:
// a later error surfaces while the chunks are read.
DbResult<void> bind_and_stream(duckdb_prepared_statement statement,
                               std::span<const CellValue> values, ResultHandle& result) {
    return bind_and_run(statement, values, result, duckdb_execute_prepared_streaming);
}

// Returns once the statement has run to its end, with the whole result held by DuckDB.
DbResult<void> bind_and_execute(duckdb_prepared_statement statement,
                                std::span<const CellValue> values, ResultHandle& result) {
    return bind_and_run(statement, values, result, duckdb_execute_prepared);
}

// Reads the column names and types of a result without fetching a row, so the cursor starts ahead
// of the first one. The result stays the caller's.
DbResult<RowCursor> RowCursor::open(duckdb_result* result) {
    RowCursor cursor;
    cursor.result_ = result;
    cursor.options_ = duckdb_result_get_arrow_options(result);
    const idx_t count = duckdb_column_count(result);
    // Raw handles that are freed by the loop near the end, which is why nothing returns before it.
    std::vector<duckdb_logical_type> types;
    std::vector<const char*> names;
    types.reserve(count);
    names.reserve(count);
    for (idx_t c = 0; c < count; ++c) {
        const char* name = duckdb_column_name(result, c);
        cursor.names_.emplace_back(name ? name : "");
        types.push_back(duckdb_column_logical_type(result, c));
    }
    // The pointers are taken only when `names_` is complete: as the vector grows it moves its
    // strings, and a pointer into a short string would be left dangling.
    for (const std::string& name : cursor.names_) names.push_back(name.c_str());
    ArrowSchema schema{};
    duckdb_error_data error =
        duckdb_to_arrow_schema(cursor.options_, types.data(), names.data(), count, &schema);
    // The error is kept as text and returned last, after the schema and the type handles have been
    // released.
    std::string text = error_data_text(error);
    if (text.empty()) {
        for (std::int64_t c = 0; c < schema.n_children; ++c) {
            ArrowField field = parse_arrow_field(*schema.children[c]);
            const duckdb_type id = duckdb_get_type_id(types[static_cast<std::size_t>(c)]);
            // Arrow has no 128-bit integer type, so the hint is set from DuckDB's own type id.
            if (id == DUCKDB_TYPE_HUGEINT) field.hint = EngineTypeHint::HugeInt;
            if (id == DUCKDB_TYPE_UHUGEINT) field.hint = EngineTypeHint::UHugeInt;
            cursor.fields_.push_back(std::move(field));
            // Arrow names a JSON inside a composite a text, which a writer would send back as
            // one JSON document: such a column is named as its table names it.
            const duckdb_logical_type type = types[static_cast<std::size_t>(c)];
            // One entry is pushed for each field, so both vectors share an index. An entry is none
            // for a column with no nested JSON, and also where the type cannot be named.
            cursor.type_texts_.push_back(holds_nested_json(type) ? logical_type_text(type)
                                                                 : std::nullopt);
        }
    }
    // Under Arrow's C interface a null `release` means there is nothing to free, as in the zeroed
    // schema of a failed conversion.
    if (schema.release) schema.release(&schema);
    for (duckdb_logical_type& type : types) duckdb_destroy_logical_type(&type);
    if (!text.empty()) return std::unexpected(map_error(text));
    return cursor;
}

// The options and the batch are taken out of the source, whose destructor would otherwise free
// them a second time. The result pointer is only borrowed, so a copy is enough.
RowCursor::RowCursor(RowCursor&& other) noexcept
    : result_(other.result_),
      options_(std::exchange(other.options_, nullptr)),
      names_(std::move(other.names_)),
      fields_(std::move(other.fields_)),
      type_texts_(std::move(other.type_texts_)),
      batch_(std::exchange(other.batch_, ArrowArray{})),
      batch_length_(std::exchange(other.batch_length_, 0)),
      row_(std::exchange(other.row_, -1)) {}

// Frees the batch and the options but not the result, which belongs to whoever opened the cursor.
RowCursor::~RowCursor() {
    release_batch();
    if (options_) duckdb_destroy_arrow_options(&options_);
}

// Length 0 and row -1 mean that no batch is loaded: `next()` then tests 0 < 0 and goes on to
// fetch.
void RowCursor::release_batch() {
    if (batch_.release) batch_.release(&batch_);
    batch_ = {};
    batch_length_ = 0;
    row_ = -1;
}

std::vector<driver::ResultColumn> RowCursor::columns() const {
    std::vector<driver::ResultColumn> columns;
    columns.reserve(names_.size());
    for (std::size_t c = 0; c < names_.size(); ++c) {
        // The catalogue's text wins over the Arrow name, which would call a nested JSON a text. A
        // column with neither gets a name and no type.
        if (c < type_texts_.size() && type_texts_[c])
            columns.push_back({names_[c], type_texts_[c]});
        else
            columns.push_back({names_[c], c < fields_.size() ? std::optional<std::string>(
                                                                   arrow_type_name(fields_[c]))
                                                             : std::nullopt});
    }
    return columns;
}

// Steps to the next row, fetching a chunk when the current batch is used up. With a batch of 3
// rows, `row_` goes 0, 1, 2; then 3 < 3 fails, the batch is released and the next chunk is
// fetched. False means the end of the rows.
DbResult<bool> RowCursor::next() {
    if (row_ + 1 < batch_length_) {
        ++row_;
        return true;
    }
    release_batch();
    for (;;) {
        duckdb_data_chunk chunk = duckdb_fetch_chunk(*result_);
        if (!chunk) {
            // A missing chunk stands for both the end and a failure, and only the result's error
            // tells them apart. A streamed query that breaks halfway is noticed here.
            if (duckdb_result_error(result_)) return std::unexpected(result_error(result_));
            return false;
        }
        const idx_t size = duckdb_data_chunk_get_size(chunk);
        // An empty chunk is taken as the end of the result too.
        if (size == 0) {
            duckdb_destroy_data_chunk(&chunk);
            return false;
        }
        duckdb_error_data error = duckdb_data_chunk_to_arrow(options_, chunk, &batch_);
        // Freed whether or not the conversion worked; from here on the cells are read from the
        // Arrow batch alone.
        duckdb_destroy_data_chunk(&chunk);
        if (std::string text = error_data_text(error); !text.empty()) {
            // A failed conversion may have filled part of the batch, which is dropped so that no
            // row can be read from it.
            if (batch_.release) batch_.release(&batch_);
            batch_ = {};
            return std::unexpected(map_error(text));
        }
        batch_length_ = batch_.length;
        // `cell` and `value` index the batch's children by column without a check, so a batch with
        // fewer children than fields is never served. Such a batch, or one without rows, is
        // dropped and the next chunk tried.
        if (batch_length_ > 0 && batch_.n_children >= static_cast<std::int64_t>(fields_.size())) {
            row_ = 0;
            return true;
        }
        release_batch();
    }
}

// Valid only after `next()` returned true, for a column below the number of fields. An Arrow array
// may begin inside its buffers, so the offset is added: offset 2 and row 3 read index 5.
CellValue RowCursor::cell(std::size_t column) const {
    const ArrowArray& array = *batch_.children[column];
    return arrow_cell(fields_[column], array, batch_.offset + row_);
}

// The same position as `cell`, read as an engine value; the write count and the internal queries
// use this form.
EngineValue RowCursor::value(std::size_t column) const {
    const ArrowArray& array = *batch_.children[column];
    return arrow_value(fields_[column], array, batch_.offset + row_);
}

DbResult<ResultSet> collect_rows(duckdb_result* result, std::uint64_t row_limit,
                                 CellBuilding building) {
    // The cursor serves only to describe the columns. `next()` is not called, so no chunk is used
    // up and `read_chunks` begins at the first row.
    auto cursor = RowCursor::open(result);
    if (!cursor) return std::unexpected(cursor.error());
    // `columns()` reads the cursor's fields, so it has to run before `take_fields()`.
    std::vector<driver::ResultColumn> columns = cursor->columns();
    return read_chunks(result, std::move(columns), cursor->take_fields(), cursor->arrow_options(),
                       row_limit, building);
}

// Unlike `collect_rows`, this passes on the result itself and not its chunks. The cursor therefore
// gathers what it needs from the result before `take()` is called on the handle.
DbResult<ResultSet> keep_rows(ResultHandle& result, std::uint64_t row_limit) {
    auto cursor = RowCursor::open(result.get());
    if (!cursor) return std::unexpected(cursor.error());
    std::vector<driver::ResultColumn> columns = cursor->columns();
    return keep_materialized(result.take(), std::move(columns), cursor->take_fields(),
                             cursor->arrow_options(), row_limit);
}

// A scan for the bare word in any letter case, not a parse: it looks inside strings and comments
// as well. Words are compared whole, so `returning_id` does not match.
bool mentions_returning(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        const auto is_word = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_';
        };
        if (!is_word(static_cast<unsigned char>(sql[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < sql.size() && is_word(static_cast<unsigned char>(sql[i]))) ++i;
        const std::string_view word = sql.substr(start, i - start);
        if (word.size() == 9) {
            static constexpr std::string_view kReturning = "returning";
            bool same = true;
            // Setting bit 0x20 lowers an ASCII capital: 'R' is 0x52 and becomes 0x72, 'r'. Digits
            // keep their value and an underscore becomes 0x7F, so neither can pass for a letter.
            for (std::size_t k = 0; k < 9 && same; ++k) same = (word[k] | 0x20) == kReturning[k];
            if (same) return true;
        }
    }
    return false;
}

namespace {

// The PIVOT words of a text read with certainty as one statement; none for any other text.
std::optional<idx_t> pivots_of_one_statement(const std::string& sql) {
    const auto tokens = guard::tokenize(driver::kDialectDuckDb, sql);
    // A text that the tokenizer cannot read for certain gives none, which both callers take as a
    // no.
    if (guard::unreadable_reason(tokens)) return std::nullopt;
    idx_t pivots = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        // A semicolon is accepted only as the last token: "SELECT 1;" is one statement, "SELECT 1;
        // SELECT 2" gives none.
        if (token.kind == guard::GuardTokenKind::Other && token.text == ";" &&
            i + 1 != tokens.size())
            return std::nullopt;
        if (token.kind == guard::GuardTokenKind::Word &&
            sql_split::is_any_keyword(token.text, {"PIVOT", "PIVOT_WIDER"}))
            ++pivots;
    }
    return pivots;
}

// DuckDB's parser turns each PIVOT whose ON values are not listed into two statements: a
// temporary enum type of the values found, then the query. The extra statements of a text are
// DuckDB's own only when the text is one statement, read with certainty, that holds at least as
// many PIVOT words as DuckDB added statements.
bool pivot_enums_can_account_for(const std::string& sql, idx_t extra) {
    // One PIVOT that DuckDB splits in two has `extra` 1 and one PIVOT word, so 1 >= 1 holds. Two
    // statements typed by the user also have `extra` 1, but the semicolon between them gives none
    // and the answer is no.
    const auto pivots = pivots_of_one_statement(sql);
    return pivots && *pivots >= extra;
}

// A PIVOT of found values below the top of a statement: DuckDB runs BEGIN, the enum types, the
// statement and COMMIT; inside a transaction already open, a SET, the enum types, the statement
// and a SET. Only the statement's result is the text's answer.
bool is_pivot_transaction(const std::string& sql, idx_t count, duckdb_prepared_statement first) {
    const duckdb_statement_type type = duckdb_prepared_statement_type(first);
    // Four is the shortest such sequence: BEGIN, one enum type, the statement, COMMIT.
    if (count < 4 ||
        (type != DUCKDB_STATEMENT_TYPE_TRANSACTION && type != DUCKDB_STATEMENT_TYPE_SET))
        return false;
    // The type of the first statement is not enough, as a user's own script may start with BEGIN
    // too. Such a script holds several statements and gives none here.
    const auto pivots = pivots_of_one_statement(sql);
    return pivots && *pivots > 0;
}

DbResult<PreparedStatement> prepare_extracted(duckdb_connection connection,
                                              duckdb_extracted_statements extracted, idx_t index) {
    duckdb_prepared_statement raw = nullptr;
    const duckdb_state state =
        duckdb_prepare_extracted_statement(connection, extracted, index, &raw);
    // Owned before the state is tested, as in `prepare`: the failed statement carries the error
    // text.
    PreparedStatement statement(raw);
    if (state != DuckDBSuccess) {
        const char* text = raw ? duckdb_prepare_error(raw) : nullptr;
        return std::unexpected(map_error(text ? text : "could not prepare the statement"));
    }
    return statement;
}

// Runs a statement for its effect alone: nothing is bound and its rows are dropped. The caller's
// parameters go to the answering statement only.
DbResult<void> run_prepared(duckdb_prepared_statement statement) {
    ResultHandle result;
    const duckdb_state ran = duckdb_execute_prepared(statement, result.get());
    result.mark_filled();
    if (ran != DuckDBSuccess) return std::unexpected(result.error());
    return {};
}

// The answer of the statement the text ends in; `stream`: a query's rows may be streamed.
DbResult<QueryResult> read_answer(duckdb_prepared_statement statement, const std::string& sql,
                                  std::span<const CellValue> params, std::uint64_t row_limit,
                                  bool stream) {
    ResultHandle result;
    // The whole text is classified, not the prepared statement, so enum types that DuckDB put
    // ahead of a PIVOT have no say in it.
    if (sql_split::classify_statement(driver::kDialectDuckDb, sql) ==
        sql_split::StatementClass::Read) {
        // A read of every row whose columns all come straight from DuckDB's vectors is
        // materialised: DuckDB then runs the query on all its threads, where a streamed one
        // mostly waits on its small buffer and runs on the fetching thread. Columns read through
        // Arrow stay streamed, so their conversion runs on the fetch workers and is not kept
        // beside a whole result.
        const bool materialise =
            row_limit == std::numeric_limits<std::uint64_t>::max() && reads_directly(statement);
        // With `stream` false the query always runs to its end here, which the caller needs when
        // more statements have to follow.
        auto started = stream && !materialise ? bind_and_stream(statement, params, result)
                                              : bind_and_execute(statement, params, result);
        if (!started) return std::unexpected(started.error());
        if (duckdb_column_count(result.get()) == 0) return QueryResult::of_affected(0);
        // The rows keep what DuckDB hands over and build their cells when first read: a
        // streamed result's chunks, or a materialised result itself when every column comes
        // straight from its vectors. Other materialised reads are built at once.
        auto rows = duckdb_result_is_streaming(*result.get())
                        ? collect_rows(result.get(), row_limit, CellBuilding::WhenRead)
                    : reads_directly(statement) ? keep_rows(result, row_limit)
                                                : collect_rows(result.get(), row_limit);
        if (!rows) return std::unexpected(rows.error());
        return QueryResult::of_rows(std::move(*rows));
    }
    // Anything but a read is executed in full before its answer is looked at, so a write is never
    // left half run behind a stream.
    if (auto done = bind_and_execute(statement, params, result); !done)
        return std::unexpected(done.error());
    const idx_t columns = duckdb_column_count(result.get());
    if (columns == 0) return QueryResult::of_affected(0);
    // DuckDB answers a write with a single count column: an INSERT of 3 rows gives one row holding
    // 3, reported as 3 affected. `INSERT ... RETURNING id` has one column as well, and only the
    // word tells that its values are rows.
    if (columns == 1 && !mentions_returning(sql)) {
        auto affected = first_count(result.get());
        if (!affected) return std::unexpected(affected.error());
        return QueryResult::of_affected(*affected);
    }
    // Reached with several columns or with RETURNING; the row limit applies here as it does to a
    // read.
    auto rows = collect_rows(result.get(), row_limit);
    if (!rows) return std::unexpected(rows.error());
    return QueryResult::of_rows(std::move(*rows));
}

}  // namespace

DbResult<QueryResult> run_statement(duckdb_connection connection, const std::string& sql,
                                    std::span<const CellValue> params, std::uint64_t row_limit,
                                    bool single_read, bool single_statement) {
    // The text goes to DuckDB as a C string, which ends at the first NUL: what follows would be
    // dropped silently and a shorter statement run.
    if (auto refused = driver::nul_in_statement(sql)) return std::unexpected(std::move(*refused));
    duckdb_extracted_statements extracted = nullptr;
    const idx_t count = duckdb_extract_statements(connection, sql.c_str(), &extracted);
    // Frees the extracted statements on every way out. They must last to the end of the function,
    // because statements are still prepared from them after the answer is read.
    struct ExtractedGuard {
        duckdb_extracted_statements& handle;
        ~ExtractedGuard() { duckdb_destroy_extracted(&handle); }
    } guard{extracted};
    // Zero covers a text that does not parse and one that holds no statement, such as a lone
    // comment. Only the first has an error text; the second succeeds with 0 affected.
    if (count == 0) {
        const char* text = extracted ? duckdb_extract_statements_error(extracted) : nullptr;
        if (text) return std::unexpected(map_error(text));
        return QueryResult::of_affected(0);
    }
    // The caller checked one statement: a text DuckDB reads otherwise runs nothing.
    const bool one_only = single_read || single_statement;
    const auto one_only_refusal = [&] {
        return std::unexpected(DbError::query(
            single_read ? std::string("only one statement can run in a read-only session")
                        : fmt::format("DuckDB reads {} statements in this text; only one can run "
                                      "here",
                                      count)));
    };
    // A single PIVOT may arrive here as two statements and is let through; the loop then checks
    // that what precedes the answer only creates something.
    if (one_only && count != 1 && !pivot_enums_can_account_for(sql, count - 1))
        return one_only_refusal();
    // The statement whose result answers; those after it run once it is read.
    idx_t answering = count - 1;
    // DuckDB's own transaction around the statement (it ends the transaction on a failure).
    bool own_transaction = false;
    // Declared outside the loop because the answer is executed and read after it.
    PreparedStatement last;
    for (idx_t i = 0; i < count; ++i) {
        // Each statement is prepared only when its turn comes, since it may refer to something
        // that an earlier one creates, as a PIVOT does with its enum type.
        auto statement = prepare_extracted(connection, extracted, i);
        if (!statement) return std::unexpected(statement.error());
        // A read's pivot enums: temporary types, gone with the session's rolled-back transaction.
        if (one_only && i + 1 < count &&
            duckdb_prepared_statement_type(statement->get()) != DUCKDB_STATEMENT_TYPE_CREATE)
            return one_only_refusal();
        if (i == answering) {
            // The check uses the type DuckDB parsed, not the words of the text, and comes before
            // the statement is run.
            if (single_read) {
                const duckdb_statement_type type = duckdb_prepared_statement_type(statement->get());
                if (type != DUCKDB_STATEMENT_TYPE_SELECT && type != DUCKDB_STATEMENT_TYPE_EXPLAIN)
                    return std::unexpected(
                        DbError::query("only queries can run in a read-only session"));
            }
            last = std::move(*statement);
            break;
        }
        // Asked of the first statement only. For BEGIN, CREATE TYPE, SELECT, COMMIT the count is
        // 4, and `answering` moves from 3 to 2, leaving the COMMIT for the loop at the end. With
        // `one_only` set such a text does not get this far, as BEGIN is not a CREATE.
        const bool begins_own = i == 0 && is_pivot_transaction(sql, count, statement->get());
        // The first failure ends the text: later statements do not run, and those already run are
        // not undone here.
        if (auto ran = run_prepared(statement->get()); !ran) return std::unexpected(ran.error());
        if (begins_own) {
            own_transaction = true;
            answering = count - 2;
        }
    }

    // Nothing is left to run after the answer, so its rows may still be streaming when this
    // returns.
    if (!own_transaction) return read_answer(last.get(), sql, params, row_limit, true);
    // The statement is read whole before the COMMIT.
    auto answer = read_answer(last.get(), sql, params, row_limit, false);
    // After a failed answer the closing statements are skipped and the statement's own error is
    // returned.
    if (!answer) return answer;
    for (idx_t i = answering + 1; i < count; ++i) {
        auto statement = prepare_extracted(connection, extracted, i);
        if (!statement) return std::unexpected(statement.error());
        // A failure here replaces the answer, so rows are not handed out as a success when the
        // COMMIT did not go through.
        if (auto ran = run_prepared(statement->get()); !ran) return std::unexpected(ran.error());
    }
    return answer;
}

// Only parses the text; nothing is prepared or run. None stands for a text that does not parse as
// well as for one without statements.
std::optional<std::size_t> count_statements(duckdb_connection connection, const std::string& sql) {
    duckdb_extracted_statements extracted = nullptr;
    const idx_t count = duckdb_extract_statements(connection, sql.c_str(), &extracted);
    duckdb_destroy_extracted(&extracted);
    if (count == 0) return std::nullopt;
    // The enum types of a PIVOT are the statement's own, as run_statement takes them.
    if (count > 1 && pivot_enums_can_account_for(sql, count - 1)) return 1;
    return static_cast<std::size_t>(count);
}

// Runs every statement in the text in one call, without parameters. Rows are dropped, and success
// or an error is all the caller learns.
DbResult<void> run_batch(duckdb_connection connection, const std::string& sql) {
    ResultHandle result;
    const duckdb_state state = duckdb_query(connection, sql.c_str(), result.get());
    result.mark_filled();
    if (state != DuckDBSuccess) return std::unexpected(result.error());
    return {};
}

namespace {

// Prepares, binds and runs the statement, then reads its one number with `read`.
DbResult<std::uint64_t> run_for_number(duckdb_connection connection, const SqlWithParams& statement,
                                       DbResult<std::uint64_t> (*read)(duckdb_result*)) {
    // The statement and its result live only in this function, so `read` has to return the number
    // itself and nothing that points into the result.
    auto prepared = prepare(connection, statement.sql);
    if (!prepared) return std::unexpected(prepared.error());
    ResultHandle result;
    if (auto done = bind_and_execute(prepared->get(), statement.params, result); !done)
        return std::unexpected(done.error());
    return read(result.get());
}

// Gives DuckDB's own change counter the signature that `run_for_number` expects; unlike
// `first_count` it fetches no rows.
DbResult<std::uint64_t> rows_changed(duckdb_result* result) {
    return duckdb_rows_changed(result);
}

}  // namespace

// Returns the number of rows changed, which is 0 for a statement that changes none.
DbResult<std::uint64_t> execute_stmt(duckdb_connection connection, const SqlWithParams& statement) {
    return run_for_number(connection, statement, rows_changed);
}

// Returns the first column of the first row. No row, NULL and a negative number all read as 0, so
// a caller cannot tell them apart; a value that is not an integer is an error.
DbResult<std::uint64_t> query_scalar(duckdb_connection connection, const SqlWithParams& statement) {
    return run_for_number(connection, statement, first_count);
}

// Gathers all rows in memory with no limit, which suits queries known to be small. An error
// partway drops the rows read so far and returns only the error.
DbResult<std::vector<std::vector<EngineValue>>> query_values(duckdb_connection connection,
                                                             const SqlWithParams& statement) {
    auto prepared = prepare(connection, statement.sql);
    if (!prepared) return std::unexpected(prepared.error());
    ResultHandle result;
    if (auto done = bind_and_execute(prepared->get(), statement.params, result); !done)
        return std::unexpected(done.error());
    auto cursor = RowCursor::open(result.get());
    if (!cursor) return std::unexpected(cursor.error());
    std::vector<std::vector<EngineValue>> rows;
    for (;;) {
        auto more = cursor->next();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::vector<EngineValue> row;
        row.reserve(cursor->fields().size());
        // Each row is read out in full before `next()` is called again, as that call may release
        // the batch the cells are read from.
        for (std::size_t c = 0; c < cursor->fields().size(); ++c) row.push_back(cursor->value(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace velmo::db::duckdb
