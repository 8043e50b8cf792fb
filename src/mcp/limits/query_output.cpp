#include "mcp/limits/query_output.h"

#include <fmt/format.h>

#include <cmath>

namespace velmo::mcp::limits {
namespace {
constexpr std::size_t kWarnings = 20;
constexpr std::size_t kWarningBytes = 500;
constexpr std::uint64_t kLargestExactDouble = 9'007'199'254'740'992ULL;
constexpr std::size_t kPreviewBytes = 32;
}  // namespace

std::string bytes_preview(std::string_view bytes) {
    std::string out = fmt::format("<{} bytes> 0x", bytes.size());
    const auto shown = std::min(bytes.size(), kPreviewBytes);
    for (std::size_t i = 0; i < shown; ++i)
        out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[i]));
    if (bytes.size() > kPreviewBytes) out += "…";
    return out;
}

std::string shorten_text(std::string_view text, std::size_t cap, bool* shortened) {
    if (text.size() <= cap) return std::string(text);
    std::size_t cut = cap;
    std::size_t steps = 0;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && steps < cap) {
        --cut;
        ++steps;
    }
    if (shortened) *shortened = true;
    return fmt::format("{}… [truncated, {} bytes total]", text.substr(0, cut), text.size());
}

namespace {

// Writes a cell as append_cell_json does; `InString`: escaped again for its place inside the
// reply's text member. Gives how many bytes longer that is than the cell written once.
template <bool InString>
std::size_t append_cell(std::string& out, const db::driver::CellValue& cell,
                        const McpLimits& limits, bool* shortened) {
    const auto string = [&out](std::string_view text) -> std::size_t {
        if constexpr (InString) {
            const std::size_t start = out.size();
            const std::size_t once = append_json_string_in_string(out, text);
            return out.size() - start - once;
        } else {
            append_json_string(out, text);
            return 0;
        }
    };
    using db::driver::CellKind;
    switch (cell.kind()) {
        case CellKind::Null:
            out += "null";
            return 0;
        case CellKind::Int:
            append_json_integer(out, cell.as_int());
            return 0;
        case CellKind::UInt:
            if (cell.as_uint() > kLargestExactDouble)
                return string(fmt::format_int(cell.as_uint()).str());
            append_json_integer(out, cell.as_uint());
            return 0;
        case CellKind::Float: {
            const double v = cell.as_float();
            if (std::isnan(v)) return string("NaN");
            if (std::isinf(v)) return string(v > 0 ? "inf" : "-inf");
            append_json_double(out, v);
            return 0;
        }
        case CellKind::Bytes:
            if (cell.payload().size() > kPreviewBytes && shortened) *shortened = true;
            return string(bytes_preview(cell.payload()));
        default: {
            const std::string_view text = cell.payload();
            if (text.size() <= limits.max_value_bytes) return string(text);
            return string(shorten_text(text, limits.max_value_bytes, shortened));
        }
    }
}

}  // namespace

void append_cell_json(std::string& out, const db::driver::CellValue& cell, const McpLimits& limits,
                      bool* shortened) {
    append_cell<false>(out, cell, limits, shortened);
}

QueryOutput shape_query_output(const db::driver::QueryResult& result, const McpLimits& limits) {
    QueryOutput out;
    for (std::size_t i = 0; i < result.messages.size() && i < kWarnings; ++i)
        out.warnings.push_back(shorten_text(result.messages[i], kWarningBytes, nullptr));
    if (result.statements.size() > 1)
        out.warnings.push_back(
            fmt::format("{} additional result set(s) omitted", result.statements.size() - 1));
    const auto* rows = result.first_rows();
    if (!rows) {
        out.warnings.emplace_back("the statement returned no rows");
        return out;
    }
    std::uint64_t count = 0;
    for (const auto& column : rows->columns()) {
        out.columns.push_back(column.name);
        count += column.name.size() + 3;
    }
    // Each row is written once, straight into the answer's text as it stands in the reply, and
    // taken back if it does not fit. The byte limit counts the rows written once.
    out.rows = "[";
    for (std::size_t r = 0; r < rows->row_count(); ++r) {
        if (out.returned_rows >= limits.max_rows) {
            out.truncated_by = "max_rows";
            break;
        }
        const std::size_t row_start = out.rows.size();
        if (out.returned_rows > 0) out.rows += ',';
        const std::size_t text_start = out.rows.size();
        out.rows += '[';
        std::uint64_t shortened_here = 0;
        std::size_t escapes = 0;
        bool first = true;
        for (const auto& cell : rows->row(r)) {
            if (!first) out.rows += ',';
            first = false;
            bool shortened = false;
            escapes += append_cell<true>(out.rows, cell, limits, &shortened);
            if (shortened) ++shortened_here;
        }
        out.rows += ']';
        count += out.rows.size() - text_start - escapes + 1;
        if (count > limits.max_bytes) {
            out.rows.resize(row_start);
            out.truncated_by = "max_bytes";
            break;
        }
        out.shortened_fields += shortened_here;
        ++out.returned_rows;
    }
    out.rows += ']';
    if (!out.truncated_by && rows->truncated) out.truncated_by = "max_rows";
    out.truncated = out.truncated_by.has_value();
    return out;
}

Json query_output_json(QueryOutput output) {
    // Room for every member first: a member added later must not copy the rows over.
    Json j = Json::object();
    j.get_ref<Json::object_t&>().reserve(8);
    j["columns"] = output.columns;
    j["rows"] = output.rows.empty() ? Json::array() : raw_json_in_string(output.rows);
    j["returned_rows"] = output.returned_rows;
    j["truncated"] = output.truncated;
    if (output.truncated_by) j["truncated_by"] = *output.truncated_by;
    if (output.shortened_fields != 0) j["shortened_fields"] = output.shortened_fields;
    if (!output.warnings.empty()) j["warnings"] = output.warnings;
    j["note"] = kUntrustedNote;
    return j;
}

}  // namespace velmo::mcp::limits
