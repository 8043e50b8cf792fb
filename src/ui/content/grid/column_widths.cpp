#include "ui/content/grid/column_widths.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <span>
#include <type_traits>

#include "lib/in_parts.h"
#include "transfer/display.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::content::grid {

namespace {

using db::driver::CellKind;

constexpr float kPrimaryKeyIcon = 18.0f;
constexpr float kNullWidth = 32.0f;
constexpr float kPadding = 40.0f;

float json_text_width(std::string_view text) {
    return text_width(transfer::display::collapsed_preview(text, 100).first);
}

float tag_list_width(std::string_view text) {
    float width = 0;
    int pieces = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t next = text.find(", ", at);
        const std::string_view piece =
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (!piece.empty()) {
            width += text_width(piece) + 12.0f + (piece == "PK" ? 14.0f : 0.0f);
            ++pieces;
        }
        if (next == std::string_view::npos) break;
        at = next + 2;
    }
    return pieces > 1 ? width + 4.0f * static_cast<float>(pieces - 1) : width;
}

// The characters a plain text shows at most; past them it shows "...".
constexpr std::size_t kShownChars = 100;

// The width of the text a plain text value shows. A value whose first characters are ASCII is
// counted where it lies, 8 px each as `text_width` counts them, without the copy it shows.
float plain_text_width(std::string_view text) {
    const std::string_view shown = text.substr(0, kShownChars);
    if (std::ranges::all_of(shown, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return 8.0f * static_cast<float>(shown.size()) +
               (text.size() > kShownChars ? text_width("...") : 0.0f);
    return text_width(transfer::display::truncate_chars(text, kShownChars).first);
}

// The width of a date-time as shown on one line: its date, a blank and its time. One with no
// fraction of a second shows as it is stored, its first 'T' or blank as a blank.
float datetime_width(std::string_view text) {
    const auto cut = std::ranges::find_if(text, [](char c) { return c == 'T' || c == ' '; });
    if (cut == text.end()) return text_width(text);
    const std::string_view date(text.begin(), cut);
    const std::string_view time(cut + 1, text.end());
    if (time.find('.') == std::string_view::npos)
        return text_width(date) + (time.empty() ? 0.0f : text_width(" ") + text_width(time));
    const transfer::display::DateTimeHalves halves = transfer::display::split_datetime(text);
    return text_width(halves.date) +
           (halves.time.empty() ? 0.0f : text_width(" ") + text_width(halves.time));
}

// A number's text is ASCII: 8 px a character, counted without writing it.
float number_width(const CellValue& value) {
    std::size_t size = 0;
    if (value.kind() == CellKind::Int) {
        size = transfer::display::integer_text_size(value.as_int());
    } else if (value.kind() == CellKind::UInt) {
        size = transfer::display::integer_text_size(value.as_uint());
    } else {
        size = transfer::display::float_text_size(value.as_float());
    }
    return 8.0f * static_cast<float>(size);
}

// The width of a value of a payload kind.
float payload_width(CellKind kind, std::string_view payload, bool json_column, bool tag_column) {
    switch (kind) {
        case CellKind::Text:
            if (json_column) return json_text_width(payload);
            if (tag_column) return tag_list_width(payload);
            return plain_text_width(payload);
        case CellKind::Bytes:
            return text_width(transfer::display::hex_preview(payload, 64));
        case CellKind::DateTime:
            return datetime_width(payload);
        case CellKind::Bson:
            return json_text_width(payload);
        default:
            return 0;
    }
}

float value_width(const CellValue& value, bool json_column, bool tag_column) {
    switch (value.kind()) {
        case CellKind::Null:
            return kNullWidth;
        case CellKind::Int:
        case CellKind::UInt:
        case CellKind::Float:
            return number_width(value);
        default:
            return payload_width(value.kind(), value.payload(), json_column, tag_column);
    }
}

float clamp_width(float content, float scale) {
    return std::clamp((content + kPadding) * scale, kMinAutoWidth * scale, kMaxAutoWidth * scale);
}

}  // namespace

float text_width(std::string_view text) {
    float width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            width += 8.0f;
            ++at;
            continue;
        }
        width += 14.0f;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return width;
}

