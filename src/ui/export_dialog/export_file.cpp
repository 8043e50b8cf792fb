#include "ui/export_dialog/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "lib/i18n.h"
#include "ui/content/grid/copy_formats.h"

namespace velmo::ui::export_dialog {

namespace {

constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kFlushBytes = 256 * 1024;

constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlServer = 5;

std::string_view sql_preamble(std::uint8_t dialect) {
    switch (dialect) {
        case kMySql:
            return "SET NAMES utf8mb4;\nSET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n";
        case kPostgres:
            return "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
        case kSqlServer:
            return "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\n";
        default:
            return "";
    }
}

// One INSERT of `count` rows from `first`, every column listed, values as the dialect writes them.
void insert_statement(const db::driver::ResultSet& rows, std::size_t first, std::size_t count, const SqlOptions& sql,
                      std::string& out) {
    const auto& columns = rows.columns();
    if (columns.empty() || count == 0) return;
    out += "INSERT INTO ";
    out += db::sql::quote_ident(sql.dialect, sql.table);
    out += " (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ", ";
        out += db::sql::quote_ident(sql.dialect, columns[c].name);
    }
    out += sql.dialect == kPostgres && sql.overriding_system_value ? ") OVERRIDING SYSTEM VALUE VALUES\n" : ") VALUES\n";
    for (std::size_t r = first; r < first + count; ++r) {
        out += r == first ? "(" : ",\n(";
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) out += ", ";
            db::sql::sql_literal(sql.dialect, c < row.size() ? row[c] : db::driver::CellValue::null(), out);
        }
        out += ')';
    }
    out += ";\n";
}

bool stream_sql(const db::driver::ResultSet& rows, const SqlOptions& sql,
                const std::function<bool(std::string&, std::uint64_t)>& flush) {
    std::string out(sql_preamble(sql.dialect));
    out += '\n';
    if (sql.drop_table) {
        out += "DROP TABLE IF EXISTS ";
        out += db::sql::quote_ident(sql.dialect, sql.table);
        out += ";\n";
    }
    std::uint64_t per_insert = sql.rows_per_insert == 0 ? 1 : sql.rows_per_insert;
    if (sql.dialect == kSqlServer) per_insert = std::min<std::uint64_t>(per_insert, 1000);
    const std::size_t count = rows.row_count();
    for (std::size_t first = 0; first < count; first += per_insert) {
        const std::size_t size = std::min<std::size_t>(per_insert, count - first);
        insert_statement(rows, first, size, sql, out);
        if (!flush(out, first + size)) return false;
    }
    out += '\n';
    if (sql.dialect == kMySql) out += "SET SQL_MODE=@OLD_SQL_MODE;\n";
    return flush(out, count);
}

// Builds the file's text batch by batch; `flush` takes each piece and answers whether to go on.
// Answers false when a flush stopped it.
bool stream(const db::driver::ResultSet& rows, const ExportFormat& format,
            const std::function<bool(std::string&, std::uint64_t)>& flush) {
    std::string out;
    const auto& columns = rows.columns();
    const std::size_t count = rows.row_count();
    if (format.kind == FormatKind::Json) {
        out += '[';
        for (std::size_t r = 0; r < count; ++r) {
            out += r == 0 ? "\n" : ",\n";
            out += "  {\n";
            const auto row = rows.row(r);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                out += "    ";
                content::grid::json_string(columns[c].name, out);
                out += ": ";
                content::grid::json_value(c < row.size() ? &row[c] : nullptr, out);
                out += c + 1 < columns.size() ? ",\n" : "\n";
            }
            out += "  }";
            if (((r + 1) % kBatchRows == 0 || out.size() >= kFlushBytes) && !flush(out, r + 1)) return false;
        }
        out += count == 0 ? "]\n" : "\n]\n";
        return flush(out, count);
    }
    if (format.kind == FormatKind::Sql) return stream_sql(rows, format.sql, flush);
    const char separator = format.csv.delimiter;
    const std::string_view null_text = format.csv.null_as_text ? "NULL" : "";
    if (format.csv.bom) out += "\xEF\xBB\xBF";
    if (format.csv.header) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) out += separator;
            content::grid::quote_delimited(columns[c].name, separator, false, out);
        }
        out += '\n';
    }
    for (std::size_t r = 0; r < count; ++r) {
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) out += separator;
            content::grid::delimited_field(c < row.size() ? &row[c] : nullptr, separator, null_text, out);
        }
        out += '\n';
        if (((r + 1) % kBatchRows == 0 || out.size() >= kFlushBytes) && !flush(out, r + 1)) return false;
    }
    return flush(out, count);
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    return target.parent_path() /
           fmt::format(".{}.{:08x}.part", target.filename().string(), random());
}

std::string failed_text(const std::string& reason) {
    return lib::i18n::translate("admin.export_dialog.failed_write_file", {{"e", reason}});
}

}  // namespace

std::string_view extension(const ExportFormat& format) {
    switch (format.kind) {
        case FormatKind::Json:
            return "json";
        case FormatKind::Sql:
            return "sql";
        case FormatKind::Csv:
            break;
    }
    return format.csv.delimiter == '\t' ? "tsv" : "csv";
}

std::string default_file_name(std::string_view name, const ExportFormat& format) {
    return fmt::format("{}.{}", name, extension(format));
}

std::string export_text(const db::driver::ResultSet& rows, const ExportFormat& format) {
    std::string text;
    stream(rows, format, [&text](std::string& piece, std::uint64_t) {
        text += piece;
        piece.clear();
        return true;
    });
    return text;
}

ExportOutcome write_export(const db::driver::ResultSet& rows, const ExportFormat& format,
                           const std::filesystem::path& target, std::atomic<std::uint64_t>& progress,
                           const std::atomic<bool>& cancel) {
    const auto temporary = temporary_beside(target);
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return outcome::Failed{failed_text(std::strerror(errno))};
    bool cancelled = false;
    bool write_failed = false;
    const bool finished = stream(rows, format, [&](std::string& piece, std::uint64_t written) {
        if (cancel.load()) {
            cancelled = true;
            return false;
        }
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
        if (!file) {
            write_failed = true;
            return false;
        }
        progress.store(written);
        return true;
    });
    file.close();
    std::error_code ignored;
    if (!finished || !file) {
        const std::string reason = std::strerror(errno);
        std::filesystem::remove(temporary, ignored);
        if (cancelled) return outcome::Cancelled{};
        return outcome::Failed{failed_text(write_failed || !file ? reason : "incomplete")};
    }
    std::error_code moved;
    std::filesystem::rename(temporary, target, moved);
    if (moved) {
        std::filesystem::remove(temporary, ignored);
        return outcome::Failed{failed_text(moved.message())};
    }
    return outcome::Done{rows.row_count()};
}

}  // namespace velmo::ui::export_dialog
