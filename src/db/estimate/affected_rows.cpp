/*
 * Builds the counting query, runs it on a read-only session and reads the first cell as the count.
 * Each failure on the way gives an empty result, so the caller learns that there is no estimate
 * but not why.
 */
#include "db/estimate/affected_rows.h"

#include "db/estimate/count_query.h"

namespace velmo::db::estimate {

std::optional<std::uint64_t> estimate_affected_rows(const driver::Driver& driver,
                                                    std::uint8_t dialect,
                                                    std::string_view statement) {
    const auto query = count_query(dialect, statement);
    // Leaves before a session is opened when the statement cannot be counted.
    if (!query) return std::nullopt;
    driver::SessionOptions options;
    options.read_only = true;
    auto session = driver.open_session(options);
    if (!session) return std::nullopt;
    auto result = (*session)->execute(*query, {});
    if (!result) return std::nullopt;
    const driver::CellValue* cell = result->first_cell();
    if (!cell) return std::nullopt;
    switch (cell->kind()) {
        case driver::CellKind::Int:
            // A negative count would wrap in the cast: -1 would become 18446744073709551615.
            if (cell->as_int() < 0) return std::nullopt;
            return static_cast<std::uint64_t>(cell->as_int());
        case driver::CellKind::UInt:
            return cell->as_uint();
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::db::estimate
