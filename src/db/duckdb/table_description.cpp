/*
 * Answers questions about a table, view, index or sequence by querying DuckDB's catalogue
 * functions and turning the rows into the driver's descriptions. Each reader runs one fixed query
 * with the names bound as parameters, checks the values by type and passes the first failure up as
 * an error. The describing call at the end reads columns first, then the relation's own row, then
 * constraints and indexes, and joins their SQL texts into one script. Nothing is kept between
 * calls, so what is shared goes from reader to reader as arguments. Rows are read by position, so
 * the order of a SELECT list and the row indexes in its reader must change together.
 */
#include "db/duckdb/table_description.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/duckdb/statement_runner.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/quoting.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::duckdb {

using driver::CellValue;

namespace {

// The order by column_index gives the columns in table order, which the description and the
// generated-column check both keep.
constexpr std::string_view kColumnsSql =
    "SELECT column_name, data_type, is_nullable, column_default, comment FROM duckdb_columns() "
    "WHERE database_name = current_database() AND schema_name = ? AND table_name = ? ORDER BY "
    "column_index";
// The filter lets through just the three kinds that read_constraints can name. The order by
// constraint_index makes the choice stable where a column belongs to several foreign keys, as
// column_reference takes the first match.
constexpr std::string_view kConstraintsSql =
    "SELECT constraint_type, constraint_name, constraint_column_names, referenced_table, "
    "referenced_column_names FROM duckdb_constraints() WHERE database_name = current_database() "
    "AND schema_name = ? AND table_name = ? AND constraint_type IN ('PRIMARY KEY', 'UNIQUE', "
    "'FOREIGN KEY') ORDER BY constraint_index";
constexpr std::string_view kTableMetaSql =
    "SELECT comment, sql, estimated_size FROM duckdb_tables() WHERE database_name = "
    "current_database() AND schema_name = ? AND table_name = ?";
// The database name is fetched along with the text because the trial INSERT needs a full
// three-part name.
constexpr std::string_view kTableTextSql =
    "SELECT database_name, sql FROM duckdb_tables() WHERE database_name = current_database() AND "
    "schema_name = ? AND table_name = ?";
// DuckDB writes this for each generated column of a table, and nothing else it writes holds it
// outside a string.
constexpr std::string_view kGeneratedMark = "GENERATED ALWAYS AS";
// Searched for as a part of the binder's error message, so it must agree with DuckDB's wording
// letter for letter.
constexpr std::string_view kGeneratedRefusal = "Cannot insert into a generated column";
constexpr std::string_view kViewMetaSql =
    "SELECT sql FROM duckdb_views() WHERE database_name = current_database() AND schema_name = ? "
    "AND view_name = ? AND NOT internal";
// The index's own SQL comes last in the list, at position 4, though read_indexes reads it first.
constexpr std::string_view kIndexesSql =
    "SELECT index_name, is_unique, expressions, comment, sql FROM duckdb_indexes() WHERE "
    "database_name = current_database() AND schema_name = ? AND table_name = ? ORDER BY "
    "index_name";
constexpr std::string_view kSequencesSql =
    "SELECT sequence_name FROM duckdb_sequences() WHERE database_name = current_database() AND "
    "schema_name = ? ORDER BY sequence_name";
constexpr std::string_view kSequenceTextSql =
    "SELECT sql FROM duckdb_sequences() WHERE database_name = current_database() AND schema_name "
    "= ? AND sequence_name = ?";

// The names must come in the order of the question marks in the text, and there must be as many of
// them, since bind_values fails on a differing count.
SqlWithParams with_names(std::string_view sql, std::initializer_list<std::string_view> names) {
    SqlWithParams statement{std::string(sql), {}};
    for (std::string_view name : names) statement.params.push_back(CellValue::from_text(name));
    return statement;
}

DbError unreadable(std::string_view what) {
    return map_error("unexpected value in the catalogue's " + std::string(what) + " column");
}

// A NULL counts as an unexpected value here. Columns that may hold NULL go through
// optional_text_of.
DbResult<std::string> text_of(const EngineValue& value, std::string_view what) {
    if (const auto* text = std::get_if<TextValue>(&value.value)) return text->text;
    return std::unexpected(unreadable(what));
}

// The result has two layers: NULL is a success holding an empty optional, while a value that is
// neither NULL nor text is an error.
DbResult<std::optional<std::string>> optional_text_of(const EngineValue& value,
                                                      std::string_view what) {
    if (std::holds_alternative<NullValue>(value.value)) return std::optional<std::string>{};
    auto text = text_of(value, what);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

DbResult<bool> bool_of(const EngineValue& value, std::string_view what) {
    if (const auto* flag = std::get_if<BoolValue>(&value.value)) return flag->value;
    return std::unexpected(unreadable(what));
}

// This reader has no error path: a value that is no list, NULL included, gives an empty vector,
// and items that are not text are passed over.
std::vector<std::string> text_list(const EngineValue& value) {
    std::vector<std::string> items;
    if (const auto* list = std::get_if<ListValue>(&value.value))
        for (const EngineValue& item : list->items)
            if (const auto* text = std::get_if<TextValue>(&item.value)) items.push_back(text->text);
    return items;
}

// The 8 is the length of "nextval(". The test is case-sensitive and looks at the start alone, so
// nextval('ids') passes and 1 + nextval('ids') does not.
bool starts_nextval(const std::optional<std::string>& default_value) {
    return default_value && default_value->size() >= 8 &&
           default_value->compare(0, 8, "nextval(") == 0;
}

// Finds the referenced column by its place in the key. For FOREIGN KEY (a, b) REFERENCES t (x, y),
// column b is at position 1 and so refers to y. The constraint rows hold no schema for the
// referenced table, so the caller's schema is reported.
std::optional<driver::ColumnReference> column_reference(
    const std::string& schema, const std::string& column,
    const std::vector<DuckDbConstraint>& constraints) {
    for (const DuckDbConstraint& c : constraints) {
        if (c.kind != ConstraintKind::ForeignKey || !c.referenced_table) continue;
        const auto at = std::find(c.columns.begin(), c.columns.end(), column);
        if (at == c.columns.end()) continue;
        const auto position = static_cast<std::size_t>(at - c.columns.begin());
        // Guards the index below when the referenced list is shorter than the key. The search then
        // goes on with the next constraint.
        if (position >= c.referenced_columns.size()) continue;
        return driver::ColumnReference{c.name, schema, *c.referenced_table,
                                       c.referenced_columns[position]};
    }
    return std::nullopt;
}

// A whole double-quoted identifier ("My Col", inner quotes doubled) read as the bare name.
std::optional<std::string> unquoted_identifier(std::string_view item) {
    // A lone quote is both front and back of its text, so the length has to be tested as well.
    if (item.size() < 2 || item.front() != '"' || item.back() != '"') return std::nullopt;
    std::string name;
    for (std::size_t i = 1; i + 1 < item.size(); ++i) {
        if (item[i] == '"') {
            // The bound i + 2 keeps the closing quote from counting as the second half of a pair.
            // "a""b" gives a"b, while "a"" is refused, because the quote after a could pair only
            // with the closing one.
            if (i + 2 < item.size() && item[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            return std::nullopt;  // a quote that closes early: not one identifier
        }
        name += item[i];
    }
    return name;
}

}  // namespace

// Stops at the first character from the end that is no semicolon, so a blank after the semicolon
// protects it. Callers with untrimmed text trim first.
std::string strip_trailing_semicolons(std::string_view text) {
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return std::string(text);
}

// The second trim removes blanks that stood before the semicolon: "CREATE TABLE t(i INTEGER) ; "
// loses its outer blank, then the semicolon, then the blank this uncovers, and gets one semicolon
// back.
std::string normalize_statement(std::string_view text) {
    std::string trimmed = strip_trailing_semicolons(sql_split::trim_white_space(text));
    return std::string(sql_split::trim_white_space(trimmed)) + ";";
}

// Cuts at the first parenthesis and lowers the rest, so DECIMAL(10,2) gives decimal. Without a
// parenthesis find returns npos, and substr then takes the whole text.
std::string base_type_name(std::string_view type_text) {
    const std::size_t paren = type_text.find('(');
    return lib::ascii_lower(sql_split::trim_white_space(type_text.substr(0, paren)));
}

// A table without keys, or one that does not exist, gives an empty list and no error. Callers that
// must tell the two apart look at the columns or the relation's row.
DbResult<std::vector<DuckDbConstraint>> read_constraints(duckdb_connection connection,
                                                         const std::string& schema,
                                                         const std::string& table) {
    auto rows = query_values(connection, with_names(kConstraintsSql, {schema, table}));
    if (!rows) return std::unexpected(rows.error());
    std::vector<DuckDbConstraint> constraints;
    for (const auto& row : *rows) {
        auto type = text_of(row[0], "constraint_type");
        if (!type) return std::unexpected(type.error());
        DuckDbConstraint constraint;
        // The kind decides how the other functions use the constraint, so a type outside the three
        // fails the whole read instead of being passed on under a wrong kind.
        if (*type == "PRIMARY KEY")
            constraint.kind = ConstraintKind::PrimaryKey;
        else if (*type == "UNIQUE")
            constraint.kind = ConstraintKind::Unique;
        else if (*type == "FOREIGN KEY")
            constraint.kind = ConstraintKind::ForeignKey;
        else
            return std::unexpected(DbError::invalid_data("Unknown constraint type: " + *type));
        constraint.columns = text_list(row[2]);
        constraint.referenced_columns = text_list(row[4]);
        auto name = text_of(row[1], "constraint_name");
        if (!name) return std::unexpected(name.error());
        constraint.name = std::move(*name);
        // Only a foreign key names another table, so NULL is accepted here, unlike for the
        // constraint's name.
        auto referenced = optional_text_of(row[3], "referenced_table");
        if (!referenced) return std::unexpected(referenced.error());
        constraint.referenced_table = std::move(*referenced);
        constraints.push_back(std::move(constraint));
    }
    return constraints;
}

namespace {

// Whether DuckDB's binder refuses a value for the column, as it does for a generated one; the
// statement is only prepared, never run. The binder looks for a generated column before it
// binds anything else of the row, so any other failure (a default or check it cannot bind now)
// is no such column's.
bool refuses_values(duckdb_connection connection, const std::string& target,
                    const std::string& column) {
    // The target arrives already quoted and qualified, and just the column is quoted here. Naming
    // a single column makes the refusal, if there is one, concern that column.
    const std::string insert = "INSERT INTO " + target + " (" +
                               sql::quote_ident(driver::kDialectDuckDb, column) + ") VALUES (NULL)";
    duckdb_prepared_statement statement = nullptr;
    const duckdb_state state = duckdb_prepare(connection, insert.c_str(), &statement);
    // The owner is set up before any return, so a statement whose prepare failed is released too.
    // The error text below belongs to the statement and is searched while the owner still holds
    // it.
    const PreparedStatement owned(statement);
    if (state == DuckDBSuccess || statement == nullptr) return false;
    const char* text = duckdb_prepare_error(statement);
    return text != nullptr && std::string_view(text).find(kGeneratedRefusal) != std::string::npos;
}

// The table's generated columns. The catalogue marks none, and the text DuckDB writes for the
// table cannot be split with certainty (a key or string may hold quotes and brackets), so where
// it holds the mark at all, DuckDB's own binder names them.
DbResult<std::vector<std::string>> read_generated_columns(
    duckdb_connection connection, const std::string& schema, const std::string& table,
    const std::vector<std::vector<EngineValue>>& columns) {
    auto created = query_values(connection, with_names(kTableTextSql, {schema, table}));
    if (!created) return std::unexpected(created.error());
    std::vector<std::string> generated;
    // A view has columns but no row among the tables, so it ends here with no generated columns.
    if (created->empty()) return generated;
    auto catalog = text_of(created->front()[0], "database_name");
    if (!catalog) return std::unexpected(catalog.error());
    auto text = text_of(created->front()[1], "sql");
    if (!text) return std::unexpected(text.error());
    // Most of the cost is saved here, as a table without the mark needs no trial prepare. A mark
    // that merely sits in a string default costs the prepares but adds no column, because the
    // binder decides below.
    if (text->find(kGeneratedMark) == std::string::npos) return generated;
    // With the database in front, the name has three parts. A two-part name could be taken for a
    // database and a table when a database is called the same as the schema.
    const std::string target = sql::quote_ident(driver::kDialectDuckDb, *catalog) + "." +
                               sql::duckdb::qualified_name(schema, table);
    // Prepares one statement per column. The rows are those of kColumnsSql, whose position 0 is
    // the column's name.
    for (const auto& row : columns) {
        auto name = text_of(row[0], "column_name");
        if (!name) return std::unexpected(name.error());
        if (refuses_values(connection, target, *name)) generated.push_back(std::move(*name));
    }
    return generated;
}

}  // namespace

// Also serves views, as their columns are listed by the same catalogue function. No rows at all is
// taken to mean that the relation does not exist, and this is tested before the further queries
// are run.
DbResult<driver::TableColumns> read_table_columns(duckdb_connection connection,
                                                  const std::string& schema,
                                                  const std::string& table) {
    auto rows = query_values(connection, with_names(kColumnsSql, {schema, table}));
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty())
        return std::unexpected(DbError::query("Table '" + table + "' does not exist"));
    auto constraints = read_constraints(connection, schema, table);
    if (!constraints) return std::unexpected(constraints.error());
    auto generated = read_generated_columns(connection, schema, table, *rows);
    if (!generated) return std::unexpected(generated.error());

    driver::TableColumns result;
    // The key's columns are copied in key order, which may differ from table order: PRIMARY KEY
    // (b, a) gives b, a. Without a primary key the list stays empty.
    for (const DuckDbConstraint& c : *constraints) {
        if (c.kind == ConstraintKind::PrimaryKey) {
            result.primary_key = c.columns;
            break;
        }
    }
    for (const auto& row : *rows) {
        auto name = text_of(row[0], "column_name");
        auto type = text_of(row[1], "data_type");
        auto nullable = bool_of(row[2], "is_nullable");
        auto default_value = optional_text_of(row[3], "column_default");
        auto comment = optional_text_of(row[4], "comment");
        if (!name) return std::unexpected(name.error());
        if (!type) return std::unexpected(type.error());
        if (!nullable) return std::unexpected(nullable.error());
        if (!default_value) return std::unexpected(default_value.error());
        if (!comment) return std::unexpected(comment.error());
        driver::ColumnDescription column;
        column.name = *name;
        // The type is given twice, in short and in full: DECIMAL(10,2) becomes data_type decimal
        // and column_type DECIMAL(10,2).
        column.data_type = base_type_name(*type);
        column.column_type = *type;
        column.nullable = *nullable;
        column.default_value = *default_value;
        // A default drawn from a sequence is reported as auto_increment. This has to come before
        // the generated-column branch, which replaces both extra and the default.
        column.extra = starts_nextval(*default_value) ? "auto_increment" : "";
        column.comment = comment->value_or("");
        column.foreign_key = column_reference(schema, *name, *constraints);
        // DuckDB computes a generated column on every read and refuses a value given for it;
        // its column_default is the expression, no default.
        if (std::ranges::find(*generated, column.name) != generated->end()) {
            column.extra = "VIRTUAL GENERATED";
            column.default_value.reset();
            // Both lists take the name before the column is moved into the result further down,
            // which would leave the name unspecified.
            result.read_only_columns.push_back(column.name);
            result.generated_columns.push_back(column.name);
        }
        result.columns.push_back(std::move(column));
    }
    return result;
}

// Looks among the tables first and asks for a view only when no table has the name. An empty
// optional means that neither exists, and an error means that a query or a value failed.
DbResult<std::optional<DuckDbRelationMeta>> read_relation_meta(duckdb_connection connection,
                                                               const std::string& schema,
                                                               const std::string& name) {
    auto tables = query_values(connection, with_names(kTableMetaSql, {schema, name}));
    if (!tables) return std::unexpected(tables.error());
    if (!tables->empty()) {
        const auto& row = tables->front();
        auto sql = text_of(row[1], "sql");
        if (!sql) return std::unexpected(sql.error());
        const auto* size = std::get_if<IntValue>(&row[2].value);
        if (!size) return std::unexpected(unreadable("estimated_size"));
        auto comment = optional_text_of(row[0], "comment");
        if (!comment) return std::unexpected(comment.error());
        // The estimate is raised to at least 0 before the cast, since -1 as an unsigned 64-bit
        // number would be 18446744073709551615.
        return DuckDbRelationMeta{
            static_cast<std::uint64_t>(std::max<std::int64_t>(size->value, 0)),
            normalize_statement(*sql), std::move(*comment), false};
    }
    auto views = query_values(connection, with_names(kViewMetaSql, {schema, name}));
    if (!views) return std::unexpected(views.error());
    if (views->empty()) return std::optional<DuckDbRelationMeta>{};
    auto sql = text_of(views->front()[0], "sql");
    if (!sql) return std::unexpected(sql.error());
    // The view query selects neither a size nor a comment, so both stay empty. The flag makes
    // describe_relation stop after the view's text.
    return DuckDbRelationMeta{std::nullopt, normalize_statement(*sql), std::nullopt, true};
}

// One unexpected value fails the whole list, a NULL in the SQL text or the expressions included.
// Just the comment may be NULL. A table without indexes gives an empty list.
DbResult<std::vector<DuckDbIndexRow>> read_indexes(duckdb_connection connection,
                                                   const std::string& schema,
                                                   const std::string& table) {
    auto rows = query_values(connection, with_names(kIndexesSql, {schema, table}));
    if (!rows) return std::unexpected(rows.error());
    std::vector<DuckDbIndexRow> indexes;
    for (const auto& row : *rows) {
        auto sql = text_of(row[4], "sql");
        auto name = text_of(row[0], "index_name");
        auto unique = bool_of(row[1], "is_unique");
        auto expressions = text_of(row[2], "expressions");
        auto comment = optional_text_of(row[3], "comment");
        if (!sql) return std::unexpected(sql.error());
        if (!name) return std::unexpected(name.error());
        if (!unique) return std::unexpected(unique.error());
        if (!expressions) return std::unexpected(expressions.error());
        if (!comment) return std::unexpected(comment.error());
        indexes.push_back({*name, *expressions, normalize_statement(*sql), *comment, *unique});
    }
    return indexes;
}

// A schema without sequences, or an unknown one, gives an empty list.
DbResult<std::vector<driver::SchemaObject>> list_sequences(duckdb_connection connection,
                                                           const std::string& schema) {
    auto rows = query_values(connection, with_names(kSequencesSql, {schema}));
    if (!rows) return std::unexpected(rows.error());
    std::vector<driver::SchemaObject> sequences;
    for (const auto& row : *rows) {
        auto name = text_of(row[0], "sequence_name");
        if (!name) return std::unexpected(name.error());
        sequences.push_back({*name, std::nullopt, driver::SchemaObjectKind::Sequence});
    }
    return sequences;
}

// The text comes back without its closing semicolon, unlike the texts from read_relation_meta and
// read_indexes. A missing sequence is an error here, not an empty result.
DbResult<std::string> sequence_sql(duckdb_connection connection, const std::string& schema,
                                   const std::string& sequence) {
    auto rows = query_values(connection, with_names(kSequenceTextSql, {schema, sequence}));
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::unexpected(DbError::query("Query returned no rows"));
    auto sql = text_of(rows->front()[0], "sql");
    if (!sql) return std::unexpected(sql.error());
    return strip_trailing_semicolons(*sql);
}

// Splits DuckDB's bracketed list in one pass, then sorts the items into columns and expressions.
// With the columns a and My Col, the text [a, '"My Col"', 'lower(a)'] gives column a, column My
// Col and expression lower(a).
std::vector<driver::IndexColumnInfo> parse_index_expressions(
    std::string_view expressions, const std::vector<std::string>& column_names) {
    std::string_view text = sql_split::trim_white_space(expressions);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == ',') {
            ++i;
            continue;
        }
        // Inside single quotes a comma belongs to the item and a doubled quote stands for one:
        // 'concat(a, '', '')' is read as the single item concat(a, ', '). If the closing quote is
        // missing, the item runs to the end of the text.
        if (text[i] == '\'') {
            std::string item;
            ++i;
            while (i < text.size()) {
                if (text[i] == '\'') {
                    if (i + 1 < text.size() && text[i + 1] == '\'') {
                        item += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            items.push_back(std::move(item));
            continue;
        }
        // An unquoted item reaches to the next comma or, for the last one, to the end of the text.
        const std::size_t comma = text.find(',', i);
        std::string_view item =
            text.substr(i, comma == std::string_view::npos ? text.npos : comma - i);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\n' ||
                                 item.back() == '\r'))
            item.remove_suffix(1);
        items.emplace_back(item);
        // The position stays on the comma, which the skip at the top of the loop then passes. At
        // the end of the text it equals the size and ends the loop.
        i = comma == std::string_view::npos ? text.size() : comma;
    }
    std::vector<driver::IndexColumnInfo> parts;
    for (std::string& item : items) {
        // The quotes have to go before the comparison, because column_names holds bare names. An
        // expression such as "a" || "b" also starts and ends with a quote, but its second quote
        // closes early, so it is kept whole.
        if (auto bare = unquoted_identifier(item)) item = std::move(*bare);
        driver::IndexColumnInfo part;
        if (std::find(column_names.begin(), column_names.end(), item) != column_names.end())
            part.column = item;
        else
            part.expression = item;
        part.descending = false;
        parts.push_back(std::move(part));
    }
    return parts;
}

// Lists the constraints before the created indexes. Primary keys and unique constraints appear as
// entries of their own, marked CONSTRAINT where the created ones say ART, and foreign keys are
// left to foreign_key_from_constraint.
std::vector<driver::IndexInfo> index_entries(
    const std::vector<DuckDbConstraint>& constraints, const std::vector<DuckDbIndexRow>& indexes,
    const std::vector<driver::ColumnDescription>& columns) {
    // The bare column names let parse_index_expressions tell a plain column from an expression.
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto& column : columns) names.push_back(column.name);
    std::vector<driver::IndexInfo> entries;
    for (const DuckDbConstraint& c : constraints) {
        if (c.kind == ConstraintKind::ForeignKey) continue;
        driver::IndexInfo entry;
        entry.name = c.name;
        entry.method = "CONSTRAINT";
        for (const std::string& column : c.columns)
            entry.columns.push_back({column, std::nullopt, std::nullopt, false});
        entry.primary = c.kind == ConstraintKind::PrimaryKey;
        entry.unique = true;
        entries.push_back(std::move(entry));
    }
    for (const DuckDbIndexRow& index : indexes) {
        driver::IndexInfo entry;
        entry.name = index.name;
        entry.method = "ART";
        entry.columns = parse_index_expressions(index.expressions, names);
        entry.comment = index.comment.value_or("");
        entry.unique = index.unique;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An empty optional means that the constraint names no other table. The constraint holds no update
// or delete rule, so both are given as NO ACTION, and the referenced table is reported under the
// schema passed in.
std::optional<driver::ForeignKeyInfo> foreign_key_from_constraint(
    const std::string& schema, const DuckDbConstraint& constraint) {
    if (!constraint.referenced_table) return std::nullopt;
    return driver::ForeignKeyInfo{constraint.name,
                                  constraint.columns,
                                  schema,
                                  *constraint.referenced_table,
                                  constraint.referenced_columns,
                                  "NO ACTION",
                                  "NO ACTION"};
}

// The order lets the script run from top to bottom: the table, then its indexes, then the
// comments, as COMMENT ON needs its object to exist. Empty comments produce no statement.
std::vector<std::string> comment_statements(const std::string& schema, const std::string& table,
                                            const DuckDbRelationMeta& meta,
                                            const std::vector<DuckDbIndexRow>& indexes,
                                            const std::vector<driver::ColumnDescription>& columns) {
    namespace text = sql::duckdb;
    // The stored texts already end in a semicolon from normalize_statement. It is taken off here
    // because describe_relation adds one to each statement, and CREATE TABLE t(i INTEGER); would
    // otherwise end in two.
    std::vector<std::string> statements{strip_trailing_semicolons(meta.sql)};
    for (const DuckDbIndexRow& index : indexes)
        statements.push_back(strip_trailing_semicolons(index.sql));
    if (meta.comment && !meta.comment->empty())
        statements.push_back(text::comment_on_table(schema, table, *meta.comment));
    for (const auto& column : columns)
        if (!column.comment.empty())
            statements.push_back(
                text::comment_on_column(schema, table, column.name, column.comment));
    for (const DuckDbIndexRow& index : indexes)
        if (index.comment && !index.comment->empty())
            statements.push_back(text::comment_on_index(schema, index.name, *index.comment));
    return statements;
}

DbResult<driver::TableDescription> describe_relation(duckdb_connection connection,
                                                     const std::string& schema,
                                                     const std::string& table) {
    auto columns = read_table_columns(connection, schema, table);
    if (!columns) return std::unexpected(columns.error());
    auto meta = read_relation_meta(connection, schema, table);
    if (!meta) return std::unexpected(meta.error());
    const std::optional<DuckDbRelationMeta> relation = std::move(*meta);
    // Columns may have been found all the same: the view query leaves out internal views while the
    // column query has no such filter, and the relation can also be dropped between the two reads.
    if (!relation) return std::unexpected(DbError::query("Table '" + table + "' does not exist"));
    driver::TableDescription description;
    description.columns = std::move(*columns);
    // A view ends here with its columns and its text, leaving indexes, foreign keys and the
    // comment unset.
    if (relation->is_view) {
        description.ddl = relation->sql;
        return description;
    }
    description.comment = relation->comment;
    // Read a second time because read_table_columns uses the constraints internally and does not
    // return them.
    auto constraints = read_constraints(connection, schema, table);
    if (!constraints) return std::unexpected(constraints.error());
    auto indexes = read_indexes(connection, schema, table);
    if (!indexes) return std::unexpected(indexes.error());
    // Needs the columns moved into the description above, since the local result no longer holds
    // them.
    description.indexes = index_entries(*constraints, *indexes, description.columns.columns);
    for (const DuckDbConstraint& c : *constraints)
        if (c.kind == ConstraintKind::ForeignKey)
            if (auto key = foreign_key_from_constraint(schema, c))
                description.foreign_keys.push_back(*key);
    const auto statements =
        comment_statements(schema, table, *relation, *indexes, description.columns.columns);
    // Each statement ends in ";", so the text runs as written (an export, the structure tab).
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // The line break goes between statements, not after the last, so two statements a and b
        // give "a;", a line break and "b;".
        if (i != 0) description.ddl += "\n";
        description.ddl += statements[i] + ";";
    }
    return description;
}

}  // namespace velmo::db::duckdb
