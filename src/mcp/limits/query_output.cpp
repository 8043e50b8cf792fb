#include "mcp/limits/query_output.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "lib/json_string.h"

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

// Appends `text` as a JSON string; `InString`: escaped again for its place inside the reply's
// text member. Gives how many bytes longer that is than written once.
template <bool InString>
std::size_t append_string(std::string& out, std::string_view text) {
    if constexpr (InString) {
        const std::size_t start = out.size();
        const std::size_t once = append_json_string_in_string(out, text);
        return out.size() - start - once;
    } else {
        append_json_string(out, text);
        return 0;
    }
}

// A text or bytes value, written as append_cell_json does.
template <bool InString>
std::size_t append_payload(std::string& out, db::driver::CellKind kind, std::string_view payload,
                           const McpLimits& limits, bool* shortened) {
    if (kind == db::driver::CellKind::Bytes) {
        if (payload.size() > kPreviewBytes && shortened) *shortened = true;
        return append_string<InString>(out, bytes_preview(payload));
    }
    if (payload.size() <= limits.max_value_bytes) return append_string<InString>(out, payload);
    return append_string<InString>(out, shorten_text(payload, limits.max_value_bytes, shortened));
}

template <bool InString>
std::size_t append_cell(std::string& out, const db::driver::CellValue& cell,
                        const McpLimits& limits, bool* shortened) {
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
                return append_string<InString>(out, fmt::format_int(cell.as_uint()).str());
            append_json_integer(out, cell.as_uint());
            return 0;
        case CellKind::Float: {
            const double v = cell.as_float();
            if (std::isnan(v)) return append_string<InString>(out, "NaN");
            if (std::isinf(v)) return append_string<InString>(out, v > 0 ? "inf" : "-inf");
            append_json_double(out, v);
            return 0;
        }
        default:
            return append_payload<InString>(out, cell.kind(), cell.payload(), limits, shortened);
    }
}

void add_warnings(const db::driver::QueryResult& result, QueryOutput& out) {
    for (std::size_t i = 0; i < result.messages.size() && i < kWarnings; ++i)
        out.warnings.push_back(shorten_text(result.messages[i], kWarningBytes, nullptr));
    if (result.statements.size() > 1)
        out.warnings.push_back(
            fmt::format("{} additional result set(s) omitted", result.statements.size() - 1));
}

}  // namespace

void append_cell_json(std::string& out, const db::driver::CellValue& cell, const McpLimits& limits,
                      bool* shortened) {
    append_cell<false>(out, cell, limits, shortened);
}

// Each row is written once, straight into the answer's text as it stands in the reply, and
// taken back if it does not fit. The byte limit counts the rows written once.
void RowsWriter::start(const std::vector<db::driver::ResultColumn>& columns) {
    out_ = QueryOutput{};
    started_ = true;
    full_ = false;
    count_ = 0;
    for (const auto& column : columns) {
        out_.columns.push_back(column.name);
        count_ += column.name.size() + 3;
    }
    out_.rows = "[";
}

bool RowsWriter::begin_row() {
    if (full_) return false;
    if (out_.returned_rows >= limits_.max_rows) {
        out_.truncated_by = "max_rows";
        full_ = true;
        return false;
    }
    row_start_ = out_.rows.size();
    if (out_.returned_rows > 0) out_.rows += ',';
    text_start_ = out_.rows.size();
    out_.rows += '[';
    escapes_ = 0;
    shortened_here_ = 0;
    first_value_ = true;
    return true;
}

void RowsWriter::null() {
    separate();
    out_.rows += "null";
}

void RowsWriter::value(const db::driver::CellValue& cell) {
    separate();
    bool shortened = false;
    escapes_ += append_cell<true>(out_.rows, cell, limits_, &shortened);
    if (shortened) ++shortened_here_;
}

void RowsWriter::payload(db::driver::CellKind kind, std::string_view bytes) {
    // Most texts and every time need nothing escaped: written with the separator between their
    // quotes in one go, each quote escaped for its place in the reply's text (two bytes more
    // than written once).
    if (kind != db::driver::CellKind::Bytes && bytes.size() <= limits_.max_value_bytes &&
        lib::is_plain_json_text(bytes)) {
        const std::size_t at = out_.rows.size();
        const std::size_t comma = first_value_ ? 0 : 1;
        const std::size_t end = at + comma + bytes.size() + 4;
        // The size given to the writing can be the grown capacity, so the end is returned.
        out_.rows.resize_and_overwrite(end, [&](char* text, std::size_t) {
            char* to = text + at;
            if (comma != 0) *to++ = ',';
            std::memcpy(to, "\\\"", 2);
            if (!bytes.empty()) std::memcpy(to + 2, bytes.data(), bytes.size());
            std::memcpy(to + 2 + bytes.size(), "\\\"", 2);
            return end;
        });
        first_value_ = false;
        escapes_ += 2;
        return;
    }
    separate();
    bool shortened = false;
    escapes_ += append_payload<true>(out_.rows, kind, bytes, limits_, &shortened);
    if (shortened) ++shortened_here_;
}

void RowsWriter::end_row() {
    out_.rows += ']';
    count_ += out_.rows.size() - text_start_ - escapes_ + 1;
    if (count_ > limits_.max_bytes) {
        out_.rows.resize(row_start_);
        out_.truncated_by = "max_bytes";
        full_ = true;
        return;
    }
    out_.shortened_fields += shortened_here_;
    ++out_.returned_rows;
}

void RowsWriter::end(bool cut) {
    out_.rows += ']';
    if (!out_.truncated_by && cut) out_.truncated_by = "max_rows";
    out_.truncated = out_.truncated_by.has_value();
}

QueryOutput RowsWriter::take(const db::driver::QueryResult& result) {
    QueryOutput out = std::move(out_);
    add_warnings(result, out);
    return out;
}

QueryOutput shape_query_output(const db::driver::QueryResult& result, const McpLimits& limits) {
    const auto* rows = result.first_rows();
    if (!rows) {
        QueryOutput out;
        add_warnings(result, out);
        out.warnings.emplace_back("the statement returned no rows");
        return out;
    }
    RowsWriter writer(limits);
    writer.start(rows->columns());
    for (std::size_t r = 0; r < rows->row_count() && writer.begin_row(); ++r) {
        for (const auto& cell : rows->row(r)) writer.value(cell);
        writer.end_row();
    }
    writer.end(rows->truncated);
    return writer.take(result);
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
