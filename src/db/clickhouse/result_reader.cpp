#include "db/clickhouse/result_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "db/sql/sql_literal.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::db::clickhouse {

namespace {

constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

DbError read_failure(const std::string& error) {
    return DbError::query("Failed to read result: " + error);
}

bool starts_with_code(std::string_view line) {
    return line.starts_with("Code: ");
}

// The line the server writes when a query fails after its answer began: "Code: N. DB::Exception:"
// (current servers) or "Code: N, e.displayText() = DB::Exception:" (older ones). Its shape, not
// the field count, tells it from data, so a one-column answer cannot take it for a row.
bool is_server_exception_line(std::string_view line) {
    if (!starts_with_code(line)) return false;
    std::size_t i = 6;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == 6) return false;
    const std::string_view rest = line.substr(i);
    return rest.starts_with(". DB::Exception:") ||
           rest.starts_with(", e.displayText() = DB::Exception:");
}

// Where the server's exception begins inside the line, for a format that ends its answer with no
// line break (JSON, JSONCompact): the exception then follows the format's closing bracket on the
// same line. Data of the other formats stands after a tab, a quote or ": ", so it is not taken.
std::optional<std::size_t> server_exception_within(std::string_view line) {
    for (std::size_t at = line.find("Code: "); at != std::string_view::npos;
         at = line.find("Code: ", at + 1)) {
        if (at > 0 && (line[at - 1] == '}' || line[at - 1] == ']') &&
            is_server_exception_line(line.substr(at)))
            return at;
    }
    return std::nullopt;
}

std::string server_error_line(std::string_view line) {
    std::string text = lib::utf8_lossy(line);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        const void* tab = std::memchr(line.data() + start, '\t', line.size() - start);
        if (tab == nullptr) {
            fields.push_back(line.substr(start));
            return;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(tab) - line.data());
        fields.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string> header_texts(std::string_view line) {
    std::vector<std::string_view> fields;
    split_fields(line, fields);
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (std::string_view field : fields) {
        texts.push_back(field == "\\N" ? std::string()
                                       : lib::utf8_lossy(decode::unescape_tsv_field(field)));
    }
    return texts;
}

// The header of an answer whose format the server did not name: none when its second line is
// not a line of types (TabSeparated, or with names only), its lines then kept to be read as lines.
struct HeaderProbe {
    std::optional<TsvHeader> header;
    std::vector<std::string> lines;
};

}  // namespace

LineReader::LineReader(ResponseBody& body) : body_(&body), buffer_(kReadBufferSize) {}

bool LineReader::refill() {
    auto got = body_->next_chunk(std::span<char>(buffer_.data(), buffer_.size()));
    if (!got) {
        error_ = got.error();
        return false;
    }
    chunk_ = *got;
    return true;
}

std::expected<bool, DbError> LineReader::fill() {
    if (!refill()) return std::unexpected(read_failure(error_));
    return !chunk_.empty();
}

std::expected<std::optional<std::string_view>, DbError> LineReader::next_line() {
    carry_.clear();
    bool any = false;
    while (true) {
        if (chunk_.empty()) {
            if (!refill()) return std::unexpected(read_failure(error_));
            if (chunk_.empty()) {
                if (!any) return std::optional<std::string_view>();
                return std::optional<std::string_view>(carry_);
            }
        }
        any = true;
        const auto* stop =
            static_cast<const char*>(std::memchr(chunk_.data(), '\n', chunk_.size()));
        if (stop != nullptr) {
            const auto length = static_cast<std::size_t>(stop - chunk_.data());
            const std::string_view line = chunk_.substr(0, length);
            chunk_.remove_prefix(length + 1);
            if (carry_.empty()) return std::optional<std::string_view>(line);
            carry_.append(line);
            return std::optional<std::string_view>(carry_);
        }
        carry_.append(chunk_);
        chunk_ = {};
    }
}

