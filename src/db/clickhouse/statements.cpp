/*
 * Builds the SQL sent to ClickHouse, with values kept apart from the text as placeholders such as
 * {p1:String}. Grid reads go from filter_condition through where_clause and select_rows to the
 * page and stream statements; the count statement uses where_clause directly, and the catalog
 * queries bind their names the same way. BoundParams is the state passed along that path: each
 * bind adds a value and returns the placeholder to write. inline_params turns a bound statement
 * into plain text with literals by searching forward, so values must be bound in the order their
 * placeholders appear in the SQL.
 */
#include "db/clickhouse/statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>

#include "db/driver/sql_dialect.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/grid_filter.h"
#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::clickhouse {

namespace {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::FilterCondition;
using driver::FilterOperator;

// Parameter values and inlined literals also escape the single quote.
std::string tsv_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    escape_tsv_into(text, out, true);
    return out;
}

// Makes the text match itself inside a LIKE pattern: "50%_a" becomes "50\%\_a". The backslash is
// escaped too, or one in the text would change the meaning of the character after it.
std::string like_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Blank text comes back empty, which the callers test to tell a missing order key or Raw condition
// from a given one.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// filter_condition runs this first and then indexes values[0] and values[1] without further
// checks, so a new operator needs its count here. The default covers the comparisons, the LIKE
// family and Raw, with one value each. An In without values is refused rather than written as an
// empty list.
bool count_fits(FilterOperator op, std::size_t n) {
    switch (op) {
        case FilterOperator::IsNull:
        case FilterOperator::IsNotNull:
            return n == 0;
        case FilterOperator::In:
            return n >= 1;
        case FilterOperator::Between:
            return n == 2;
        default:
            return n == 1;
    }
}

std::expected<std::string, DbError> select_rows(std::string_view database, std::string_view table,
                                                const driver::GridQuery& query,
                                                const ColumnTypes& types,
                                                std::string_view order_key, BoundParams& params) {
    // Fills params while the WHERE text is written; a failed condition ends the build with its
    // error.
    auto where = where_clause(query.conditions, types, params);
    if (!where) return std::unexpected(std::move(where.error()));
    std::string sql = "SELECT * FROM " + qualified_name(database, table) + *where;
    // A sort picked for the grid replaces the table's order key rather than going in front of it.
    // With neither, there is no ORDER BY and the server may return the rows in any order.
    if (query.sort) {
        sql += " ORDER BY " + quote_name(query.sort->column) +
               (query.sort->direction == driver::SortDirection::Descending ? " DESC" : " ASC");
    } else if (!trimmed(order_key).empty()) {
        // The key goes in unquoted because it is SQL, possibly several expressions such as "id,
        // toDate(ts)"; quoting it would turn it into one column name.
        sql += " ORDER BY " + trimmed(order_key);
    }
    return sql;
}

// A CAST from text to a zoned DateTime reads the text in the server's zone on old servers;
// toDateTime reads it in the zone it is given, the column's.
std::optional<std::string> zoned_date_time_literal(std::string_view type, std::string_view text) {
    const std::string_view bare = strip_type_wrappers(type);
    if (!bare.starts_with("DateTime(") || !bare.ends_with(")")) return std::nullopt;
    // Cuts off the nine characters of "DateTime(" and the closing parenthesis. For
    // DateTime('UTC'), 15 characters long, that leaves the five of 'UTC' with its quotes, ready to
    // be the second argument. A DateTime64 type does not match the prefix above and is left to the
    // other casts.
    const std::string_view zone = bare.substr(9, bare.size() - 10);
    return "toDateTime('" + std::string(text) + "', " + std::string(zone) + ")";
}

