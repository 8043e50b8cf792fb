/*
 * Turns grid rows, ranges and single cells into clipboard text: delimited fields, JSON, an IN
 * list, INSERT statements or one SQL literal. selection_copy_text(), range_copy_text() and
 * rows_copy_text() pick the columns and rows and call the write functions, which append to a
 * string the caller owns. Before each row a writer calls step(), which reports progress, hands
 * over long text and notices a cancel. Values are read through a copy reader row by row, or in one
 * visit of the result when the grid shows it unchanged. A writer that stops early leaves partial
 * text in the string, which the callers here drop; an error without a message means cancelled or
 * nothing to copy, one with a message tells why a value was refused.
 */
#include "ui/content/grid/copy_formats.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/row_edit.h"
#include "db/driver/statement_bytes.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"
#include "db/sql/sqlserver_text.h"
#include "db/sql/table_copy.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "transfer/display.h"
#include "transfer/fields.h"
#include "transfer/insert_batch.h"
#include "ui/content/grid/value_view.h"

namespace velmo::ui::content::grid {

namespace {

using db::driver::CellKind;

// Checked every this many rows: often enough to stop at once, rarely enough to cost nothing.
constexpr std::size_t kControlEvery = 256;

// The text is also handed over once it is this long, so a few large cells do not grow it far.
constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

// Called before a row is written, with the number of rows already done; false means stop. As it
// runs between rows, the text it hands over ends with a whole row. For rows 1 to 255 just the size
// is looked at, so a cancel made during row 10 is noticed at row 256.
bool step(const CopyControl& control, std::size_t done, std::string& out) {
    if (control.spill && out.size() >= kSpillBytes) control.spill(out);
    // Row 0 passes this test too: progress starts at 0, and a copy cancelled beforehand stops
    // before its first row.
    if (done % kControlEvery != 0) return true;
    if (control.rows_done) control.rows_done->store(done, std::memory_order_relaxed);
    // At row 0 there is at most an opening such as the header, not worth handing over yet.
    if (control.spill && done != 0) control.spill(out);
    return !control.cancelled();
}

// step() stores multiples of 256, so the true total is stored here: for 600 rows it last stored
// 512. Text not yet handed over stays in `out` for the caller.
void finish(const CopyControl& control, std::size_t done) {
    if (control.rows_done) control.rows_done->store(done, std::memory_order_relaxed);
}

// The break goes before each line except the first, so the text does not end in one. A flag tells
// the first line, since an empty `out` could also mean that its text was handed over.
void write_line_break(bool& first, std::string& out) {
    if (!first) out += '\n';
    first = false;
}

// The values a copy reads of one grid row: its loaded cells found once, where nothing is staged.
class CopiedRow {
  public:
    // Keeps references to the state and the reader, so both must outlive the row object. The
    // reader is shared by all rows of one copy.
    CopiedRow(const GridState& state, db::driver::RangeReader& reader, std::size_t row)
        : state_(state), reader_(reader), row_(row), cells_(state.copied_cells(row, reader)) {}
    const CellValue* value(std::size_t column) const {
        // No cells found at once: each value is looked up by itself, which also covers rows with
        // staged changes.
        if (cells_.empty()) return state_.copied_value(row_, column, reader_);
        // A column past the row's cells gives null, which the writers treat as no value, not as an
        // SQL NULL.
        return column < cells_.size() ? &cells_[column] : nullptr;
    }

