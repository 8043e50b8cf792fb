/*
 * Trims trailing semicolons and whitespace in any mix ("SELECT 1; ;" gives "SELECT 1"), returning
 * a view into the caller's text.
 */
#include "db/postgres/cursor_text.h"

namespace velmo::db::postgres {

std::string_view statement_body(std::string_view sql) {
    while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\n' ||
                            sql.back() == '\t' || sql.back() == '\r'))
        sql.remove_suffix(1);
    return sql;
}

}  // namespace velmo::db::postgres
