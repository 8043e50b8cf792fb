#include "ui/content/chart_model/points.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "lib/i18n.h"
#include "lib/utf8.h"
#include "ui/content/chart_model/axis_scale.h"
#include "ui/content/chart_model/text_tests.h"

namespace velmo::ui::content::chart_model {

using db::driver::CellKind;

std::optional<double> cell_number(const CellValue& cell) {
    double value = 0;
    switch (cell.kind()) {
        case CellKind::Int:
            value = static_cast<double>(cell.as_int());
            break;
        case CellKind::UInt:
            value = static_cast<double>(cell.as_uint());
            break;
        case CellKind::Float:
            value = cell.as_float();
            break;
        case CellKind::Text: {
            const auto parsed = parse_decimal(cell.payload());
            if (!parsed) return std::nullopt;
            value = *parsed;
            break;
        }
        default:
            return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

// "1e300", "1.5e-7" of a value in scientific form ("1.0e+300", "1.5e-07"): the mantissa without a
// trailing ".0", the exponent without its sign when positive and without leading zeros.
std::string power_form(std::string_view scientific) {
    const std::size_t e = scientific.find('e');
    std::string mantissa(scientific.substr(0, e));
    if (mantissa.ends_with(".0")) mantissa.resize(mantissa.size() - 2);
    int exponent = 0;
    const std::string_view digits = scientific.substr(e + 1);
    std::from_chars(digits.data() + (digits.starts_with('+') ? 1 : 0),
                    digits.data() + digits.size(), exponent);
    return mantissa + "e" + std::to_string(exponent);
}

// Whether a value of this magnitude is written as a power of ten.
bool written_as_power(double magnitude, const UnitList& units) {
    // Decimals past a millionth outgrow a label as digits past a million of the largest unit do.
    return (magnitude > 0 && magnitude < 1e-6) || format_number(magnitude, units).contains('e');
}

// A float's shortest digits; where the axis would write powers of ten, in them too.
std::string float_label(double value) {
    // Only its thresholds decide, never its texts.
    static const UnitList units = unit_suffix(false);
    if (std::isfinite(value) && written_as_power(std::fabs(value), units)) {
        char buffer[64];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        return power_form({buffer, end});
    }
    return lib::i18n::Arg("", value).value;
}

}  // namespace

std::string value_label(const CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return {};
        case CellKind::Int:
            return fmt::format("{}", cell.as_int());
        case CellKind::UInt:
            return fmt::format("{}", cell.as_uint());
        case CellKind::Float:
            return float_label(cell.as_float());
        case CellKind::Bytes:
            return fmt::format("<{} bytes>", cell.payload().size());
        default:
            return std::string(cell.payload());
    }
}

std::optional<ChartItem> row_point(const ChartChoice& chart, std::span<const CellValue> row) {
    if (!chart.x || *chart.x >= row.size() || row[*chart.x].is_null()) return std::nullopt;
    ChartItem item;
    item.values.reserve(chart.y.size());
    for (const std::size_t column : chart.y) {
        if (column >= row.size()) return std::nullopt;
        const auto number = cell_number(row[column]);
        if (!number) return std::nullopt;
        item.values.push_back(*number);
    }
    item.label = value_label(row[*chart.x]);
    return item;
}

std::vector<ChartItem> column_numbers(const ChartChoice& chart, const RowSource& rows) {
    std::vector<ChartItem> items;
    if (chart.kind == ChartKind::Metric) {
        if (rows.row_count() == 0 || chart.y.empty()) return items;
        const auto row = rows.row(0);
        if (chart.y.front() >= row.size()) return items;
        if (const auto number = cell_number(row[chart.y.front()]))
            items.push_back({std::string(), {*number}});
        return items;
    }
    if (!chart.x) return items;
    const std::size_t count = rows.row_count();
    items.reserve(count);
    rows.visit_rows(0, count, [&](std::span<const CellValue> row) {
        if (auto item = row_point(chart, row)) items.push_back(std::move(*item));
        return true;
    });
    if (chart.kind == ChartKind::Line) sort_items(items);
    return items;
}

namespace {

// A label read once: its number where it reads as one, kept in the IEEE total order; a time
// with its zone as the instant in UTC, since across a change of offset (summer time ending) its
// own text is no longer in time order.
struct LabelKey {
    bool is_text;
    std::int64_t number_key;
    std::optional<std::string> instant;
};

std::int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::int64_t>(value);
    // Negative numbers have their magnitude bits flipped so that the signed integers order like
    // the floats, -0 before +0, NaNs at the ends.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

LabelKey label_key(std::string_view label) {
    if (const auto number = parse_decimal(label)) return {false, total_order_key(*number), {}};
    return {true, 0, utc_instant_text(label)};
}

std::strong_ordering compare_keyed(std::string_view a, const LabelKey& ka, std::string_view b,
                                   const LabelKey& kb) {
    if (!ka.is_text && !kb.is_text) return ka.number_key <=> kb.number_key;
    const std::string_view ta = ka.instant ? std::string_view(*ka.instant) : a;
    const std::string_view tb = kb.instant ? std::string_view(*kb.instant) : b;
    return ta.compare(tb) <=> 0;
}

}  // namespace

std::strong_ordering compare_labels(std::string_view a, std::string_view b) {
    return compare_keyed(a, label_key(a), b, label_key(b));
}

void sort_items(std::vector<ChartItem>& items) {
    // Keys once per item: parsing inside the comparison would parse each label log n times.
    struct Keyed {
        LabelKey key;
        std::size_t index;
    };
    std::vector<Keyed> keyed(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keyed[i] = {label_key(items[i].label), i};
    const auto less = [&](const Keyed& l, const Keyed& r) {
        return compare_keyed(items[l.index].label, l.key, items[r.index].label, r.key) < 0;
    };
    // Results ordered by their X (ORDER BY) need no sort at all.
    if (std::is_sorted(keyed.begin(), keyed.end(), less)) return;
    // Numbers against numbers and texts against bytes is no order over every mix (2 < 10 < 1x <
    // 2), so a sort over the comparison alone may not finish. Each kind is sorted on its own and
    // the two merged: every point is kept, and a mix that has an order gets it.
    const auto texts = std::stable_partition(keyed.begin(), keyed.end(),
                                             [](const Keyed& k) { return !k.key.is_text; });
    std::stable_sort(keyed.begin(), texts, less);
    std::stable_sort(texts, keyed.end(), less);
    std::vector<ChartItem> sorted;
    sorted.reserve(items.size());
    auto number = keyed.begin();
    auto text = texts;
    while (number != texts || text != keyed.end()) {
        // A number and a text never compare equal: the text goes first only when it is less.
        const bool take_text = number == texts || (text != keyed.end() && less(*text, *number));
        sorted.push_back(std::move(items[(take_text ? text++ : number++)->index]));
    }
    items = std::move(sorted);
}

std::pair<std::string, std::string> metric_texts(const ChartChoice& chart,
                                                 std::span<const std::string> column_names,
                                                 const RowSource& rows) {
    std::string value;
    if (rows.row_count() > 0 && !chart.y.empty()) {
        const auto row = rows.row(0);
        if (chart.y.front() < row.size()) value = value_label(row[chart.y.front()]);
    }
    std::string caption;
    if (!chart.y.empty()) caption = column_name(column_names, chart.y.front());
    return {std::move(value), std::move(caption)};
}

std::string column_name(std::span<const std::string> column_names,
                        std::optional<std::size_t> index) {
    if (!index || *index >= column_names.size()) return {};
    return column_names[*index];
}

namespace {

std::string joined_y_names(const ChartChoice& chart, std::span<const std::string> column_names,
                           std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < chart.y.size(); ++i) {
        if (i > 0) out += separator;
        out += column_name(column_names, chart.y[i]);
    }
    return out;
}

}  // namespace

std::string join_values(const ChartChoice& chart, std::span<const std::string> column_names) {
    std::string ys = joined_y_names(chart, column_names, ", ");
    if (!chart.x) return ys;
    return column_name(column_names, chart.x) + " \u00d7 " + ys;
}

UnitList unit_suffix(bool zh_cn) {
    using lib::i18n::t;
    if (zh_cn)
        return {{1e8, t("query.query_tab.chart_unit_large")},
                {1e4, t("query.query_tab.chart_unit_mid")}};
    return {{1e9, t("query.query_tab.chart_unit_large")},
            {1e6, t("query.query_tab.chart_unit_mid")},
            {1e3, t("query.query_tab.chart_unit_small")}};
}

namespace {

// Writes `value` with `decimals` decimals, then drops trailing zeros and a trailing point.
std::string trimmed_fixed(double value, int decimals) {
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// "1.8e308": one decimal at most.
std::string power_of_ten(double value) {
    return power_form(fmt::format("{:.1e}", value));
}

double round_one_decimal(double value) {
    return std::round(value * 10.0) / 10.0;  // std::round takes halves away from zero
}

}  // namespace

std::string format_number(double value, const UnitList& units, int decimals) {
    const std::string sign = value < 0 ? "-" : "";
    const double a = std::fabs(value);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (a < units[i].threshold) continue;
        std::size_t unit = i;
        double r = round_one_decimal(a / units[unit].threshold);
        if (r >= 1000 && unit > 0) {
            --unit;
            r = round_one_decimal(a / units[unit].threshold);
        }
        // Past a million of the largest unit the digits would outgrow any axis: a power of ten.
        if (unit == 0 && r >= 1e6) return sign + power_of_ten(a);
        std::string number = trimmed_fixed(r, 1);
        if (number == "0") return number + units[unit].suffix;
        return sign + number + units[unit].suffix;
    }
    std::string number = trimmed_fixed(a, decimals);
    if (number == "0") return number;
    return sign + number;
}

int step_decimals(double step) {
    // A nice step is 1, 2, 2.5 or 5 times a power of ten: a few more decimals than its exponent.
    int decimals = 2;
    if (!(step > 0) || !std::isfinite(step)) return decimals;
    for (double scaled = step * 100; decimals < 330; scaled *= 10, ++decimals)
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) break;
    return decimals;
}