// A number's text (no sign but a minus) for a LowCardinality Float32 column.
bool is_low_cardinality_float_number(std::string_view type, std::string_view text) {
    if (sql::clickhouse_bare_type(type) != "Float32" ||
        type.find("LowCardinality(") == std::string_view::npos)
        return false;
    // The spellings float_text writes for values that have no digits.
    if (text == "nan" || text == "inf" || text == "-inf") return true;
    // The character check keeps out words from_chars would accept, such as "infinity". A match
    // lets inline_params write the text into the SQL without quotes, so nothing but a number may
    // pass.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos ||
        text.front() == '+')
        return false;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number: "1.5.2" stops after "1.5" and fails, and "1e999" fails
    // as out of range. The parsed value itself is not used.
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// Tells whether a column's type is one of those accepted as identifying: floats, JSON and
// composites are not. BFloat16 is named on its own because it does not begin with "Float".
bool is_identifying_type(std::string_view type) {
    const std::string_view bare = strip_type_wrappers(type);
    return !(bare.starts_with("Float") || bare == "JSON" || bare == "BFloat16" ||
             is_composite_type(bare));
}

// The special values are spelled out first because fmt keeps the sign of a NaN and could write
// "-nan". For the rest, "{}" gives the shortest digits that read back as the same double.
std::string float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return fmt::format("{}", value);
}

// Appends to out without clearing it, so a row can be built cell by cell. A raw tab or newline
// would end the cell or the row, so both become a backslash and a letter; bytes not listed, UTF-8
// included, pass unchanged. With quote set, a single quote is escaped as well, which a quoted SQL
// literal needs and a plain TSV cell does not.
void escape_tsv_into(std::string_view bytes, std::string& out, bool quote) {
    for (char c : bytes) {
        switch (c) {
            case '\'':
                if (quote) out += '\\';
                out += c;
                break;
            case '\0':
                out += "\\0";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
}

// Appends one row, matching types to cells by position. types may be shorter than cells: a cell
// without a type is escaped like plain text.
void tsv_row_line(std::span<const CellValue> cells, std::span<const std::string> types,
                  std::string& out) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += '\t';
        const CellValue& cell = cells[i];
        switch (cell.kind()) {
            case CellKind::Null:
                // The null marker is written directly. A text cell that holds these same two
                // characters has its backslash doubled, so the two stay distinct.
                out += "\\N";
                break;
            case CellKind::Int:
                fmt::format_to(std::back_inserter(out), "{}", cell.as_int());
                break;
            case CellKind::UInt:
                fmt::format_to(std::back_inserter(out), "{}", cell.as_uint());
                break;
            case CellKind::Float:
                out += float_text(cell.as_float());
                break;
            case CellKind::Text:
                // A composite's text goes out as it stands, since escaping would double the
                // backslashes inside its quoted members. It must therefore hold no raw tab or
                // newline.
                if (i < types.size() && is_composite_type(types[i]))
                    out += cell.payload();
                else
                    escape_tsv_into(cell.payload(), out);
                break;
            default:
                // The display text is a temporary that lives until this call returns, long enough
                // for the view onto it. Moving the view into a variable of its own would leave it
                // dangling.
                escape_tsv_into(cell.holds_payload()
                                    ? cell.payload()
                                    : std::string_view(driver::cell_display_text(cell)),
                                out);
                break;
        }
    }
    // Written after the last cell too, so the lines of several rows can simply follow one another
    // in out.
    out += '\n';
}

// Names count from 1 in bind order: the value 5 bound first as UInt8 stores "p1" with "5" and
// returns "{p1:UInt8}". The type is written into the SQL as it is. Put the returned placeholder
// after the ones already written, since inline_params does not look back.
std::string BoundParams::bind(const CellValue& value, std::string_view type) {
    const std::string name = fmt::format("p{}", pairs.size() + 1);
    pairs.emplace_back(name, param_value_text(value, type));
    return fmt::format("{{{}:{}}}", name, type);
}

