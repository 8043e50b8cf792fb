#include "mcp/limits/query_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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
    // An empty document value stands for a field the document does not have.
    if (kind == db::driver::CellKind::Bson && payload.empty()) {
        out += "null";
        return 0;
    }
    if (kind == db::driver::CellKind::Bytes) {
        if (payload.size() > kPreviewBytes && shortened) *shortened = true;
        return append_string<InString>(out, bytes_preview(payload));
    }
    if (payload.size() <= limits.max_value_bytes) return append_string<InString>(out, payload);
    return append_string<InString>(out, shorten_text(payload, limits.max_value_bytes, shortened));
}

template <bool InString>
std::size_t append_cell(std::string& out, const db::driver::CellValue& cell,
                        const McpLimits& limits, bool* shortened, const FloatNames& names) {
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
            if (std::isnan(v))
                return append_string<InString>(out, std::signbit(v) ? names.minus_nan : names.nan);
            if (std::isinf(v))
                return append_string<InString>(out, v > 0 ? names.infinity : names.minus_infinity);
            append_json_double(out, v);
            return 0;
        }
        default:
            return append_payload<InString>(out, cell.kind(), cell.payload(), limits, shortened);
    }
}

// A thread's room for an answer's rows, left by its last answer: the next one is written into
// it without growing into fresh memory. A large room is let go.
constexpr std::size_t kKeptRoom = std::size_t{64} * 1024;
thread_local std::string kept_room;

void add_warnings(const db::driver::QueryResult& result, QueryOutput& out) {
    for (std::size_t i = 0; i < result.messages.size() && i < kWarnings; ++i)
        out.warnings.push_back(shorten_text(result.messages[i], kWarningBytes, nullptr));
    // The program's own word, after however many of the server's: never cut or left out.
    if (!result.note.empty()) out.warnings.push_back(result.note);
    if (result.statements.size() > 1)
        out.warnings.push_back(
            fmt::format("{} additional result set(s) omitted", result.statements.size() - 1));
}

}  // namespace

FloatNames float_names(db::driver::SqlDialect dialect) {
    switch (dialect) {
        // PostgreSQL has one NaN; SQLite has none (it stores NULL for one).
        case db::driver::kDialectPostgres:
            return {.nan = "NaN",
                    .minus_nan = "NaN",
                    .infinity = "Infinity",
                    .minus_infinity = "-Infinity"};
        case db::driver::kDialectSqlite:
            return {.nan = "NaN", .minus_nan = "NaN", .infinity = "Inf", .minus_infinity = "-Inf"};
        // DuckDB writes a NaN's sign; ClickHouse writes "nan" for either.
        case db::driver::kDialectDuckDb:
            return {.nan = "nan", .minus_nan = "-nan", .infinity = "inf", .minus_infinity = "-inf"};
        case db::driver::kDialectClickHouse:
            return {.nan = "nan", .minus_nan = "nan", .infinity = "inf", .minus_infinity = "-inf"};
        default:
            return {};
    }
}

void append_cell_json(std::string& out, const db::driver::CellValue& cell, const McpLimits& limits,
                      bool* shortened, const FloatNames& names) {
    append_cell<false>(out, cell, limits, shortened, names);
}

// Each row is written once, straight into the answer's text as it stands in the reply, and
// taken back if it does not fit. The byte limit counts the rows written once.
void RowsWriter::start(const std::vector<db::driver::ResultColumn>& columns) {
    out_ = QueryOutput{};
    text_.start(std::exchange(kept_room, {}), limits_.max_value_bytes);
    started_ = true;
    full_ = false;
    count_ = 0;
    // The names count as the rows do and are cut as their values are: a name past the value
    // limit is shortened, and the names past the byte limit are left out with every row.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        bool shortened = false;
        auto name = shorten_text(columns[i].name, limits_.max_value_bytes, &shortened);
        std::string once;
        append_json_string(once, name);
        if (count_ + once.size() + 1 > limits_.max_bytes) {
            out_.warnings.push_back(
                fmt::format("{} of {} column names were left out, and every row: the names pass "
                            "the byte limit",
                            columns.size() - i, columns.size()));
            out_.truncated_by = "max_bytes";
            full_ = true;
            break;
        }
        count_ += once.size() + 1;
        if (shortened) ++out_.shortened_fields;
        out_.columns.push_back(std::move(name));
    }
    text_.put('[');
}

bool RowsWriter::begin_row() {
    if (full_) return false;
    if (out_.returned_rows >= limits_.max_rows) {
        out_.truncated_by = "max_rows";
        full_ = true;
        return false;
    }
    row_start_ = text_.used();
    if (out_.returned_rows > 0) text_.put(',');
    text_start_ = text_.used();
    text_.put('[');
    text_.begin_row();
    shortened_here_ = 0;
    return true;
}