WidthInputs WidthInputs::from(const GridState& state) {
    WidthInputs inputs;
    inputs.result = state.result();
    inputs.columns = state.columns();
    inputs.types.reserve(inputs.columns.size());
    for (std::size_t c = 0; c < inputs.columns.size(); ++c) {
        inputs.types.push_back(state.column_type(c));
        inputs.primary_key.push_back(state.is_primary_key(inputs.columns[c]));
    }
    inputs.column_kinds = state.column_kinds;
    inputs.kept_widths = state.kept_widths;
    inputs.scale = static_cast<float>(kit::text_scale());
    return inputs;
}

namespace {

// A column being measured: its widest content so far, the header's to start with.
struct Measure {
    std::size_t column = 0;
    float widest = 0;
    bool json = false;
    bool tag = false;
};

Measure start_measure(const WidthInputs& inputs, std::size_t column) {
    Measure measure{column, text_width(inputs.columns[column])};
    if (column < inputs.primary_key.size() && inputs.primary_key[column])
        measure.widest += kPrimaryKeyIcon;
    measure.json =
        column < inputs.types.size() && transfer::display::column_type_kind(inputs.types[column]) ==
                                            transfer::display::TypeKind::Json;
    const auto kind = inputs.column_kinds.find(column);
    measure.tag = kind != inputs.column_kinds.end() && kind->second == 2;
    return measure;
}

bool at_clamp(const Measure& measure) {
    return measure.widest + kPadding >= kMaxAutoWidth;  // cannot grow past the clamp
}

// Takes in the values of `count` rows of a column as they lie, each written, measured and let go
// of, or counted: the widest of them, stopping at the clamp.
void measure_typed(const db::driver::TypedColumn& column, std::size_t count, Measure& measure) {
    using Layout = db::driver::TypedColumn::Layout;
    const auto widen = [&](auto&& width) {
        for (std::size_t r = 0; r < count; ++r) {
            const float value = column.is_null(r) ? kNullWidth : width(r);
            if (value > measure.widest) {
                measure.widest = value;
                if (at_clamp(measure)) return;
            }
        }
    };
    // The least and the greatest of the values not null, whether there is any, and whether
    // some value is null: in one pass the compiler runs several values at a time where none is.
    const auto span = [&]<typename T>() {
        struct {
            T least = std::numeric_limits<T>::max();
            T greatest = std::numeric_limits<T>::min();
            bool any = false;
            bool null = false;
        } found;
        const T* values = static_cast<const T*>(column.data) + column.first;
        if (column.validity == nullptr) {
            for (std::size_t r = 0; r < count; ++r) {
                found.least = std::min(found.least, values[r]);
                found.greatest = std::max(found.greatest, values[r]);
            }
            found.any = count != 0;
            return found;
        }
        for (std::size_t r = 0; r < count; ++r) {
            if (column.is_null(r)) {
                found.null = true;
                continue;
            }
            found.least = std::min(found.least, values[r]);
            found.greatest = std::max(found.greatest, values[r]);
            found.any = true;
        }
        return found;
    };
    // An integer's text grows with its distance from zero, a minus sign's width more below it:
    // the widest is that of the least or of the greatest.
    const auto integers = [&]<typename T>() {
        if (count == 0) return;
        const auto found = span.template operator()<T>();
        const auto size = [](T value) {
            if constexpr (std::is_signed_v<T>) {
                return transfer::display::integer_text_size(static_cast<std::int64_t>(value));
            } else {
                return transfer::display::integer_text_size(static_cast<std::uint64_t>(value));
            }
        };
        float widest = found.null ? kNullWidth : 0.0f;
        if (found.any)
            widest = std::max({widest, 8.0f * static_cast<float>(size(found.least)),
                               8.0f * static_cast<float>(size(found.greatest))});
        measure.widest = std::max(measure.widest, widest);
    };
    const auto written_width = [&](std::size_t r) {
        char text[db::driver::TypedColumn::kWrittenRoom];
        const std::size_t size = column.write(column, r, text);
        return payload_width(column.kind, std::string_view(text, size), measure.json, measure.tag);
    };
    // Values all within the column's span of texts alike are as wide as any one of them.
    const auto written_alike = [&] {
        if (column.same_from > column.same_to || count == 0) return false;
        const auto found = span.template operator()<std::int32_t>();
        if (found.any && (found.least < column.same_from || found.greatest > column.same_to))
            return false;
        float widest = found.null ? kNullWidth : 0.0f;
        if (found.any) {
            const std::int32_t* values = static_cast<const std::int32_t*>(column.data);
            const auto at = static_cast<std::size_t>(
                std::find(values + column.first, values + column.first + count, found.least) -
                values - column.first);
            widest = std::max(widest, written_width(at));
        }
        measure.widest = std::max(measure.widest, widest);
        return true;
    };
    switch (column.layout) {
        case Layout::Int8:
            return integers.operator()<std::int8_t>();
        case Layout::Int16:
            return integers.operator()<std::int16_t>();
        case Layout::Int32:
            return integers.operator()<std::int32_t>();
        case Layout::Int64:
            return integers.operator()<std::int64_t>();
        case Layout::UInt8:
            return integers.operator()<std::uint8_t>();
        case Layout::UInt16:
            return integers.operator()<std::uint16_t>();
        case Layout::UInt32:
            return integers.operator()<std::uint32_t>();
        case Layout::UInt64:
            return integers.operator()<std::uint64_t>();
        case Layout::Double:
            return widen([&](std::size_t r) {
                const double value = column.value<double>(r);
                // One that cannot be wider than the widest so far is not counted.
                if (8.0f * static_cast<float>(transfer::display::float_text_size_bound(value)) <=
                    measure.widest)
                    return 0.0f;
                return 8.0f * static_cast<float>(transfer::display::float_text_size(value));
            });
        case Layout::StringView:
            return widen([&](std::size_t r) {
                return payload_width(column.kind, column.text(r), measure.json, measure.tag);
            });
        case Layout::Written:
            if (written_alike()) return;
            return widen(written_width);
    }
}

// Takes in the values of rows [first, end) of the columns of `measures`, in one pass over the
// rows: each column stops at the clamp, the pass once all have. The result's lazy rows stay
// unfilled, those whose columns lie as the engine gave them read there, column by column, the
// others decoded on at most `threads` threads.
void measure_rows(const ResultSet& result, std::size_t first, std::size_t end,
                  std::span<Measure> measures, std::size_t threads) {
    const std::size_t width = result.column_count();
    std::vector<Measure*> open;
    for (Measure& measure : measures)
        if (measure.column < width && !at_clamp(measure)) open.push_back(&measure);
    if (open.empty()) return;
    const auto visit_cells = [&](std::size_t, std::span<const CellValue> cells) {
        for (std::size_t at = 0; at < cells.size() && !open.empty(); at += width) {
            const CellValue* row = cells.data() + at;
            for (std::size_t i = 0; i < open.size();) {
                Measure& measure = *open[i];
                measure.widest = std::max(
                    measure.widest, value_width(row[measure.column], measure.json, measure.tag));
                if (at_clamp(measure)) {
                    open[i] = open.back();
                    open.pop_back();
                } else {
                    ++i;
                }
            }
        }
        return !open.empty();
    };
    const auto visit_columns = [&](std::size_t, std::size_t count,
                                   std::span<const db::driver::TypedColumn> columns) {
        for (std::size_t i = 0; i < open.size();) {
            Measure& measure = *open[i];
            measure_typed(columns[measure.column], count, measure);
            if (at_clamp(measure)) {
                open[i] = open.back();
                open.pop_back();
            } else {
                ++i;
            }
        }
        return !open.empty();
    };
    result.visit_rows(first, end, visit_cells, visit_columns, threads);
}

// A result of more rows than this is measured in slices of at least as many, each on a thread of
// its own, and each column takes the widest of its slices: the same widths, sooner. A slice's
// visit decodes its lazy rows ahead on a second thread (and holds two ranges' copies), so there
// are half as many slices as decoding threads, and the slices share those threads for their
// copies; where it reads the columns as they lie, it decodes nothing and takes that second
// thread's place.
constexpr std::size_t kRowsPerSlice = 1 << 16;

std::size_t slice_count(const ResultSet& result) {
    const std::size_t threads = db::driver::decode_worker_count();
    const std::size_t most = result.unfilled_rows_visit_columns() ? threads : threads / 2;
    return std::clamp<std::size_t>(result.row_count() / kRowsPerSlice, 1,
                                   std::max<std::size_t>(most, 1));
}

// Takes in every row's values of the columns of `measures`.
void measure_values(const WidthInputs& inputs, std::span<Measure> measures) {
    if (!inputs.result) return;
    const ResultSet& result = *inputs.result;
    const std::size_t rows = result.row_count();
    const std::size_t slices = slice_count(result);
    const std::size_t slice_threads =
        std::max<std::size_t>(db::driver::decode_worker_count() / slices, 1);
    if (slices == 1) return measure_rows(result, 0, rows, measures, slice_threads);
    std::vector<std::vector<Measure>> of_slice(
        slices - 1, std::vector<Measure>(measures.begin(), measures.end()));
    const auto slice_first = [&](std::size_t slice) { return rows / slices * slice; };
    // A slice's failure (out of memory decoding its rows) is raised here once every slice has
    // ended.
    std::vector<std::exception_ptr> failed(slices - 1);
    lib::run_in_parts(slices, [&](std::size_t s) {
        const std::size_t end = s + 1 == slices ? rows : slice_first(s + 1);
        if (s == 0) return measure_rows(result, 0, end, measures, slice_threads);
        try {
            measure_rows(result, slice_first(s), end, of_slice[s - 1], slice_threads);
        } catch (...) {
            failed[s - 1] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failed)
        if (failure) std::rethrow_exception(failure);
    for (const std::vector<Measure>& slice : of_slice)
        for (std::size_t m = 0; m < measures.size(); ++m)
            measures[m].widest = std::max(measures[m].widest, slice[m].widest);
}

}  // namespace

float auto_column_width(const WidthInputs& inputs, std::size_t column) {
    if (column >= inputs.columns.size()) return kDefaultColumnWidth;
    Measure measure = start_measure(inputs, column);
    measure_values(inputs, std::span(&measure, 1));
    return clamp_width(measure.widest, inputs.scale);
}

std::vector<float> compute_column_widths(const WidthInputs& inputs) {
    std::vector<float> widths(inputs.columns.size(), kDefaultColumnWidth);
    std::vector<Measure> measures;
    for (std::size_t c = 0; c < inputs.columns.size(); ++c) {
        const auto kept = inputs.kept_widths.find(inputs.columns[c]);
        if (kept != inputs.kept_widths.end()) {
            widths[c] = kept->second;
        } else {
            measures.push_back(start_measure(inputs, c));
        }
    }
    measure_values(inputs, measures);
    for (const Measure& measure : measures)
        widths[measure.column] = clamp_width(measure.widest, inputs.scale);
    return widths;
}

void rescale_widths(GridState& state, float ratio) {
    for (std::size_t c = 0; c < state.column_widths.size() && c < state.column_count(); ++c)
        if (!state.kept_widths.contains(state.columns()[c])) state.column_widths[c] *= ratio;
}

std::vector<float> header_column_widths(const WidthInputs& inputs) {
    std::vector<float> widths(inputs.columns.size(), kDefaultColumnWidth);
    for (std::size_t c = 0; c < inputs.columns.size(); ++c) {
        const auto kept = inputs.kept_widths.find(inputs.columns[c]);
        if (kept != inputs.kept_widths.end()) {
            widths[c] = kept->second;
            continue;
        }
        float header = text_width(inputs.columns[c]);
        if (c < inputs.primary_key.size() && inputs.primary_key[c]) header += kPrimaryKeyIcon;
        widths[c] = clamp_width(header, inputs.scale);
    }
    return widths;
}

}  // namespace velmo::ui::content::grid
