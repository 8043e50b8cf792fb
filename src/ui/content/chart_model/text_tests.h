#pragma once

// Small text tests the chart's column analysis is built on.

#include <optional>
#include <string>
#include <string_view>

#include "transfer/display.h"

namespace velmo::ui::content::chart_model {

std::string_view trim_blanks(std::string_view text);
// The whole trimmed text as a decimal floating-point number (infinities and NaN included).
std::optional<double> parse_decimal(std::string_view text);

// "id", or longer than two characters ending in "_id", in any ASCII case.
bool is_id_column(std::string_view name);
// date, datetime, datetime2, timestamp, timestamptz, smalldatetime as the type's first word.
bool is_temporal_type(std::string_view type);
// YYYY-M-D, YYYY-M, or the same with "/".
bool is_date_text(std::string_view text);
// A date text, optionally followed by "T" or a blank and H:MM[:SS[.fraction]]; no zone.
bool is_datetime_text(std::string_view text);
// A YYYY-MM-DD date and time with its zone ("Z", or an offset of hours with minutes and seconds,
// after a blank or not) as the same instant in UTC, written so that byte order is time order:
// "YYYY-MM-DD HH:MM:SS.fffffffff". None for any other text.
std::optional<std::string> utc_instant_text(std::string_view text);

}  // namespace velmo::ui::content::chart_model
