#pragma once

#include <cstdint>
#include <string>

namespace velmo::db::redis {

// Unix milliseconds as "YYYY-MM-DD HH:MM:SS.mmm" in the proleptic Gregorian calendar, with no
// time-zone conversion (callers add their offset first). Every signed 64-bit value gives a date;
// years before 0 carry a minus sign inside the four-character width ("-001").
std::string format_epoch_millis(std::int64_t ms);

}  // namespace velmo::db::redis
