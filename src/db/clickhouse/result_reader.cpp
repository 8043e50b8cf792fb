#include "db/clickhouse/result_reader.h"

#include <array>
#include <cstring>

namespace velmo::db::clickhouse {

namespace {

constexpr std::size_t kReadBufferSize = 8 * 1024;

DbError read_failure(const std::string& error) {
    return DbError::query("Failed to read result: " + error);
}

// The body read through one 8 KiB buffer, line by line.
class LineReader {
  public:
    explicit LineReader(ResponseBody& body) : body_(body) {}

    // Loads the first bytes; false when the body is empty.
    std::expected<bool, DbError> fill() {
        if (!refill()) return std::unexpected(read_failure(error_));
        return end_ > 0;
    }

    // The next line without its line feed (a carriage return stays); false at the end of body.
    std::expected<bool, DbError> next_line(std::string& line) {
        line.clear();
        bool any = false;
        while (true) {
            if (pos_ == end_) {
                if (!refill()) return std::unexpected(read_failure(error_));
                if (end_ == 0) return any;
            }
            any = true;
            const char* start = buffer_.data() + pos_;
            const char* stop = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
            if (stop != nullptr) {
                line.append(start, static_cast<std::size_t>(stop - start));
                pos_ += static_cast<std::size_t>(stop - start) + 1;
                return true;
            }
            line.append(start, end_ - pos_);
            pos_ = end_;
        }
    }

  private:
    bool refill() {
        auto got = body_.read(std::span<char>(buffer_.data(), buffer_.size()));
        if (!got) {
            error_ = got.error();
            return false;
        }
        pos_ = 0;
        end_ = *got;
        return true;
    }

    ResponseBody& body_;
    std::array<char, kReadBufferSize> buffer_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::string error_;
};

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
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

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = 1;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead >= 0xC2 && lead <= 0xDF)
            len = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            len = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            len = 4;
        if (i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string server_error_line(std::string_view line) {
    std::string text = lossy_utf8(line);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> header_texts(std::string_view line) {
    std::vector<std::string> texts;
    for (std::string_view field : split_fields(line)) {
        texts.push_back(field == "\\N" ? std::string() : lossy_utf8(unescape_tsv_field(field)));
    }
    return texts;
}

CellValue field_cell(std::string_view field, bool structured) {
    if (field == "\\N") return CellValue::null();
    const std::string bytes = structured ? std::string(field) : unescape_tsv_field(field);
    return is_valid_utf8(bytes) ? CellValue::from_text(bytes) : CellValue::from_bytes(bytes);
}

}  // namespace

std::string unescape_tsv_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char next = field[++i];
        switch (next) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'a':
                out += '\a';
                break;
            case 'v':
                out += '\v';
                break;
            case 'e':
                out += '\x1b';
                break;
            default:
                out += next;
                break;  // \\, \', \" and any other escaped character
        }
    }
    return out;
}

std::string_view strip_type_wrappers(std::string_view type) {
    for (bool unwrapped = true; unwrapped;) {
        unwrapped = false;
        for (std::string_view wrapper : {"Nullable(", "LowCardinality("}) {
            if (type.starts_with(wrapper) && type.ends_with(")")) {
                type = type.substr(wrapper.size(), type.size() - wrapper.size() - 1);
                unwrapped = true;
            }
        }
    }
    return type;
}

bool is_structured_clickhouse_type(std::string_view type) {
    type = strip_type_wrappers(type);
    for (std::string_view prefix : {"Array(", "Map(", "Tuple(", "Nested(", "Variant(", "Object("}) {
        if (type.starts_with(prefix)) return true;
    }
    for (std::string_view whole :
         {"JSON", "Object('json')", "Dynamic", "Point", "Ring", "LineString", "MultiLineString",
          "Polygon", "MultiPolygon", "Geometry"}) {
        if (type == whole) return true;
    }
    return type.starts_with("JSON(") || type.starts_with("Dynamic(");
}

std::expected<QueryResult, DbError> read_clickhouse_result(ClickHouseResponse& response,
                                                           std::uint64_t row_cap,
                                                           const KillContext& kill) {
    LineReader reader(*response.body);
    auto filled = reader.fill();
    if (!filled) return std::unexpected(std::move(filled.error()));
    if (!*filled) return QueryResult::of_affected(response.affected_rows.value_or(0));

    const std::uint64_t limit = row_cap == kNoRowCap ? kNoRowCap : row_cap + 1;
    ResultSet rows;
    std::string line;

    if (response.has_header) {
        auto got = reader.next_line(line);
        if (!got) return std::unexpected(std::move(got.error()));
        if (starts_with_code(line)) return std::unexpected(DbError::query(server_error_line(line)));
        std::vector<std::string> names = header_texts(line);
        got = reader.next_line(line);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got)
            return std::unexpected(DbError::invalid_data("Result is missing the column type row"));
        std::vector<std::string> types = header_texts(line);
        if (names.size() != types.size()) {
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Got {} column names and {} column types", names.size(), types.size())));
        }
        std::vector<bool> structured;
        std::vector<ResultColumn> columns;
        for (std::size_t i = 0; i < names.size(); ++i) {
            structured.push_back(is_structured_clickhouse_type(types[i]));
            columns.push_back(ResultColumn{std::move(names[i]), std::move(types[i])});
        }
        rows = ResultSet(std::move(columns));
        while (rows.row_count() < limit) {
            got = reader.next_line(line);
            if (!got) return std::unexpected(std::move(got.error()));
            if (!*got) break;
            if (is_server_exception_line(line))
                return std::unexpected(DbError::query(server_error_line(line)));
            const std::vector<std::string_view> fields = split_fields(line);
            if (fields.size() != rows.column_count()) {
                if (starts_with_code(line)) {
                    return std::unexpected(DbError::query(server_error_line(line)));
                }
                return std::unexpected(DbError::invalid_data(
                    fmt::format("Row has {} fields, but the column count is {}", fields.size(),
                                rows.column_count())));
            }
            std::span<CellValue> row = rows.append_empty_row();
            for (std::size_t i = 0; i < fields.size(); ++i)
                row[i] = field_cell(fields[i], structured[i]);
        }
    } else {
        rows = ResultSet({ResultColumn{"result", std::nullopt}});
        while (rows.row_count() < limit) {
            auto got = reader.next_line(line);
            if (!got) return std::unexpected(std::move(got.error()));
            if (!*got) break;
            if (is_server_exception_line(line))
                return std::unexpected(DbError::query(server_error_line(line)));
            std::span<CellValue> row = rows.append_empty_row();
            row[0] = is_valid_utf8(line) ? CellValue::from_text(line) : CellValue::from_bytes(line);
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
