#pragma once

// Staged row edits as ClickHouse statements. ClickHouse itself stores NULL in a non-Nullable
// column as the type's default, wraps 300 into a UInt8 and rolls 2024-02-30 over to March, all
// without an error, so each value is checked against its column's type first.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/statements.h"
#include "db/driver/db_error.h"
#include "db/driver/row_edit.h"

namespace velmo::db::clickhouse {

struct SystemColumn;

// The last day a Date holds: 2149-06-06, or 2105-12-31 on servers before 21.9 (and where the
// version cannot be read), which store the days after it as 0000-00-00 too.
inline constexpr std::string_view kLastDateDay = "2149-06-06";
inline constexpr std::string_view kOldLastDateDay = "2105-12-31";
std::string_view last_date_day(std::string_view server_version);

// A DateTime near an end of its range in a zone other than UTC, which only the server can place:
// its type without wrappers and its text as the server writes it ("YYYY-MM-DD hh:mm:ss").
struct NearEndTime {
    std::string type;
    std::string text;
    auto operator<=>(const NearEndTime&) const = default;
};

// What the server said of near-end times: held as written, or stored as another value.
struct NearEndAnswers {
    std::set<NearEndTime> held;
    std::set<NearEndTime> changed;
};

// The calendar of the connected server.
struct DateLimits {
    std::string_view last_day = kLastDateDay;  // as last_date_day
    bool zone_is_utc = false;  // a DateTime without a zone of its own is shown in UTC
    const NearEndAnswers* answers = nullptr;
};

// Adds to `out` the near-end times a value of the type is or holds as composite members; none
// when each is placed without the server.
void collect_near_end_times(std::string_view type, const driver::CellValue& value,
                            const DateLimits& limits, std::vector<NearEndTime>& out);

// The reason the value does not fit the type, or none when it fits (or the type is not checked).
std::optional<std::string> value_problem(std::string_view type, const driver::CellValue& value,
                                         const DateLimits& limits = {});

// Whether the type is one of the integers to 64 bits, Nullable and LowCardinality aside.
bool is_integer_type(std::string_view type);
// A whole number out of the range of such an integer type, or of a composite's such member, which
// the server stores wrapped around without an error (300 in an Int8 as 44); none for any other
// value.
std::optional<std::string> integer_range_problem(std::string_view type,
                                                 const driver::CellValue& value);

// A day a Date column cannot hold (before 1970-01-01 or after the last day) or a time a DateTime
// cannot (before the instant 0, or after 2106-02-07 06:28:15 UTC, on older servers after the last
// day's end), which the server stores as another value without an error; none for any other
// value or type. A time near an end in a zone other than UTC, whose offset is not known here, is
// refused unless the server's answers hold it.
std::optional<std::string> date_range_problem(std::string_view type, const driver::CellValue& value,
                                              const DateLimits& limits = {});

// What a table engine lets a row edit do.
struct EngineCapabilities {
    bool update = false;
    bool remove = false;
    bool insert = false;
};
EngineCapabilities engine_capabilities(std::string_view engine);

struct EditTarget {
    std::string engine = "MergeTree";
    bool legacy = false;  // a server before 20.1: mutations without SETTINGS, no DELETE FROM
    DateLimits dates = {};
    // The server knows input_format_defaults_for_omitted_fields (18.16 does not).
    bool omitted_fields_defaults = true;
};

// INSERT, ALTER TABLE ... UPDATE and DELETE statements, one per edit, the mutations waiting until
// they are done; the first edit the engine does not allow, the first key or computed column an
// update names and the first value that does not fit its column refuse the whole set.
std::expected<std::vector<Statement>, driver::DbError> row_edit_statements(
    std::string_view database, std::string_view table, const std::vector<SystemColumn>& columns,
    const std::vector<driver::RowEdit>& edits, const EditTarget& target = {});

// The count of the rows one staged change touches: "SELECT count() FROM <table> WHERE <row>" for
// an update or a deletion, none for an insert; `legacy` as for EditTarget.
std::expected<std::optional<Statement>, driver::DbError> change_count_statement(
    std::string_view database, std::string_view table, const std::vector<SystemColumn>& columns,
    const driver::RowEdit& edit, bool legacy = false);

}  // namespace velmo::db::clickhouse