void RowsWriter::null() {
    text_.null();
}

void RowsWriter::value(const db::driver::CellValue& cell) {
    if (cell.kind() == db::driver::CellKind::Int) {
        const fmt::format_int digits(cell.as_int());
        char* at = text_.number_room(digits.size());
        std::memcpy(at, digits.data(), digits.size());
        text_.number_end(at + digits.size());
        return;
    }
    text_.separate();
    bool shortened = false;
    text_.add_escapes(text_.as_string([&](std::string& out) {
        return append_cell<true>(out, cell, limits_, &shortened, names_);
    }));
    if (shortened) ++shortened_here_;
}

void RowsWriter::payload(db::driver::CellKind kind, std::string_view bytes) {
    // Most texts and every time need nothing escaped: copied between their quotes, each
    // escaped for its place in the reply's text.
    if (kind == db::driver::CellKind::Bson && bytes.empty()) return text_.null();
    if (kind != db::driver::CellKind::Bytes && text_.plain_text(bytes)) return;
    text_.separate();
    bool shortened = false;
    text_.add_escapes(text_.as_string([&](std::string& out) {
        return append_payload<true>(out, kind, bytes, limits_, &shortened);
    }));
    if (shortened) ++shortened_here_;
}

void RowsWriter::end_row() {
    text_.put(']');
    count_ += text_.used() - text_start_ - text_.escapes() + 1;
    if (count_ > limits_.max_bytes) {
        text_.cut(row_start_);
        out_.truncated_by = "max_bytes";
        full_ = true;
        return;
    }
    out_.shortened_fields += shortened_here_;
    ++out_.returned_rows;
}

void RowsWriter::end(bool cut) {
    text_.put(']');
    if (!out_.truncated_by && cut) out_.truncated_by = "max_rows";
    out_.truncated = out_.truncated_by.has_value();
}

QueryOutput RowsWriter::take(const db::driver::QueryResult& result) {
    out_.rows = text_.take();
    QueryOutput out = std::move(out_);
    add_warnings(result, out);
    return out;
}

QueryOutput shape_query_output(const db::driver::QueryResult& result, const McpLimits& limits,
                               FloatNames names) {
    const auto* rows = result.first_rows();
    if (!rows) {
        QueryOutput out;
        add_warnings(result, out);
        out.warnings.emplace_back("the statement returned no rows");
        return out;
    }
    RowsWriter writer(limits, names);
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

Json query_output_answer(QueryOutput output) {
    // The members as query_output_json orders them, each escaped for its place in the text.
    std::string head = "{\\\"columns\\\":[";
    for (std::size_t i = 0; i < output.columns.size(); ++i) {
        if (i != 0) head += ',';
        append_json_string_in_string(head, output.columns[i]);
    }
    head += "],\\\"rows\\\":";
    const std::string_view rows = output.rows.empty() ? std::string_view("[]") : output.rows;
    std::string tail = ",\\\"returned_rows\\\":";
    append_json_integer(tail, output.returned_rows);
    tail += output.truncated ? ",\\\"truncated\\\":true" : ",\\\"truncated\\\":false";
    if (output.truncated_by) {
        tail += ",\\\"truncated_by\\\":";
        append_json_string_in_string(tail, *output.truncated_by);
    }
    if (output.shortened_fields != 0) {
        tail += ",\\\"shortened_fields\\\":";
        append_json_integer(tail, output.shortened_fields);
    }
    if (!output.warnings.empty()) {
        tail += ",\\\"warnings\\\":[";
        for (std::size_t i = 0; i < output.warnings.size(); ++i) {
            if (i != 0) tail += ',';
            append_json_string_in_string(tail, output.warnings[i]);
        }
        tail += ']';
    }
    tail += ",\\\"note\\\":";
    append_json_string_in_string(tail, kUntrustedNote);
    tail += '}';
    // Appended as bytes, so the room is neither cleared first nor filled char by char.
    std::vector<std::uint8_t> text;
    text.reserve(head.size() + rows.size() + tail.size());
    for (const std::string_view part : {std::string_view(head), rows, std::string_view(tail)}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
        text.insert(text.end(), bytes, bytes + part.size());
    }
    if (output.rows.capacity() <= kKeptRoom && output.rows.capacity() > kept_room.capacity())
        kept_room = std::move(output.rows);
    return raw_json_in_string(std::move(text));
}

}  // namespace velmo::mcp::limits