std::vector<std::string> tick_texts(const AxisScale& scale, const UnitList& units) {
    const int decimals = step_decimals(scale.tick(1) - scale.tick(0));
    double largest = 0;
    for (int i = 0; i <= scale.ticks; ++i) largest = std::max(largest, std::fabs(scale.tick(i)));
    // One notation on the whole axis, so that its labels read as one scale.
    const bool powers = decimals > 6 || written_as_power(largest, units);
    std::vector<std::string> texts;
    for (int i = 0; i <= scale.ticks; ++i) {
        const double value = scale.tick(i);
        if (value == 0) {
            texts.emplace_back("0");
        } else {
            texts.push_back(powers ? power_of_ten(value) : format_number(value, units, decimals));
        }
    }
    return texts;
}

std::string safe_file_stem(std::string_view text) {
    static constexpr std::string_view kForbidden = "\"*/:<>?\\|";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Invalid bytes are copied one at a time; they are no character to replace.
        const auto ch = lib::utf8_character_at(text.substr(i));
        const std::size_t length = ch ? ch->length : 1;
        const char32_t c = ch ? ch->code_point : 0x80000;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) ||
            (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos))
            out += '-';
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string export_file_stem(const ChartChoice& chart, std::span<const std::string> column_names) {
    const std::string ys = joined_y_names(chart, column_names, ",");
    const std::string stem =
        chart.x ? "chart-" + column_name(column_names, chart.x) + "-" + ys : "chart-" + ys;
    return safe_file_stem(stem);
}

}  // namespace velmo::ui::content::chart_model