  private:
    const GridState& state_;
    db::driver::RangeReader& reader_;
    std::size_t row_;
    std::span<const CellValue> cells_;
};

// A row's fields as a copy that refuses nothing writes them, through one cursor for the row.
void put_plain_fields(const CopiedRow& row, const std::vector<std::size_t>& columns, char separator,
                      std::string_view null_text, std::string& out) {
    // While the cursor lives, all writing to `out` goes through it; the callers append to `out`
    // directly again after it is gone.
    transfer::TextCursor cursor(out);
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (j) cursor.put(separator);
        transfer::delimited_field(row.value(columns[j]), separator, null_text, cursor);
    }
}

// Whether the copy of `rows` reads each one as the result holds it: loaded rows in the result's
// own order, none of them changed.
bool reads_rows_as_held(const GridState& state, const CopyRows& rows) {
    // A sort order or a pending update would make a shown row differ from the result's row at that
    // index, and a listed choice of rows is not one run to visit. One pending update anywhere is
    // enough to rule this out, even outside `rows`.
    return state.result() && !rows.use_list && rows.first <= rows.end &&
           rows.end <= state.loaded_rows() && state.row_order().empty() &&
           state.pending.updates.empty();
}

// The rows' fields as a copy that refuses nothing writes them, read in one visit of the result:
// rows still unfilled whose columns lie as the engine gave them are written from there, with no
// cell built for any value. False when cancelled.
bool put_visited_rows(const db::driver::ResultSet& result, const std::vector<std::size_t>& columns,
                      const CopyRows& rows, char separator, std::string_view null_text, bool& first,
                      std::string& out, const CopyControl& control) {
    const std::size_t width = result.column_count();
    std::size_t done = 0;
    bool stopped = false;
    // Both callbacks start each row here, so `done` and `first` run on across however many pieces
    // the result comes in. `stopped` remembers the cancel, as the visit's own outcome is not
    // looked at.
    const auto next_row = [&] {
        if (!step(control, done, out)) {
            stopped = true;
            return false;
        }
        ++done;
        write_line_break(first, out);
        return true;
    };
    const auto cells = [&](std::size_t, std::span<const CellValue> row_cells) {
        // The cells come as one flat run, row after row. With a width of 3, column 1 of the third
        // row is at 6 + 1 = 7.
        for (std::size_t at = 0; at < row_cells.size(); at += width) {
            if (!next_row()) return false;
            transfer::TextCursor cursor(out);
            for (std::size_t j = 0; j < columns.size(); ++j) {
                if (j) cursor.put(separator);
                const std::size_t c = columns[j];
                transfer::delimited_field(c < width ? &row_cells[at + c] : nullptr, separator,
                                          null_text, cursor);
            }
        }
        return true;
    };
    // Here values lie by column: `r` counts within this piece, and the field is read from column
    // `c` at position `r`.
    const auto typed = [&](std::size_t, std::size_t count,
                           std::span<const db::driver::TypedColumn> lying) {
        for (std::size_t r = 0; r < count; ++r) {
            if (!next_row()) return false;
            transfer::TextCursor cursor(out);
            for (std::size_t j = 0; j < columns.size(); ++j) {
                if (j) cursor.put(separator);
                const std::size_t c = columns[j];
                // A column the piece does not hold is written as the null text, so later fields
                // keep their place.
                if (c < lying.size())
                    transfer::delimited_field(lying[c], r, separator, null_text, cursor);
                else
                    cursor.put(null_text);
            }
        }
        return true;
    };
    // The callbacks append to one string and share the counters without a lock, so this relies on
    // their being called one at a time and in row order, whatever number of decode workers is
    // passed.
    result.visit_rows(rows.first, rows.end, cells, typed, db::driver::decode_worker_count());
    if (stopped) return false;
    finish(control, done);
    return true;
}

}  // namespace

// The plain text of one cell, without quotes or null text around it. No value gives an empty
// string, text is copied whole, and bytes appear as hex.
std::string cell_text(const GridState& state, std::size_t row, std::size_t column) {
    const CellValue* value = state.shown_value(row, column);
    if (!value) return {};
    switch (value->kind()) {
        case CellKind::Text:
            return std::string(value->payload());
        case CellKind::Bytes:
            return transfer::display::hex_preview(value->payload(), std::nullopt);
        default:
            return transfer::display::value_text(*value);
    }
}

// Reads the loaded value, where cell_text() reads the shown one; nothing is returned when there is
// none.
std::optional<CellDetail> cell_detail(const GridState& state, std::size_t row, std::size_t column) {
    const CellValue* value = state.loaded_value(row, column);
    if (!value) return std::nullopt;
    CellDetail detail;
    // A column without a name is called by its index: column 5 becomes "col_5".
    detail.column =
        column < state.columns().size() ? state.columns()[column] : fmt::format("col_{}", column);
    if (value->kind() == CellKind::Bytes) {
        // Bytes that form valid UTF-8 are shown as the text they spell; others as a hex dump
        // bounded by kHexDumpLimit.
        detail.text = lib::is_valid_utf8(value->payload())
                          ? std::string(value->payload())
                          : value_view::hex_dump(value->payload(), value_view::kHexDumpLimit);
    } else {
        detail.text = transfer::display::value_text(*value);
    }
    return detail;
}