// Replaces the placeholders one by one with literals: "a = {p1:UInt8}" with the value "5" becomes
// "a = CAST('5' AS UInt8)". legacy selects forms an old server reads correctly.
std::string inline_params(const Statement& statement, bool legacy) {
    std::string sql = statement.sql;
    std::size_t from = 0;
    for (std::size_t i = 0; i < statement.params.pairs.size(); ++i) {
        // The colon belongs to the search text so that "{p1:" cannot match "{p10:".
        const std::string head = fmt::format("{{{}:", statement.params.pairs[i].first);
        const std::size_t at = sql.find(head, from);
        // A placeholder not found from here on ends the loop and leaves it and the later ones in
        // the text. That is also what happens to one written out of bind order.
        if (at == std::string::npos) break;
        // The type runs to the brace that closes the placeholder (types nest parentheses only).
        const std::size_t close = sql.find('}', at + head.size());
        if (close == std::string::npos) break;
        const std::string type = sql.substr(at + head.size(), close - at - head.size());
        const auto& text = statement.params.pairs[i].second;
        // read_from_text holds positions in pairs, counted from 0, so position 0 stands for p1.
        const bool read_from_text = std::ranges::find(statement.params.read_from_text, i) !=
                                    statement.params.read_from_text.end();
        std::optional<std::string> exact;
        // Byte literals are tried for a legacy server only, and for a composite only when its text
        // is already a composite literal. Without a result, the branches below choose the form.
        if (text && legacy &&
            (!is_composite_type(type) || sql::is_clickhouse_composite_literal(*text))) {
            exact = sql::clickhouse_float_bytes_literal(type, *text);
            // Cast to the column's type, a LowCardinality Float32 member keeps the bytes of a
            // plain Float32 (the text of one, cast, it reads inexactly).
            if (!exact && read_from_text && is_composite_type(type) &&
                sql::clickhouse_holds_low_cardinality_float32(type))
                exact = sql::clickhouse_float_bytes_literal(
                    sql::clickhouse_without_low_cardinality(type), *text);
        }
        // The order of the branches matters. Null comes first because the others dereference text.
        // Composites come before the scalar casts because param_value_text leaves their text
        // unescaped, so they are escaped here when put in quotes; scalar text was escaped when
        // bound, and escaping it again would change the value.
        std::string literal;
        if (!text)
            literal = "NULL";
        else if (exact)
            // The floats as their bytes, which the old server reads exactly, and the value cast
            // to exactly its type: the members' types are those of the expressions.
            literal = read_from_text ? "materialize(CAST(" + *exact + " AS " + type + "))" : *exact;
        else if (is_composite_type(type) && sql::is_clickhouse_composite_literal(*text) &&
                 !read_from_text)
            // A composite that is its own literal.
            literal = *text;
        else if (legacy && is_low_cardinality_float_number(type, *text))
            // A LowCardinality Float32 number, which the old server stores as garbage from a
            // float expression or cast but reads as it stands; a whole number's digits with a
            // fraction, as an integer literal has no common type with the column in an UPDATE.
            literal = *text + (text->find_first_of(".eEni") == std::string::npos ? ".0" : "");
        else if (is_composite_type(type) && read_from_text)
            // Read as exactly the type; materialized, as the old server's UPDATE pairs no
            // constant holding a Nullable member with the column in its if().
            literal = "materialize(CAST('" + tsv_escaped(*text) + "' AS " + type + "))";
        else if (is_composite_type(type))
            // Not a literal of its type: the server reads the text as a value of the type or
            // refuses it.
            literal = "CAST('" + tsv_escaped(*text) + "' AS " + type + ")";
        else if (const auto zoned = zoned_date_time_literal(type, *text))
            literal = *zoned;
        else if (type.starts_with("Nullable(") && type.ends_with(')'))
            // The old server casts to no Nullable(UUID); its VALUES take no bare T for a
            // Nullable(T) column either.
            literal =
                "toNullable(CAST('" + *text + "' AS " + type.substr(9, type.size() - 10) + "))";
        else
            literal = "CAST('" + *text + "' AS " + type + ")";
        // The replaced length includes both braces.
        sql.replace(at, close + 1 - at, literal);
        // Searching goes on behind the literal, so a value that itself contains "{p2:" is not
        // taken for the next placeholder.
        from = at + literal.size();
    }
    return sql;
}

