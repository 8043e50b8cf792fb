/*
 * One-letter shorthands build cells of a given kind, and a row is a plain vector of them, so tests
 * can write result tables inline as nested braces.
 */
#pragma once

#include <string>
#include <vector>

#include "ui/content/chart_model/chart_spec.h"

namespace velmo::ui::content::chart_model::test {

using Row = std::vector<CellValue>;

inline CellValue I(std::int64_t v) {
    return CellValue::from_int(v);
}
inline CellValue F(double v) {
    return CellValue::from_float(v);
}
inline CellValue T(std::string_view v) {
    return CellValue::from_text(v);
}
inline CellValue D(std::string_view v) {
    return CellValue::from_date_time(v);
}
inline CellValue N() {
    return CellValue::null();
}

}  // namespace velmo::ui::content::chart_model::test