std::expected<TsvHeader, DbError> read_tsv_header(LineReader& reader) {
    TsvHeader header;
    auto read_first = reader.next_line();
    if (!read_first) return std::unexpected(std::move(read_first.error()));
    const std::optional<std::string_view> first = *read_first;
    if (!first) return header;
    if (starts_with_code(*first)) return std::unexpected(DbError::query(server_error_line(*first)));
    header.names = header_texts(*first);
    auto read_second = reader.next_line();
    if (!read_second) return std::unexpected(std::move(read_second.error()));
    const std::optional<std::string_view> second = *read_second;
    if (!second)
        return std::unexpected(DbError::invalid_data("Result is missing the column type row"));
    std::vector<std::string> types = header_texts(*second);
    if (header.names.size() != types.size()) {
        return std::unexpected(DbError::invalid_data(fmt::format(
            "Got {} column names and {} column types", header.names.size(), types.size())));
    }
    for (const std::string& type : types) header.types.push_back(decode::parse_column_type(type));
    return header;
}

namespace {

std::expected<HeaderProbe, DbError> probe_tsv_header(LineReader& reader) {
    HeaderProbe probe;
    for (int i = 0; i < 2; ++i) {
        auto read = reader.next_line();
        if (!read) return std::unexpected(std::move(read.error()));
        const std::optional<std::string_view> line = *read;
        if (!line) return probe;
        if (i == 0 && starts_with_code(*line))
            return std::unexpected(DbError::query(server_error_line(*line)));
        probe.lines.emplace_back(*line);
    }
    std::vector<std::string> names = header_texts(probe.lines[0]);
    std::vector<std::string> types = header_texts(probe.lines[1]);
    if (names.size() != types.size() || !std::ranges::all_of(types, decode::is_type_text))
        return probe;
    TsvHeader& header = probe.header.emplace();
    header.names = std::move(names);
    for (const std::string& type : types) header.types.push_back(decode::parse_column_type(type));
    probe.lines.clear();
    return probe;
}

}  // namespace

std::expected<std::optional<std::span<const std::string_view>>, DbError> TsvRowSplitter::split(
    LineReader& reader) {
    auto read = reader.next_line();
    if (!read) return std::unexpected(std::move(read.error()));
    const std::optional<std::string_view> line = *read;
    if (!line) return std::optional<std::span<const std::string_view>>();
    if (is_server_exception_line(*line))
        return std::unexpected(DbError::query(server_error_line(*line)));
    split_fields(*line, fields_);
    if (fields_.size() != columns_) {
        if (starts_with_code(*line))
            return std::unexpected(DbError::query(server_error_line(*line)));
        return std::unexpected(DbError::invalid_data(fmt::format(
            "Row has {} fields, but the column count is {}", fields_.size(), columns_)));
    }
    return std::optional<std::span<const std::string_view>>(fields_);
}

std::expected<ResultStream, DbError> open_result_stream(std::unique_ptr<ResponseBody> body) {
    ResultStream stream;
    stream.body_ = std::move(body);
    stream.reader_ = std::make_unique<LineReader>(*stream.body_);
    auto header = read_tsv_header(*stream.reader_);
    if (!header) return std::unexpected(std::move(header.error()));
    stream.names_ = std::move(header->names);
    stream.types_ = std::move(header->types);
    stream.splitter_ = TsvRowSplitter(stream.types_.size());
    return stream;
}

void ResultStream::close() {
    reader_.reset();
    if (body_) body_->close();
    body_.reset();
    ended_ = true;
}

std::expected<std::optional<std::vector<CellValue>>, DbError> next_stream_row(
    ResultStream& stream) {
    if (stream.ended_) return std::optional<std::vector<CellValue>>();
    auto split = stream.splitter_.split(*stream.reader_);
    if (!split) return std::unexpected(std::move(split.error()));
    const std::optional<std::span<const std::string_view>> fields = *split;
    if (!fields) {
        stream.ended_ = true;
        return std::optional<std::vector<CellValue>>();
    }
    std::vector<CellValue> row;
    row.reserve(stream.types_.size());
    for (std::size_t i = 0; i < stream.types_.size(); ++i) {
        decode::Field field = decode::decode_field(stream.types_[i], (*fields)[i], stream.scratch_);
        row.push_back(field.has_payload ? decode::field_cell(field) : field.cell);
    }
    return std::optional<std::vector<CellValue>>(std::move(row));
}

