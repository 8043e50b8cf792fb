#include "ui/content/grid/column_widths.h"

#include <algorithm>

#include "transfer/display.h"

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

float value_width(const CellValue& value, bool json_column, bool tag_column) {
    switch (value.kind()) {
        case CellKind::Null:
            return kNullWidth;
        case CellKind::Int:
        case CellKind::UInt:
        case CellKind::Float:
            return text_width(transfer::display::value_text(value));
        case CellKind::Text:
            if (json_column) return json_text_width(value.payload());
            if (tag_column) return tag_list_width(value.payload());
            return text_width(transfer::display::truncate_chars(value.payload(), 100).first);
        case CellKind::Bytes:
            return text_width(transfer::display::hex_preview(value.payload(), 64));
        case CellKind::DateTime:
            return text_width(transfer::display::datetime_one_line(value.payload()));
        case CellKind::Bson:
            return json_text_width(value.payload());
    }
    return 0;
}

float clamp_width(float content) {
    return std::clamp(content + kPadding, kMinAutoWidth, kMaxAutoWidth);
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
    return inputs;
}

float auto_column_width(const WidthInputs& inputs, std::size_t column) {
    if (column >= inputs.columns.size()) return kDefaultColumnWidth;
    float widest = text_width(inputs.columns[column]);
    if (column < inputs.primary_key.size() && inputs.primary_key[column]) widest += kPrimaryKeyIcon;
    const bool json_column =
        column < inputs.types.size() && transfer::display::column_type_kind(inputs.types[column]) ==
                                            transfer::display::TypeKind::Json;
    const auto kind = inputs.column_kinds.find(column);
    const bool tag_column = kind != inputs.column_kinds.end() && kind->second == 2;
    if (inputs.result && column < inputs.result->column_count()) {
        const std::size_t rows = inputs.result->row_count();
        for (std::size_t row = 0; row < rows; ++row) {
            widest = std::max(
                widest, value_width(inputs.result->cell(row, column), json_column, tag_column));
            if (widest + kPadding >= kMaxAutoWidth) break;  // cannot grow past the clamp
        }
    }
    return clamp_width(widest);
}

std::vector<float> compute_column_widths(const WidthInputs& inputs) {
    std::vector<float> widths(inputs.columns.size(), kDefaultColumnWidth);
    for (std::size_t c = 0; c < inputs.columns.size(); ++c) {
        const auto kept = inputs.kept_widths.find(inputs.columns[c]);
        widths[c] = kept != inputs.kept_widths.end() ? kept->second : auto_column_width(inputs, c);
    }
    return widths;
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
        widths[c] = clamp_width(header);
    }
    return widths;
}

}  // namespace velmo::ui::content::grid