// Inlines the values and adds the setting that the statement otherwise carries only as a flag. It
// goes before FORMAT because what follows the format's name is data: "INSERT INTO t FORMAT
// JSONEachRow {}" gets its SETTINGS right after "t". Text without a FORMAT stays as it is.
std::string shown_statement_text(const Statement& statement, bool legacy) {
    std::string text = inline_params(statement, legacy);
    // The inline data after FORMAT is "{}", so the last FORMAT is the statement's own.
    if (statement.defaults_for_omitted_fields)
        if (const std::size_t at = text.rfind(" FORMAT "); at != std::string::npos)
            text.insert(at, " SETTINGS input_format_defaults_for_omitted_fields = 1");
    return text;
}

// The value's text without escaping, for LIKE patterns and Raw conditions. Text meant as a
// parameter goes through param_value_text instead.
std::string value_text(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            return std::string(value.payload());
        default:
            return driver::cell_display_text(value);
    }
}

bool is_composite_type(std::string_view type) {
    return sql::is_clickhouse_composite_type(type);
}

// Returns no text for null, which keeps it apart from an empty string. Numbers need no escaping;
// other values are escaped, except composites, whose text already has quotes and escapes of its
// own.
std::optional<std::string> param_value_text(const CellValue& value, std::string_view type) {
    switch (value.kind()) {
        case CellKind::Null:
            return std::nullopt;
        case CellKind::Int:
            return std::to_string(value.as_int());
        case CellKind::UInt:
            return std::to_string(value.as_uint());
        case CellKind::Float:
            return float_text(value.as_float());
        default:
            if (is_composite_type(type)) return std::string(value.payload());
            return tsv_escaped(value.payload());
    }
}

// The id is written as an escaped literal, so the statement needs no parameters. SYNC makes the
// server answer once the query has ended rather than right after asking it to stop.
std::string literal_kill_query_statement(std::string_view query_id) {
    return "KILL QUERY WHERE query_id = '" + tsv_escaped(query_id) + "' SYNC";
}

std::string quote_name(std::string_view name) {
    return sql::quote_ident(driver::kDialectClickHouse, name);
}

std::string qualified_name(std::string_view database, std::string_view table) {
    return sql::qualified_name(driver::kDialectClickHouse, database, table);
}