// `refusal` chooses between two ways. Null writes every value as it can and may take the quick
// visit of the result; non-null checks each value and goes row by row. False means cancelled if
// `*refusal` is still empty, refused if it holds a message, so a caller must pass it in empty.
bool write_delimited(const GridState& state, const std::vector<std::size_t>& columns,
                     const CopyRows& rows, bool header, char separator, std::string_view null_text,
                     std::string& out, const CopyControl& control,
                     std::optional<std::string>* refusal) {
    // A copy that can refuse checks each value as the CSV export does for what no field gives
    // back (a text whose bytes are not UTF-8, in a column of any form; a spatial value off its
    // type's default SRID; a DuckDB UNION's member). What it writes is as the grid shows it.
    std::vector<transfer::CsvForm> forms(columns.size(), transfer::CsvForm::Plain);
    if (refusal) {
        // Forms outside these four stay Plain, so such columns are written the way an unchecked
        // copy writes them.
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const auto form = transfer::csv_form(state.dialect, state.column_type(columns[j]));
            if (form == transfer::CsvForm::Utf8Text || form == transfer::CsvForm::GeometryText ||
                form == transfer::CsvForm::GeographyText || form == transfer::CsvForm::NoField)
                forms[j] = form;
        }
    }
    bool first = true;
    if (header) {
        write_line_break(first, out);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out += separator;
            const std::size_t c = columns[i];
            // The separator is already out, so a column without a name leaves an empty header
            // field and the names after it stay above their values.
            if (c >= state.columns().size()) continue;
            if (refusal && !lib::is_valid_utf8(state.columns()[c])) {
                *refusal = transfer::csv_name_refusal(state.columns()[c]);
                return false;
            }
            transfer::quote_delimited(state.columns()[c], separator, columns.size() == 1, out);
        }
    }
    // `first` is handed on: after a header it is false, and the first row then starts on a new
    // line.
    if (!refusal && reads_rows_as_held(state, rows))
        return put_visited_rows(*state.result(), columns, rows, separator, null_text, first, out,
                                control);
    const std::size_t count = rows.size();
    auto reader = state.copy_reader();
    for (std::size_t i = 0; i < count; ++i) {
        // Comes before the line break, so a handed-over piece ends at the end of a row and the
        // next one opens with the break.
        if (!step(control, i, out)) return false;
        const CopiedRow row(state, reader, rows.at(i));
        write_line_break(first, out);
        if (!refusal) {
            put_plain_fields(row, columns, separator, null_text, out);
            continue;
        }
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j) out += separator;
            const CellValue* value = row.value(columns[j]);
            bool written = false;
            {
                // The braces end the cursor before the loop appends the next separator to `out`
                // directly.
                transfer::TextCursor cursor(out);
                written = transfer::put_csv_field(value, forms[j], separator, null_text, cursor);
            }
            // The row is half written at this point; the message is what matters, and `out` must
            // not be used as a copy.
            if (!written) {
                *refusal = transfer::export_field_refusal(
                    value, forms[j], state.columns()[columns[j]], state.column_type(columns[j]));
                return false;
            }
        }
    }
    finish(control, count);
    return true;
}

