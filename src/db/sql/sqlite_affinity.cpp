/*
 * Reduces a declared column type to its SQLite affinity by searching its lowercased text for
 * fragments, taking the first rule that matches.
 */
#include "db/sql/sqlite_affinity.h"

#include <initializer_list>
#include <string>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

SqliteAffinity sqlite_affinity(std::string_view declared_type) {
    const std::string type = lib::ascii_lower(declared_type);
    const auto holds = [&type](std::initializer_list<std::string_view> words) {
        for (const std::string_view word : words)
            if (type.find(word) != std::string::npos) return true;
        return false;
    };
    // Order decides when several fragments occur: "FLOATING POINT" is Integer, because "point"
    // holds "int" before "floa" is looked for.
    if (holds({"int"})) return SqliteAffinity::Integer;
    if (holds({"char", "clob", "text"})) return SqliteAffinity::Text;
    if (holds({"blob"}) || lib::is_blank(type)) return SqliteAffinity::Blob;
    if (holds({"real", "floa", "doub"})) return SqliteAffinity::Real;
    return SqliteAffinity::Numeric;
}

}  // namespace velmo::db::sql