// Turns one condition into SQL that can be joined with AND, binding its values on the way. Only
// columns listed in types are accepted, as the type is needed for the placeholder.
std::expected<std::string, DbError> filter_condition(const FilterCondition& c,
                                                     const ColumnTypes& types,
                                                     BoundParams& params) {
    // Must stay ahead of everything that reads c.values, as an empty list would otherwise be
    // indexed.
    if (!count_fits(c.op, c.values.size())) {
        return std::unexpected(DbError::invalid_data(
            fmt::format("Filter condition {} has an incorrect number of values: {}",
                        driver::filter_operator_name(c.op), c.values.size())));
    }
    // Handled before the column lookup because a Raw condition uses no column. The parentheses
    // keep its own OR together: "a = 1 OR b = 2" followed by another condition would otherwise
    // group differently.
    if (c.op == FilterOperator::Raw) {
        std::string text = trimmed(value_text(c.values[0]));
        if (text.empty())
            return std::unexpected(DbError::invalid_data("Raw SQL condition is empty"));
        // On a line of its own where it may close with a line comment, which would take the
        // rest of the statement with it.
        return "(" + text + (sql::may_hold_line_comment(text) ? "\n)" : ")");
    }
    const auto found = types.find(c.column);
    if (found == types.end())
        return std::unexpected(DbError::invalid_data("Unknown column: " + c.column));
    const std::string& type = found->second;
    const std::string col = quote_name(c.column);
    const std::string_view bare = strip_type_wrappers(type);
    // LIKE needs a string, so numbers, dates and other types are searched through their toString
    // text, while string columns are used directly.
    const std::string text_expr =
        bare == "String" || bare.starts_with("FixedString(") ? col : "toString(" + col + ")";
    // Binds when called, not when defined, so an operator that does not use it leaves no stray
    // parameter behind.
    const auto compare = [&](std::string_view op) {
        return col + " " + std::string(op) + " " + params.bind(c.values[0], type);
    };
    switch (c.op) {
        case FilterOperator::Eq:
            // In SQL "= NULL" is not true for any row, so a null value asks for isNull instead,
            // and Ne below for isNotNull.
            if (c.values[0].is_null()) return "isNull(" + col + ")";
            return compare("=");
        case FilterOperator::Ne:
            if (c.values[0].is_null()) return "isNotNull(" + col + ")";
            return compare("!=");
        case FilterOperator::Lt:
            return compare("<");
        case FilterOperator::Le:
            return compare("<=");
        case FilterOperator::Gt:
            return compare(">");
        case FilterOperator::Ge:
            return compare(">=");
        case FilterOperator::Contains:
            // The value is matched literally, anywhere and in any case: "50%" gives the pattern
            // "%50\%%", where only the outer signs are wildcards.
            return text_expr + " ILIKE " +
                   params.bind_text("%" + like_escaped(value_text(c.values[0])) + "%");
        case FilterOperator::Like:
            // Unlike Contains, the % and _ in the value keep their meaning as wildcards, and case
            // matters.
            return text_expr + " LIKE " + params.bind_text(value_text(c.values[0]));
        case FilterOperator::NotLike:
            return text_expr + " NOT LIKE " + params.bind_text(value_text(c.values[0]));
        case FilterOperator::In: {
            if (!is_composite_type(type)) {
                // Each value bound as the column's own type, which a text in an array is not,
                // and an array after IN is a value older servers refuse.
                std::string list = col + " IN (";
                for (std::size_t i = 0; i < c.values.size(); ++i) {
                    if (i) list += ", ";
                    // A null needs a placeholder type that can hold it: for a UInt8 column it is
                    // bound as Nullable(UInt8). The search covers the whole type, so
                    // LowCardinality(Nullable(String)) counts as nullable already and is used
                    // unchanged.
                    const bool nullable = type.find("Nullable(") != std::string::npos;
                    list += params.bind(c.values[i], c.values[i].is_null() && !nullable
                                                         ? "Nullable(" + std::string(bare) + ")"
                                                         : type);
                }
                return list + ")";
            }
            // Composite values are written as literals into one array and bound as a single
            // parameter, however many there are.
            std::string list = "[";
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                if (i) list += ',';
                list += sql::sql_literal_text(driver::kDialectClickHouse, c.values[i]);
            }
            list += "]";
            return col + " IN " + params.bind(CellValue::from_text(list), "Array(" + type + ")");
        }
        case FilterOperator::IsNull:
            return "isNull(" + col + ")";
        case FilterOperator::IsNotNull:
            return "isNotNull(" + col + ")";
        case FilterOperator::Between: {
            // Bound in two statements on purpose: C++ does not fix the order in which the operands
            // of + are evaluated, so within one expression the upper bound could become the
            // lower-numbered parameter and break inline_params.
            std::string low = params.bind(c.values[0], type);
            std::string high = params.bind(c.values[1], type);
            return col + " BETWEEN " + low + " AND " + high;
        }
        // Raw returned above; the case keeps the switch complete.
        case FilterOperator::Raw:
            break;
    }
    return std::unexpected(DbError::invalid_data("Unknown filter operator"));
}

