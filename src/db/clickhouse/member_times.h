#pragma once

// An Array, Tuple, Map or Nested value holds its DateTime members as quoted local texts, each
// read in its member type's zone, so each may name two instants just as a column's own value;
// its Date members, like a column's, hold only the days of the server's range, and its whole
// numbers only those of their type's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::clickhouse {

// One local time inside a value, with the type it is read as.
struct MemberTime {
    std::string type;
    std::string text;
};

// A local time type (see is_local_time_type), or a composite with one at any depth.
bool holds_local_times(std::string_view type);

// The local times a value of `type` written as `text` holds: the text itself for a local time
// type, each quoted member time of a composite, walked along its type as the server writes it.
// None when the text is not one such value.
std::optional<std::vector<MemberTime>> local_times_in(std::string_view type, std::string_view text);

// A Date, or a composite with one at any depth, and the Date members of a value as above.
bool holds_dates(std::string_view type);
std::optional<std::vector<MemberTime>> dates_in(std::string_view type, std::string_view text);

// An integer type, or a composite with one at any depth, and the whole-number members of a value
// as above (each as it is written, its sign included).
bool holds_integers(std::string_view type);
std::optional<std::vector<MemberTime>> integers_in(std::string_view type, std::string_view text);

}  // namespace velmo::db::clickhouse
