#include "db/sql/sqlserver_types.h"

#include <fmt/format.h>

#include "lib/ascii_case.h"

namespace velmo::db::sql {

std::string sqlserver_column_type_text(std::string_view type_name, std::int64_t max_length,
                                       std::uint8_t precision, std::uint8_t scale) {
    std::string t = lib::ascii_lower(type_name);
    auto length = [&](std::int64_t n) {
        return max_length == -1 ? std::string("max") : std::to_string(n);
    };
    if (t == "char" || t == "varchar" || t == "binary" || t == "varbinary")
        return fmt::format("{}({})", t, length(max_length));
    if (t == "nchar" || t == "nvarchar") return fmt::format("{}({})", t, length(max_length / 2));
    if (t == "time" || t == "datetime2" || t == "datetimeoffset")
        return fmt::format("{}({})", t, scale);
    if (t == "decimal" || t == "numeric") return fmt::format("{}({},{})", t, precision, scale);
    if (t == "float") return precision == 53 ? t : fmt::format("float({})", precision);
    return t;
}

bool sqlserver_is_plain_type_text(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '(' || c == ')' ||
                        c == ',' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace velmo::db::sql