std::string unescape_tsv_field(std::string_view field) {
    return decode::unescape_tsv_field(field);
}

std::string_view strip_type_wrappers(std::string_view type) {
    return sql::clickhouse_bare_type(type);
}

bool is_structured_clickhouse_type(std::string_view type) {
    return decode::parse_column_type(type).category == TypeCategory::Structured;
}

std::expected<QueryResult, DbError> read_clickhouse_result(ClickHouseResponse& response,
                                                           std::uint64_t row_cap,
                                                           const KillContext& kill) {
    LineReader reader(*response.body);
    auto filled = reader.fill();
    if (!filled) return std::unexpected(std::move(filled.error()));
    if (!*filled) return QueryResult::of_affected(response.affected_rows);

    const std::uint64_t limit = row_cap == kNoRowCap ? kNoRowCap : row_cap + 1;
    ResultSet rows;

    std::optional<TsvHeader> header;
    std::vector<std::string> first_lines;  // read before the answer showed it has no header
    if (response.has_header && response.format_unnamed) {
        auto probe = probe_tsv_header(reader);
        if (!probe) return std::unexpected(std::move(probe.error()));
        header = std::move(probe->header);
        first_lines = std::move(probe->lines);
    } else if (response.has_header) {
        auto read = read_tsv_header(reader);
        if (!read) return std::unexpected(std::move(read.error()));
        header = std::move(*read);
    }

    if (header) {
        std::vector<ResultColumn> columns;
        columns.reserve(header->names.size());
        for (std::size_t i = 0; i < header->names.size(); ++i)
            columns.push_back(ResultColumn{std::move(header->names[i]), header->types[i].text});
        rows = ResultSet(std::move(columns));
        const std::vector<ClickHouseColumnType>& types = header->types;
        TsvRowSplitter splitter(types.size());
        decode::FieldScratch scratch;
        while (rows.row_count() < limit) {
            auto split = splitter.split(reader);
            if (!split) return std::unexpected(std::move(split.error()));
            const std::optional<std::span<const std::string_view>> fields = *split;
            if (!fields) break;
            const std::size_t index = rows.append_empty_rows(1);
            std::span<CellValue> row = rows.row(index);
            for (std::size_t i = 0; i < types.size(); ++i) {
                decode::Field field = decode::decode_field(types[i], (*fields)[i], scratch);
                if (field.has_payload)
                    rows.set_payload(index, i, field.payload_kind, field.payload);
                else
                    row[i] = field.cell;
            }
        }
    } else {
        rows = ResultSet({ResultColumn{"result", std::nullopt}});
        const auto take = [&rows](std::string_view line) -> std::optional<DbError> {
            if (is_server_exception_line(line)) return DbError::query(server_error_line(line));
            const std::size_t index = rows.append_empty_rows(1);
            rows.set_payload(index, 0, is_valid_utf8(line) ? CellKind::Text : CellKind::Bytes,
                             line);
            return std::nullopt;
        };
        bool ended = false;
        for (const std::string& line : first_lines) {
            if (auto failed = take(line)) return std::unexpected(std::move(*failed));
        }
        while (rows.row_count() < limit) {
            auto read = reader.next_line();
            if (!read) return std::unexpected(std::move(read.error()));
            const std::optional<std::string_view> line = *read;
            if (!line) {
                ended = true;
                break;
            }
            if (auto failed = take(*line)) return std::unexpected(std::move(*failed));
        }
        // Only the line that ends the answer: data that merely holds the words stays data.
        if (ended && rows.row_count() > 0) {
            const std::string_view last = rows.cell(rows.row_count() - 1, 0).payload();
            if (const auto at = server_exception_within(last))
                return std::unexpected(DbError::query(server_error_line(last.substr(*at))));
        }
    }

    if (row_cap != kNoRowCap && rows.row_count() > row_cap) {
        rows.truncate_rows(static_cast<std::size_t>(row_cap));
        rows.truncated = true;
        response.body->close();
        if (kill.kill_query) kill.kill_query(kill.query_id);
    }
    return QueryResult::of_rows(std::move(rows));
}

}  // namespace velmo::db::clickhouse