// Writes an array of objects, one per row, keyed by column name. False means cancelled or refused;
// the reason goes to `refusal` if the caller gave one.
bool write_json_rows(const GridState& state, const std::vector<std::size_t>& columns,
                     const CopyRows& rows, std::string& out, const CopyControl& control,
                     std::optional<std::string>* refusal) {
    const std::size_t count = rows.size();
    // Going on would give brackets with an empty line between them.
    if (count == 0) {
        out += "[]";
        return true;
    }
    // As the JSON export writes them: bytes handed over as text in hex, and no value whose text
    // reads back as another.
    std::vector<transfer::CsvForm> forms;
    // A form depends on the column's type, not on the row, so it is worked out once per column.
    forms.reserve(columns.size());
    for (const std::size_t c : columns)
        forms.push_back(transfer::csv_form(state.dialect, state.column_type(c)));
    out += "[\n";
    auto reader = state.copy_reader();
    for (std::size_t i = 0; i < count; ++i) {
        if (!step(control, i, out)) return false;
        // The comma belongs to the row that follows, so the last object has none after it.
        if (i) out += ",\n";
        const CopiedRow row(state, reader, rows.at(i));
        out += "  {\n";
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const std::size_t c = columns[j];
            const std::string_view name =
                c < state.columns().size() ? std::string_view(state.columns()[c]) : "";
            out += "    ";
            if (!transfer::put_json_name(name, out)) {
                if (refusal) *refusal = transfer::json_name_refusal(name);
                return false;
            }
            out += ": ";
            if (!transfer::put_json_value(row.value(c), forms[j], out)) {
                if (refusal)
                    *refusal = transfer::json_value_refusal(*row.value(c), forms[j], name,
                                                            state.column_type(c));
                return false;
            }
            // The last field of an object gets no comma: of three fields, those at 0 and 1 do.
            out += j + 1 < columns.size() ? ",\n" : "\n";
        }
        out += "  }";
    }
    out += "\n]";
    finish(control, count);
    return true;
}

