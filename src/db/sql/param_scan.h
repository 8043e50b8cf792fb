#pragma once

// Parameter markers written by the user into a statement, found with the statement lexer so
// that markers inside strings, quoted names and comments are never seen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::db::sql_params {

enum class ParamKind : std::uint8_t { Named = 0, Positional = 1, Numbered = 2 };

struct SqlParam {
    std::string name;
    std::optional<std::string> clickhouse_type;
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    ParamKind kind = ParamKind::Named;

    friend bool operator==(const SqlParam&, const SqlParam&) = default;
};

std::vector<SqlParam> find_params(std::uint8_t dialect, std::string_view sql);

// (name, clickhouse_type) per distinct name in order of first appearance.
std::vector<std::pair<std::string, std::optional<std::string>>> distinct_params(
    const std::vector<SqlParam>& params);

}  // namespace velmo::db::sql_params
