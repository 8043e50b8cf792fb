/*
 * Composes DuckDB statement text from raw names and values. Identifiers go through the dialect's
 * quoting and values through literal quoting, so callers pass both unquoted. The comment builders
 * share one helper for the value. The two folder statements share a check that can fail, which is
 * why they return an expected while the others return plain results.
 */
#include "db/sql/duckdb/duckdb_text.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "lib/utf8.h"

namespace velmo::db::sql::duckdb {

namespace {

std::expected<std::string, driver::DbError> folder_literal(const std::filesystem::path& folder) {
    // Binds only where the native path string is std::string, as on POSIX systems.
    const std::string& text = folder.native();
    const lib::Utf8Prefix prefix = lib::valid_utf8_prefix(text);
    // POSIX paths may hold arbitrary bytes; a valid prefix shorter than the whole path means that
    // some of them are not UTF-8.
    if (prefix.valid != text.size())
        return std::unexpected(
            driver::DbError::invalid_data("Folder path is not valid UTF-8: " + text));
    return quote_string_literal(text);
}

}  // namespace

std::string qualified_name(std::string_view schema, std::string_view name) {
    // The outer namespace is spelled out because this function hides the three-argument one of the
    // same name.
    return sql::qualified_name(driver::kDialectDuckDb, schema, name);
}

std::string comment_value(std::string_view comment) {
    return comment.empty() ? std::string("NULL") : quote_string_literal(comment);
}

std::string comment_on_table(std::string_view schema, std::string_view table,
                             std::string_view comment) {
    return "COMMENT ON TABLE " + qualified_name(schema, table) + " IS " + comment_value(comment);
}

std::string comment_on_column(std::string_view schema, std::string_view table,
                              std::string_view column, std::string_view comment) {
    return "COMMENT ON COLUMN " + qualified_name(schema, table) + "." +
           sql::quote_ident(driver::kDialectDuckDb, column) + " IS " + comment_value(comment);
}

std::string comment_on_index(std::string_view schema, std::string_view index,
                             std::string_view comment) {
    return "COMMENT ON INDEX " + qualified_name(schema, index) + " IS " + comment_value(comment);
}

std::string comment_on_view(std::string_view schema, std::string_view view,
                            std::string_view comment) {
    return "COMMENT ON VIEW " + qualified_name(schema, view) + " IS " + comment_value(comment);
}

std::string nextval_default(std::string_view schema, std::string_view sequence) {
    // Quoted twice: first the two names as identifiers, then the result as text, as in
    // nextval('"main"."s"').
    return "nextval(" + quote_string_literal(qualified_name(schema, sequence)) + ")";
}

std::expected<std::string, driver::DbError> export_database_statement(
    const std::filesystem::path& folder) {
    auto literal = folder_literal(folder);
    if (!literal) return literal;
    return "EXPORT DATABASE " + *literal + " (FORMAT PARQUET)";
}

std::expected<std::string, driver::DbError> import_database_statement(
    const std::filesystem::path& folder) {
    auto literal = folder_literal(folder);
    if (!literal) return literal;
    return "IMPORT DATABASE " + *literal;
}

std::vector<std::string> names_at_positions(const std::vector<std::size_t>& positions,
                                            const std::vector<std::string>& names) {
    std::vector<std::string> ordered;
    ordered.reserve(positions.size());
    // Positions beyond the names are skipped, so the result can be shorter than the input: {2, 0,
    // 9} over a, b, c gives c, a.
    for (std::size_t position : positions)
        if (position < names.size()) ordered.push_back(names[position]);
    return ordered;
}

}  // namespace velmo::db::sql::duckdb
