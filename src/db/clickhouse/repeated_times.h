#pragma once

// A DateTime is shown and written as its local time in the column's zone. In the hour repeated
// when daylight saving time ends such a text names two instants, so writing it could store the
// other one. The server tells which texts do: another instant within two hours shows the same
// text in the column's zone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"

namespace velmo::db::clickhouse {

// The local times of one type written into one column (its own values, or the members of its
// composite values), each text once.
struct WrittenTimes {
    std::string column;
    std::string type;    // the column's
    std::string member;  // the texts'
    std::vector<std::string> texts;
};

// DateTime or DateTime64, with or without a zone, Nullable and LowCardinality aside.
bool is_local_time_type(std::string_view type);

// True when every local time type in `type` (at any depth) shows its times in a zone that is UTC
// at every instant, a type without a zone of its own in the server's: no text of it names two
// instants.
bool local_times_only_in_utc(std::string_view type, bool server_zone_is_utc);

// Adds the local times of a value of the column written as `text` to the column's entries in
// `times` (made on first use), each once. False, with nothing added, when the text is not one
// value of the column's type.
bool add_written_time(std::vector<WrittenTimes>& times, std::string_view column,
                      std::string_view type, std::string_view text);

// The statement whose one cell is the first text that names two instants in the column's zone,
// or the empty text when none does. None for a type that is no local time.
std::optional<std::string> repeated_time_query(std::string_view type,
                                               const std::vector<std::string>& texts);

// The statement whose one cell is the first text that the server does not write back the same
// once read as a time of the DateTime type, or the empty text when it writes each back.
std::string changed_time_query(std::string_view type, const std::vector<std::string>& texts);

// The refusal of writing `text` into the column.
driver::DbError repeated_time_refusal(std::string_view column, std::string_view type,
                                      std::string_view text);

}  // namespace velmo::db::clickhouse
