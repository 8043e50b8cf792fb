#include "db/clickhouse/native_split.h"

#include <limits>
#include <string>
#include <string_view>

#include "lib/utf8.h"

namespace velmo::db::clickhouse::native {

using driver::DbError;

namespace {

// Names and type texts longer than this are no Native header: the body is something else.
constexpr std::uint64_t kMaxHeaderText = 1 << 20;
constexpr std::uint64_t kMaxBlockRows = 1 << 24;

// A varint at the front of `bytes`, which moves past it; none when it does not end there.
std::optional<std::uint64_t> peek_varint(std::string_view& bytes) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && !bytes.empty(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// True when the bytes begin the block of the described columns: their count, a row count, and
// the first column's name.
bool begins_block(std::string_view bytes, std::span<const NativeColumn> columns) {
    const auto count = peek_varint(bytes);
    if (!count || *count != columns.size() || !peek_varint(bytes)) return false;
    const auto length = peek_varint(bytes);
    return length && *length == columns[0].name.size() && bytes.starts_with(columns[0].name);
}

// The server's exception text written into the body after the answer had begun. A block of the
// described columns that happens to begin with the same bytes is still a block.
std::optional<std::string> exception_text(ByteSource& source,
                                          std::span<const NativeColumn> columns) {
    if (!source.view().starts_with("Code: ")) return std::nullopt;
    (void)source.ensure(32 + columns[0].name.size());
    if (begins_block(source.view(), columns)) return std::nullopt;
    // The line may arrive in several pieces.
    std::string line;
    constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
    while (line.size() < kMaxLine && line.find('\n') == std::string::npos) {
        auto bytes = source.available();
        if (!bytes || bytes->empty()) break;
        line.append(*bytes);
        source.consume(bytes->size());
    }
    std::string text = lib::utf8_lossy(std::string_view(line).substr(0, line.find('\n')));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The Native answer names a top-level DateTime without its zone (what old clients read).
bool same_type(std::string_view answered, const std::string& described) {
    if (answered == described) return true;
    return answered == "DateTime" && described.starts_with("DateTime(");
}

DbError changed_columns() {
    return DbError::invalid_data(std::string(kNotDescribed));
}

// Moves past `rows` length-prefixed strings, noting where every `every`-th begins.
std::expected<void, DbError> skip_strings(ByteSource& source, std::size_t rows, std::size_t every,
                                          std::vector<std::uint64_t>& starts) {
    std::size_t r = 0;
    std::size_t next_mark = 0;
    while (r < rows) {
        // Most strings lie whole in the received piece, their one-byte length before them.
        auto available = source.available();
        if (!available) return std::unexpected(std::move(available.error()));
        if (available->empty()) return std::unexpected(truncated_answer());
        const std::uint64_t base = source.offset();
        const char* const begin = available->data();
        const char* at = begin;
        const char* const end = at + available->size();
        for (; r < rows && at < end; ++r) {
            const auto length = static_cast<unsigned char>(*at);
            if (length >= 0x80 || static_cast<std::size_t>(end - at) <= length) break;
            if (r == next_mark) {
                starts.push_back(base + static_cast<std::uint64_t>(at - begin));
                next_mark += every;
            }
            at += 1 + length;
        }
        source.consume(static_cast<std::size_t>(at - begin));
        if (r == rows || at == end) continue;
        // A long string, or one that continues in the next piece.
        if (r == next_mark) {
            starts.push_back(source.offset());
            next_mark += every;
        }
        auto length = source.varint();
        if (!length) return std::unexpected(std::move(length.error()));
        if (*length > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(
                DbError::invalid_data("The binary answer holds an oversized text"));
        auto skipped = source.skip(*length);
        if (!skipped) return std::unexpected(std::move(skipped.error()));
        ++r;
    }
    starts.push_back(source.offset());
    return {};
}

std::expected<void, DbError> skip_values(ByteSource& source, std::size_t rows, std::size_t every,
                                         const ColumnPlan& plan, ColumnSpan& span) {
    if (plan.nullable) {
        span.nulls = source.offset();
        auto skipped = source.skip(rows);
        if (!skipped) return std::unexpected(std::move(skipped.error()));
    }
    if (plan.kind == ValueKind::String) return skip_strings(source, rows, every, span.starts);
    const std::size_t width = fixed_value_width(plan);
    const std::uint64_t begin = source.offset();
    for (std::size_t r = 0; r < rows; r += every)
        span.starts.push_back(begin + static_cast<std::uint64_t>(r) * width);
    auto skipped = source.skip(static_cast<std::uint64_t>(rows) * width);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    span.starts.push_back(source.offset());
    return {};
}

}  // namespace

std::expected<std::optional<BlockLayout>, DbError> split_block(
    ByteSource& source, std::span<const NativeColumn> columns, std::size_t every) {
    auto start = source.available();
    if (!start) return std::unexpected(std::move(start.error()));
    if (start->empty()) return std::nullopt;
    auto peek = source.ensure(6);
    if (!peek) return std::unexpected(std::move(peek.error()));
    if (auto error = exception_text(source, columns))
        return std::unexpected(DbError::query(*error));

    BlockLayout layout;
    layout.begin = source.offset();
    auto column_count = source.varint();
    if (!column_count) return std::unexpected(std::move(column_count.error()));
    auto row_count = source.varint();
    if (!row_count) return std::unexpected(std::move(row_count.error()));
    if (*column_count != columns.size() || *row_count > kMaxBlockRows)
        return std::unexpected(changed_columns());
    layout.rows = static_cast<std::size_t>(*row_count);
    layout.columns.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        auto name = source.text(kMaxHeaderText);
        if (!name) return std::unexpected(std::move(name.error()));
        if (*name != columns[c].name) return std::unexpected(changed_columns());
        auto type = source.text(kMaxHeaderText);
        if (!type) return std::unexpected(std::move(type.error()));
        if (!same_type(*type, columns[c].type)) return std::unexpected(changed_columns());
        auto skipped = skip_values(source, layout.rows, every, columns[c].plan, layout.columns[c]);
        if (!skipped) return std::unexpected(std::move(skipped.error()));
    }
    layout.end = source.offset();
    return layout;
}

}  // namespace velmo::db::clickhouse::native