// Returns an empty string for no conditions, otherwise text starting with a space, so callers
// append it straight after the table name. The first bad condition stops the build; values bound
// before it stay in params, and the statement builders here drop those with the unfinished
// statement.
std::expected<std::string, DbError> where_clause(const std::vector<FilterCondition>& conditions,
                                                 const ColumnTypes& types, BoundParams& params) {
    std::string out;
    for (const auto& c : conditions) {
        auto part = filter_condition(c, types, params);
        if (!part) return std::unexpected(std::move(part.error()));
        out += out.empty() ? " WHERE " : " AND ";
        out += *part;
    }
    return out;
}

// One page of the grid: limit 100 with offset 200 gives the third. Pages are separate queries, so
// without a sort or order key they may repeat or miss rows. Both numbers are unsigned integers and
// are written into the text directly.
std::expected<Statement, DbError> page_rows_statement(std::string_view database,
                                                      std::string_view table,
                                                      const driver::GridQuery& query,
                                                      const ColumnTypes& types,
                                                      std::string_view order_key,
                                                      std::uint64_t limit, std::uint64_t offset) {
    Statement out;
    auto sql = select_rows(database, table, query, types, order_key, out.params);
    if (!sql) return std::unexpected(std::move(sql.error()));
    out.sql = *sql + fmt::format(" LIMIT {} OFFSET {}", limit, offset);
    return out;
}

// The same rows and order as the pages, without a limit.
std::expected<Statement, DbError> stream_rows_statement(std::string_view database,
                                                        std::string_view table,
                                                        const driver::GridQuery& query,
                                                        const ColumnTypes& types,
                                                        std::string_view order_key) {
    Statement out;
    auto sql = select_rows(database, table, query, types, order_key, out.params);
    if (!sql) return std::unexpected(std::move(sql.error()));
    out.sql = std::move(*sql);
    return out;
}

// Uses the same WHERE as page_rows_statement, so the count fits the rows being paged. No sort is
// taken, as it cannot change a count.
std::expected<Statement, DbError> count_statement(std::string_view database, std::string_view table,
                                                  const std::vector<FilterCondition>& conditions,
                                                  const ColumnTypes& types) {
    Statement out;
    auto where = where_clause(conditions, types, out.params);
    if (!where) return std::unexpected(std::move(where.error()));
    out.sql = "SELECT count() FROM " + qualified_name(database, table) + *where;
    return out;
}

namespace {

// A server before 20.1 keeps no counts in system.tables: the rows and bytes of a table's live
// parts, joined by name, stand in for them. Only the MergeTree family keeps parts; any other
// engine's count stays unknown rather than 0.
constexpr std::string_view kLegacyCounts =
    "if(engine LIKE '%MergeTree', part_rows, NULL), if(engine LIKE '%MergeTree', part_bytes, NULL)";

// Goes between FROM and WHERE, and has to be built before the WHERE values are bound because it
// binds the database itself. "active" leaves out parts already replaced by merges. The LEFT JOIN
// keeps tables that have no parts.
std::string legacy_parts_join(std::string_view database, BoundParams& params) {
    return " ANY LEFT JOIN (SELECT table AS name, sum(rows) AS part_rows, sum(bytes_on_disk) AS "
           "part_bytes FROM system.parts WHERE database = " +
           params.bind_text(database) + " AND active GROUP BY table) USING name";
}

}  // namespace

// Both forms return the same eight columns in the same order, with an empty string for the comment
// on a legacy server, so the reader can go by position.
Statement table_meta_statement(std::string_view database, std::string_view table, bool legacy) {
    Statement out;
    out.sql = "SELECT engine, sorting_key, partition_key, primary_key, sampling_key, " +
              (legacy ? std::string(kLegacyCounts) + ", ''" : "total_rows, total_bytes, comment") +
              " FROM system.tables";
    // The database is bound twice on a legacy server: p1 in the join and p2 in the WHERE, which
    // makes the table p3.
    if (legacy) out.sql += legacy_parts_join(database, out.params);
    out.sql += " WHERE database = " + out.params.bind_text(database);
    out.sql += " AND name = " + out.params.bind_text(table);
    return out;
}

