/*
 * Rewrites a stored CREATE TABLE or CREATE INDEX text so that it creates the same thing under a
 * new name. Both functions replace the head of the statement and copy the rest unchanged from the
 * first "(" after the old name, so columns and constraints are never parsed. Text that does not
 * have the expected shape gives an error instead of a guess.
 */
#include "db/sql/duckdb/table_copy_text.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/quoting.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::duckdb {

std::expected<std::string, driver::DbError> rewrite_create_table(std::string_view stored,
                                                                 std::string_view schema,
                                                                 std::string_view source,
                                                                 std::string_view new_name) {
    const auto refuse = [] {
        return std::unexpected(driver::DbError::invalid_data("Cannot read the table definition"));
    };
    constexpr std::string_view kPrefix = "create table ";
    // substr stops at the end of the text, so a stored definition shorter than the prefix just
    // fails to match.
    if (!lib::ascii_iequal(stored.substr(0, kPrefix.size()), kPrefix)) return refuse();
    const std::size_t paren = stored.find('(', kPrefix.size());
    if (paren == std::string_view::npos) return refuse();
    const std::string_view name =
        sql_split::trim_white_space(stored.substr(kPrefix.size(), paren - kPrefix.size()));
    const std::string unquoted_qualified = std::string(schema) + "." + std::string(source);
    // Everything between the prefix and the "(" has to be the source name. A text such as CREATE
    // TABLE IF NOT EXISTS t(...) is refused, because "IF NOT EXISTS t" is none of the four
    // spellings.
    if (name != source && name != quote_ident(driver::kDialectDuckDb, source) &&
        name != unquoted_qualified && name != qualified_name(schema, source))
        return refuse();
    return "CREATE TABLE " + qualified_name(schema, new_name) + std::string(stored.substr(paren));
}

std::expected<std::string, driver::DbError> rewrite_create_index(std::string_view stored,
                                                                 std::string_view new_index,
                                                                 std::string_view schema,
                                                                 std::string_view new_table) {
    const auto refuse = [] {
        return std::unexpected(driver::DbError::invalid_data("Cannot read the index definition"));
    };
    std::string_view prefix;
    // Neither candidate is the start of the other, so their order does not matter; prefix stays
    // empty when none matches.
    for (std::string_view candidate : {"CREATE UNIQUE INDEX ", "CREATE INDEX "}) {
        if (stored.substr(0, candidate.size()) == candidate) {
            prefix = candidate;
            break;
        }
    }
    if (prefix.empty()) return refuse();
    const std::size_t on = stored.find(" ON ", prefix.size());
    if (on == std::string_view::npos) return refuse();
    // The 4 is the length of " ON ", so the search starts at the table name. CREATE INDEX i ON
    // t(a) keeps only "(a)" from the stored text.
    const std::size_t paren = stored.find('(', on + 4);
    if (paren == std::string_view::npos) return refuse();
    return std::string(prefix) + quote_ident(driver::kDialectDuckDb, new_index) + " ON " +
           qualified_name(schema, new_table) + std::string(stored.substr(paren));
}

}  // namespace velmo::db::sql::duckdb
