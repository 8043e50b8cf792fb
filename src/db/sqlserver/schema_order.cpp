/*
 * Compares names without regard to case first; the byte comparison then leaves only identical
 * names tied.
 */
#include "db/sqlserver/schema_order.h"

#include "db/sql/unicode_case.h"

namespace velmo::db::sqlserver {

bool schema_name_before(const std::string& a, const std::string& b) {
    const auto la = sql::unicode_lower(a), lb = sql::unicode_lower(b);
    if (la != lb) return la < lb;
    return a < b;
}

}  // namespace velmo::db::sqlserver