// count() returns a row even when nothing matches, so an unknown setting reads as 0 rather than as
// an empty answer.
Statement setting_known_statement(std::string_view name) {
    Statement out;
    out.sql = "SELECT count() FROM system.settings WHERE name = " + out.params.bind_text(name);
    return out;
}

Statement columns_statement(std::string_view database, std::string_view table, bool legacy) {
    Statement out;
    out.sql =
        "SELECT name, type, default_kind, default_expression, comment, is_in_partition_key, "
        "is_in_sorting_key, is_in_primary_key FROM system.columns WHERE database = " +
        out.params.bind_text(database);
    // A separate statement from the one above, so the database is bound before the table. A legacy
    // server gets no ORDER BY, and its rows come in the order it lists them.
    out.sql += " AND table = " + out.params.bind_text(table) + (legacy ? "" : " ORDER BY position");
    return out;
}

namespace {

// The named columns of the database's own tables, inner tables of materialized views left out;
// `legacy`: with the counts of their parts joined.
Statement database_tables(std::string_view columns, std::string_view database,
                          std::string_view more = {}, bool legacy = false) {
    // columns and more are inserted as SQL, so they must be fixed text and not user input; more
    // has to start with " AND". Only the database is bound.
    Statement out;
    out.sql = fmt::format("SELECT {} FROM system.tables", columns);
    if (legacy) out.sql += legacy_parts_join(database, out.params);
    out.sql += " WHERE database = " + out.params.bind_text(database);
    out.sql += " AND NOT is_temporary AND NOT startsWith(name, '.inner')" + std::string(more) +
               " ORDER BY name";
    return out;
}

}  // namespace

Statement tables_statement(std::string_view database) {
    return database_tables("name, engine", database);
}

// Both forms give name, rows and bytes in that order. Views and dictionaries, which
// tables_statement does list, are left out here.
Statement table_sizes_statement(std::string_view database, bool legacy) {
    return database_tables(legacy ? "name, " + std::string(kLegacyCounts)
                                  : std::string("name, total_rows, total_bytes"),
                           database,
                           " AND engine NOT IN ('View', 'MaterializedView', 'LiveView', "
                           "'WindowView', 'Dictionary')",
                           legacy);
}

// The flags say whether the server has these columns to ask for; NULL or an empty string takes the
// place of a missing one, so the answer keeps five columns. Unlike database_tables, this keeps the
// inner tables of materialized views.
Statement backup_tables_statement(std::string_view database, bool own_data, bool target) {
    Statement out;
    out.sql =
        fmt::format("SELECT name, engine, engine_full, {}, {} FROM system.tables WHERE database = ",
                    own_data ? "has_own_data" : "NULL", target ? "target_table" : "''") +
        out.params.bind_text(database) + " AND NOT is_temporary ORDER BY name";
    return out;
}

Statement dictionaries_statement(std::string_view database) {
    Statement out;
    // status is an enum; toString returns its name.
    out.sql = "SELECT name, toString(status) FROM system.dictionaries WHERE database = " +
              out.params.bind_text(database) + " ORDER BY name";
    return out;
}

Statement skip_indexes_statement(std::string_view database, std::string_view table) {
    Statement out;
    out.sql =
        "SELECT name, type_full, expr, granularity FROM system.data_skipping_indices WHERE "
        "database = " +
        out.params.bind_text(database);
    out.sql += " AND table = " + out.params.bind_text(table) + " ORDER BY name";
    return out;
}

// Compares the exact engine name, case included. The same four names are excluded in
// table_sizes_statement, so a new view engine belongs in both places.
bool is_view_engine(std::string_view engine) {
    return engine == "View" || engine == "LiveView" || engine == "WindowView" ||
           engine == "MaterializedView";
}

}  // namespace velmo::db::clickhouse