namespace {

// A quoted text of the list. SQL Server's N keeps text outside the database's code page.
void quote_in_list_text(const GridState& state, std::string_view text, std::string& out) {
    if (state.dialect == db::driver::kDialectSqlServer) out += 'N';
    out += '\'';
    // Quotes are doubled in every dialect, backslashes just where the server reads them as
    // escapes. O'Neil becomes 'O''Neil'; a\b becomes 'a\\b' with backslash_escapes set and stays
    // 'a\b' without.
    for (const char c : text) {
        if (c == '\\' && state.backslash_escapes) out += '\\';
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

}  // namespace

// Writes one column as a parenthesised list, in row order and with duplicates kept. False means
// cancelled.
bool write_in_list(const GridState& state, std::size_t column, const CopyRows& rows,
                   std::string& out, const CopyControl& control) {
    out += '(';
    bool first = true;
    const std::size_t count = rows.size();
    auto reader = state.copy_reader();
    for (std::size_t i = 0; i < count; ++i) {
        if (!step(control, i, out)) return false;
        const CellValue* value = state.copied_value(rows.at(i), column, reader);
        // Nulls are left out: in SQL a comparison with NULL is not true, and one NULL inside a NOT
        // IN list would keep it from matching any row.
        if (!value || value->is_null()) continue;
        // Goes by `first`, not by `i`, because rows may have been skipped: null, 1, null, 3 gives
        // (1, 3).
        if (!first) out += ", ";
        first = false;
        const std::string& type = state.column_type(column);
        switch (value->kind()) {
            case CellKind::Int:
            case CellKind::UInt:
            case CellKind::Float:
            case CellKind::Bytes:
                // As a copied INSERT writes them: infinities, NaN and bytes in the engine's form,
                // single-precision floats as their column compares them.
                if (!db::sql::sql_compared_literal(state.dialect, *value, type, out,
                                                   state.floats_as_bytes))
                    db::sql::sql_literal(state.dialect, *value, out);
                break;
            // Other kinds are quoted from their payload. sql_compared_literal() is tried first for
            // a MySQL BIT column, and it must leave `out` as it was when it returns false, since
            // the quoted text is then appended.
            default:
                // A BIT text that is no number compares as the text it is.
                if (!db::sql::is_mysql_bit_type(state.dialect, type) ||
                    !db::sql::sql_compared_literal(state.dialect, *value, type, out,
                                                   state.floats_as_bytes))
                    quote_in_list_text(state, value->payload(), out);
        }
    }
    out += ')';
    finish(control, count);
    return true;
}

// Writes one INSERT per row. It first settles which columns take part, then has all rows checked,
// then builds each statement with placeholders and puts the values in as literals. An error
// without a message means there is no table to name, no SQL dialect, or a cancel.
std::expected<void, NoCopy> write_inserts(const GridState& state, const CopyTable& table,
                                          const CopyRows& rows, std::string& out,
                                          const CopyControl& control) {
    if (table.table.empty() || state.dialect == db::driver::kDialectNone)
        return std::unexpected(NoCopy{});
    const std::size_t count = rows.size();
    // The grid columns that hold a table column, under that column's name.
    std::vector<std::size_t> sources;
    std::vector<db::driver::WrittenColumn> written;
    sources.reserve(state.column_count());
    written.reserve(state.column_count());
    for (std::size_t c = 0; c < state.column_count(); ++c) {
        const std::string* name = nullptr;
        // Without a map the grid's columns go by their own names. With one, a column that is
        // unmapped or past the map's end is left out, and so is a computed one. For the map {id,
        // none, total} with total computed, just column 0 is written.
        if (table.column_map.empty()) {
            name = &state.columns()[c];
        } else if (c < table.column_map.size()) {
            if (const auto& mapped = table.column_map[c]; mapped.has_value())
                name = &mapped.value();
        }
        if (name == nullptr ||
            std::ranges::find(table.computed_columns, *name) != table.computed_columns.end())
            continue;
        written.push_back({*name, state.column_type(c)});
        // `sources` and `written` grow together: sources[w] is the grid column whose values go
        // into written[w].
        sources.push_back(c);
    }
    // Runs over all rows before any statement is written, so a refusal here comes before any text
    // was handed over. The callback gets positions within the copy and translates them to a grid
    // row and a grid column.
    if (table.check) {
        // The check may read column by column: a reader of its own.
        auto checked = state.copy_reader();
        const auto refusal = table.check(written, count, [&](std::size_t row, std::size_t column) {
            return state.copied_value(rows.at(row), sources.at(column), checked);
        });
        if (refusal) return std::unexpected(NoCopy{*refusal});
    }
    // 0 stands for no limit.
    const std::size_t most = table.statement_limit ? table.statement_limit() : 0;
    using Form = IdentityCopy::Form;
    bool first = true;
    // SQL Server takes an identity value only while IDENTITY_INSERT is on, and then insists on
    // one: it is on exactly around the rows that give a value.
    bool identity_insert = false;
    // Writes a line just when the setting changes. For two rows with an identity value and then
    // one without, the text is ON, INSERT, INSERT, OFF, INSERT.
    const auto switch_identity_insert = [&](bool on) {
        if (identity_insert == on) return;
        identity_insert = on;
        write_line_break(first, out);
        out += db::sql::sqlserver_identity_insert(table.schema, table.table, on) + ";";
    };
    auto reader = state.copy_reader();
    for (std::size_t i = 0; i < count; ++i) {
        if (!step(control, i, out)) return std::unexpected(NoCopy{});
        const CopiedRow row(state, reader, rows.at(i));
        std::vector<db::driver::ColumnValue> values;
        std::vector<std::pair<std::string, std::string>> types;
        values.reserve(written.size());
        bool gives_identity = false;
        for (std::size_t w = 0; w < written.size(); ++w) {
            const CellValue* value = row.value(sources[w]);
            // A null pointer means no value, and the column is missing from this row's statement;
            // a value that is NULL is written as NULL. Two rows can therefore name different
            // columns.
            if (!value) continue;  // left to the column's default
            gives_identity =
                gives_identity || std::ranges::find(table.identity.columns, written[w].name) !=
                                      table.identity.columns.end();
            values.push_back({written[w].name, *value});
            // `types` holds an entry for each entry of `values`, in the same order, for the steps
            // below that depend on a column's type.
            types.emplace_back(written[w].name, written[w].type);
        }
        // Must come before the row's own text is appended, so that the switch stands above the
        // INSERT it is for.
        if (table.identity.form == Form::IdentityInsert) switch_identity_insert(gives_identity);
        std::string target_list;
        // Spells out the statement's start up to the closing bracket of its column list, to find
        // where the clause goes. It must match the text of row_edit_statement() exactly, and has
        // to be built now because `values` is moved away below.
        if (table.identity.form == Form::OverridingSystemValue && !values.empty()) {
            target_list =
                "INSERT INTO " + db::sql::qualified_name(state.dialect, table.schema, table.table);
            for (std::size_t v = 0; v < values.size(); ++v)
                target_list +=
                    (v == 0 ? " (" : ", ") + db::sql::quote_ident(state.dialect, values[v].column);
            target_list += ')';
        }
        // `values` is empty from here on; later steps read the row from `edit`.
        const auto edit = db::driver::RowEdit::insert(std::move(values));
        auto statement = db::sql::row_edit_statement(state.dialect, table.schema, table.table, edit,
                                                     false, std::nullopt);
        if (!statement) return std::unexpected(NoCopy{statement.error().display()});
        // Changes the statement in place, so it has to run before the values are put in.
        if (state.dialect == db::driver::kDialectSqlServer)
            db::sql::tsql_keep_spatial_srids(*statement, edit, types);
        // An identity column generated always takes the copied value only when told to.
        if (!target_list.empty() && statement->sql.starts_with(target_list))
            statement->sql.insert(target_list.size(), " OVERRIDING SYSTEM VALUE");
        // The old server stores a LowCardinality Float32 exactly only from a SELECT: the row goes
        // as one, each value of its type without the wrapper, so such a float goes as its bytes.
        if (state.floats_as_bytes && state.dialect == db::driver::kDialectClickHouse &&
            std::ranges::any_of(types, [](const auto& type) {
                return db::sql::clickhouse_holds_low_cardinality_float32(type.second);
            })) {
            // Only placeholders follow the VALUES of the statement's own text.
            constexpr std::string_view kValues = " VALUES (";
            // Searched from the end, since a quoted column name further left could contain the
            // same text.
            const std::size_t at = statement->sql.rfind(kValues);
            if (at != std::string::npos && statement->sql.ends_with(')')) {
                // Cuts out the keyword with its bracket and the closing bracket. With p and q for
                // placeholders, INSERT INTO t (a, b) VALUES (p, q) becomes INSERT INTO t (a, b)
                // SELECT p, q.
                statement->sql =
                    statement->sql.substr(0, at) + " SELECT " +
                    statement->sql.substr(at + kValues.size(),
                                          statement->sql.size() - at - kValues.size() - 1);
                for (auto& type : types)
                    type.second = db::sql::clickhouse_without_low_cardinality(type.second);
            }
        }
        // Replaces each placeholder by a literal of its column's type. If the text with floats as
        // bytes exceeds kMaxFloatBytesRow, the same statement is written again with plain float
        // literals.
        auto text = db::sql_params::inline_typed_params(state.dialect, *statement, types,
                                                        state.floats_as_bytes);
        // Expressions the old server could not read within one buffer: the text, as it stands.
        if (text && text->size() > db::sql::kMaxFloatBytesRow)
            text = db::sql_params::inline_typed_params(state.dialect, *statement, types, false);
        if (!text) return std::unexpected(NoCopy{text.error().display()});
        // The 1 is the closing semicolon, which counts towards the limit. The message gives the
        // row as counted from 1 over all pages: index 4 at offset 100 is row 105.
        if (most > 0 && text->size() + 1 > most)
            return std::unexpected(
                NoCopy{lib::i18n::t("table.copy.row_past_statement_limit",
                                    {{"row", std::to_string(rows.at(i) + state.row_offset + 1)},
                                     {"table", table.table},
                                     {"bytes", std::to_string(text->size() + 1)},
                                     {"most", std::to_string(most)}})});
        // Reached after the row has passed all its checks, so a failing row adds no text of its
        // own beyond a possible identity switch.
        write_line_break(first, out);
        out += *text;
        // Each statement ends itself, so the copied rows run as a script as they stand.
        out += ';';
    }
    // Turns the setting off if the last row left it on; otherwise it writes nothing.
    switch_identity_insert(false);
    finish(control, count);
    return {};
}

// Tells write_inserts() how a copied identity value can be given. The default result asks for
// nothing special.
IdentityCopy identity_copy(const db::driver::Driver& driver,
                           const std::vector<db::driver::ColumnDescription>& columns) {
    if (driver.dialect() == db::driver::kDialectSqlServer) {
        auto identity = transfer::identity_column_names(columns);
        if (identity.empty()) return {};
        // The names go along because the switch is decided row by row, by whether one of these
        // columns has a value.
        return {IdentityCopy::Form::IdentityInsert, std::move(identity)};
    }
    if (driver.dialect() != db::driver::kDialectPostgres ||
        !driver.capabilities().overriding_system_value())
        return {};
    // An identity column reads as auto-numbered with no default; a serial one has its nextval.
    if (std::ranges::any_of(columns, [](const db::driver::ColumnDescription& column) {
            return column.extra == "auto_increment" && !column.default_value;
        }))
        return {IdentityCopy::Form::OverridingSystemValue};
    return {};
}

// The returned check shares ownership of the driver, so it may outlive the caller's pointer. The
// driver must not be null: it is used without a test when the check runs.
WriteCheck engine_write_check(std::shared_ptr<const db::driver::Driver> driver) {
    return [driver = std::move(driver)](
               std::span<const db::driver::WrittenColumn> columns, std::size_t rows,
               const db::driver::WrittenCell& cell) -> std::optional<std::string> {
        if (auto refused = driver->refuse_unreadable_texts(columns, rows, cell))
            return refused->display();
        return std::nullopt;
    };
}

// A null driver gives an empty function, which write_inserts() reads as no limit. The limit is
// asked of the driver when a copy runs, not when this is called.
StatementLimit engine_statement_limit(std::shared_ptr<const db::driver::Driver> driver) {
    if (!driver) return nullptr;
    return [driver = std::move(driver)] { return db::driver::statement_bytes_most(*driver); };
}

// For other dialects the result is empty, and cell_literal_text() then skips its check.
WriteCheck literal_write_check(std::uint8_t dialect, WriteCheck check) {
    if (dialect == db::driver::kDialectDuckDb || dialect == db::driver::kDialectSqlServer ||
        dialect == db::driver::kDialectClickHouse)
        return check;
    return {};
}

// The cell as a literal that can be pasted into SQL. No value gives an error without a message; a
// refused value gives the check's message.
CopyText cell_literal_text(const GridState& state, std::size_t row, std::size_t column,
                           const WriteCheck& check) {
    const CellValue* value = state.shown_value(row, column);
    if (!value) return std::unexpected(NoCopy{});
    std::string literal;
    if (state.dialect == db::driver::kDialectNone) {
        // A collection's table tab has no SQL; a document query's result writes MySQL's.
        if (!state.query_result) return std::unexpected(NoCopy{});
        db::sql::sql_literal(db::driver::kDialectMySql, *value, literal);
        return literal;
    }
    if (check) {
        // Presents the cell as a copy of one column and one row, so the callback can ignore its
        // indexes.
        const db::driver::WrittenColumn written{state.columns()[column], state.column_type(column)};
        if (auto refusal =
                check(std::span(&written, 1), 1, [&](std::size_t, std::size_t) { return value; }))
            return std::unexpected(NoCopy{std::move(*refusal)});
    }
    if (!db::sql::sql_compared_literal(state.dialect, *value, state.column_type(column), literal,
                                       state.floats_as_bytes)) {
        // A composite's text that is not one: quoted, as the cell reads.
        db::sql::sql_literal(state.dialect, *value, literal);
    }
    return literal;
}

// Copies the selected range. Nothing is returned without a range, after a cancel, or for an IN
// list over more or fewer than one column. No refusal is passed on, so values are written
// unchecked.
std::optional<std::string> range_copy_text(const GridState& state, RangeCopy form,
                                           const CopyControl& control) {
    if (!state.range) return std::nullopt;
    const auto columns = selection::block_columns(state, *state.range);
    // `end` is one past the last row, as CopyRows::run() expects.
    const auto [first, end] = selection::block_rows(state, *state.range);
    const CopyRows rows = CopyRows::run(first, end);
    std::string out;
    switch (form) {
        case RangeCopy::Copy:
        case RangeCopy::CopyWithColumnNames:
            if (!write_delimited(state, columns, rows, form == RangeCopy::CopyWithColumnNames, '\t',
                                 "NULL", out, control))
                return std::nullopt;
            return out;
        case RangeCopy::CopyAsInList:
            if (columns.size() != 1) return std::nullopt;
            if (!write_in_list(state, columns.front(), rows, out, control)) return std::nullopt;
            return out;
    }
    return std::nullopt;
}

// Picks what to copy in this order: a range of several cells, two or more selected rows, then the
// cursor. A range of one cell and a single selected row both fall through to the cursor.
std::optional<std::string> selection_copy_text(const GridState& state,
                                               std::optional<KitCursor> cursor,
                                               const CopyControl& control) {
    if (state.range && !state.range->single())
        return range_copy_text(state, RangeCopy::Copy, control);
    std::string out;
    if (state.selected_rows.size() >= 2) {
        const CopyRows rows =
            CopyRows::of({state.selected_rows.begin(), state.selected_rows.end()});
        if (!write_delimited(state, state.visible_columns(), rows, false, '\t', "NULL", out,
                             control))
            return std::nullopt;
        return out;
    }
    // A cursor at or past the row count copies nothing.
    if (!cursor || cursor->row >= state.row_count()) return std::nullopt;
    if (cursor->mode == KitCursor::Mode::Row || !cursor->column) {
        if (!write_delimited(state, state.visible_columns(),
                             CopyRows::run(cursor->row, cursor->row + 1), false, '\t', "NULL", out,
                             control))
            return std::nullopt;
        return out;
    }
    // A single cell goes out as its bare text, without a header, separators or the word NULL.
    return cell_text(state, cursor->row, *cursor->column);
}

// Sizes up a copy without reading any value, and has to follow the order of choice in
// selection_copy_text(). A block of 3 rows and 4 columns counts as 12.
std::size_t selection_copy_cells(const GridState& state, std::optional<KitCursor> cursor) {
    if (state.range && !state.range->single()) {
        const auto [first, end] = selection::block_rows(state, *state.range);
        return (end - first) * selection::block_columns(state, *state.range).size();
    }
    if (state.selected_rows.size() >= 2)
        return state.selected_rows.size() * state.visible_columns().size();
    // A cursor counts as one whole row of visible columns, also when it stands on a single cell.
    return cursor ? state.visible_columns().size() : 0;
}

// Copies whole rows in the chosen format, over the visible columns; INSERT goes through the
// table's own column map instead.
CopyText rows_copy_text(const GridState& state, CopyFormat format, const CopyRows& rows,
                        const CopyTable& table, const CopyControl& control) {
    std::string out;
    bool written = false;
    std::optional<std::string> refusal;
    switch (format) {
        case CopyFormat::Tsv:
            // TSV and CSV both carry a header and are checked; they differ in the separator and in
            // how a null reads, "NULL" against an empty field.
            written = write_delimited(state, state.visible_columns(), rows, true, '\t', "NULL", out,
                                      control, &refusal);
            break;
        case CopyFormat::Csv:
            written = write_delimited(state, state.visible_columns(), rows, true, ',', "", out,
                                      control, &refusal);
            break;
        case CopyFormat::Json:
            written = write_json_rows(state, state.visible_columns(), rows, out, control, &refusal);
            break;
        case CopyFormat::Insert:
            // Returns at once, as write_inserts() brings its own error and sets neither `written`
            // nor `refusal`.
            if (auto inserts = write_inserts(state, table, rows, out, control); !inserts)
                return std::unexpected(std::move(inserts.error()));
            return out;
    }
    // Looked at before `written`, which is false both for a refusal and for a cancel; the other
    // order would lose the message.
    if (refusal) return std::unexpected(NoCopy{std::move(*refusal)});
    if (!written) return std::unexpected(NoCopy{});
    return out;
}

// The plain copy has no label of its own, so a caller must handle an empty result.
std::optional<std::string> range_copy_label(RangeCopy form) {
    switch (form) {
        case RangeCopy::Copy:
            return std::nullopt;
        case RangeCopy::CopyWithColumnNames:
            return lib::i18n::t("table.copy.tsv_with_header");
        case RangeCopy::CopyAsInList:
            return lib::i18n::t("table.copy.in_list");
    }
    return std::nullopt;
}

// TSV gives no label, being the plain format. CSV and JSON are names and are not translated.
std::optional<std::string> copy_format_label(CopyFormat format) {
    switch (format) {
        case CopyFormat::Tsv:
            return std::nullopt;
        case CopyFormat::Csv:
            return std::string("CSV");
        case CopyFormat::Json:
            return std::string("JSON");
        case CopyFormat::Insert:
            return lib::i18n::t("table.copy.insert_statement");
    }
    return std::nullopt;
}

}  // namespace velmo::ui::content::grid
