#include "transfer/export_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "lib/i18n.h"
#include "transfer/fields.h"

namespace velmo::transfer {

namespace {

constexpr std::size_t kBatchRows = 1000;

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

// One INSERT of `count` rows from `first`, the `included` columns listed, values as the dialect
// writes them.
void insert_statement(const std::vector<std::string>& columns, const std::vector<std::size_t>& included,
                      const db::driver::ResultSet& rows, std::size_t first, std::size_t count, const SqlOptions& sql,
                      std::string& out) {
    if (included.empty() || count == 0) return;
    out += "INSERT INTO ";
    out += db::sql::quote_ident(sql.dialect, sql.table);
    out += " (";
    for (std::size_t i = 0; i < included.size(); ++i) {
        if (i > 0) out += ", ";
        out += db::sql::quote_ident(sql.dialect, columns[included[i]]);
    }
    out += sql.dialect == kPostgres && sql.overriding_system_value ? ") OVERRIDING SYSTEM VALUE VALUES\n" : ") VALUES\n";
    for (std::size_t r = first; r < first + count; ++r) {
        out += r == first ? "(" : ",\n(";
        const auto row = rows.row(r);
        for (std::size_t i = 0; i < included.size(); ++i) {
            if (i > 0) out += ", ";
            const std::size_t c = included[i];
            db::sql::sql_literal(sql.dialect, c < row.size() ? row[c] : db::driver::CellValue::null(), out);
        }
        out += ')';
    }
    out += ";\n";
}

std::uint64_t rows_per_insert(const SqlOptions& sql) {
    const std::uint64_t per_insert = sql.rows_per_insert == 0 ? 1 : sql.rows_per_insert;
    return sql.dialect == kSqlServer ? std::min<std::uint64_t>(per_insert, 1000) : per_insert;
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    return target.parent_path() /
           fmt::format(".{}.{:08x}.part", target.filename().string(), random());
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

bool is_generated_column(const db::driver::ColumnDescription& column) {
    std::string extra = column.extra;
    for (char& ch : extra)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return extra.contains("VIRTUAL GENERATED") || extra.contains("STORED GENERATED");
}

bool is_create_table(std::string_view definition) {
    const auto start = definition.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) return false;
    const std::string_view head = definition.substr(start, 12);
    if (head.size() < 12) return false;
    constexpr std::string_view kCreateTable = "create table";
    for (std::size_t i = 0; i < kCreateTable.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(head[i])) != kCreateTable[i]) return false;
    return true;
}

std::vector<std::string> column_names(const db::driver::ResultSet& rows) {
    std::vector<std::string> names;
    names.reserve(rows.column_count());
    for (const auto& column : rows.columns()) names.push_back(column.name);
    return names;
}

ExportWriter::ExportWriter(ExportFormat format, std::vector<std::string> columns)
    : format_(std::move(format)), columns_(std::move(columns)) {
    switch (format_.kind) {
        case FormatKind::Json:
            out_ += '[';
            return;
        case FormatKind::Sql:
            out_ += sql_preamble(format_.sql.dialect);
            out_ += '\n';
            if (format_.sql.drop_table) {
                out_ += "DROP TABLE IF EXISTS ";
                out_ += db::sql::quote_ident(format_.sql.dialect, format_.sql.table);
                out_ += ";\n";
            }
            if (format_.sql.create_table) {
                std::string_view statement = *format_.sql.create_table;
                while (!statement.empty() && std::isspace(static_cast<unsigned char>(statement.back())) != 0)
                    statement.remove_suffix(1);
                while (!statement.empty() && statement.back() == ';') statement.remove_suffix(1);
                out_ += statement;
                out_ += ";\n\n";
            }
            for (std::size_t c = 0; c < columns_.size(); ++c)
                if (std::ranges::find(format_.sql.generated_columns, columns_[c]) == format_.sql.generated_columns.end())
                    included_.push_back(c);
            return;
        case FormatKind::Csv:
            break;
    }
    if (format_.csv.bom) out_ += "\xEF\xBB\xBF";
    if (format_.csv.header) {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (c > 0) out_ += format_.csv.delimiter;
            quote_delimited(columns_[c], format_.csv.delimiter, false, out_);
        }
        out_ += '\n';
    }
}

void ExportWriter::write_rows(const db::driver::ResultSet& rows, std::size_t first, std::size_t count) {
    if (format_.kind == FormatKind::Sql) {
        const std::uint64_t per_insert = rows_per_insert(format_.sql);
        for (std::size_t at = first; at < first + count; at += per_insert)
            insert_statement(columns_, included_, rows, at, std::min<std::size_t>(per_insert, first + count - at), format_.sql, out_);
    } else if (format_.kind == FormatKind::Json) {
        for (std::size_t r = first; r < first + count; ++r) {
            out_ += rows_ + (r - first) == 0 ? "\n" : ",\n";
            out_ += "  {\n";
            const auto row = rows.row(r);
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                out_ += "    ";
                json_string(columns_[c], out_);
                out_ += ": ";
                json_value(c < row.size() ? &row[c] : nullptr, out_);
                out_ += c + 1 < columns_.size() ? ",\n" : "\n";
            }
            out_ += "  }";
        }
    } else {
        const char separator = format_.csv.delimiter;
        const std::string_view null_text = format_.csv.null_as_text ? "NULL" : "";
        for (std::size_t r = first; r < first + count; ++r) {
            const auto row = rows.row(r);
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                if (c > 0) out_ += separator;
                delimited_field(c < row.size() ? &row[c] : nullptr, separator, null_text, out_);
            }
            out_ += '\n';
        }
    }
    rows_ += count;
}

void ExportWriter::finish() {
    if (format_.kind == FormatKind::Json) {
        out_ += rows_ == 0 ? "]\n" : "\n]\n";
    } else if (format_.kind == FormatKind::Sql) {
        out_ += '\n';
        if (format_.sql.dialect == kMySql) out_ += "SET SQL_MODE=@OLD_SQL_MODE;\n";
    }
}

TempOutput::TempOutput(std::filesystem::path target, std::filesystem::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), file_(std::move(other.file_)),
      done_(other.done_) {
    other.done_ = true;
}

std::expected<TempOutput, std::string> TempOutput::create(const std::filesystem::path& target) {
    TempOutput output(target, temporary_beside(target));
    output.file_.open(output.temporary_, std::ios::binary | std::ios::trunc);
    if (!output.file_) {
        output.done_ = true;
        return std::unexpected(std::string(std::strerror(errno)));
    }
    return output;
}

TempOutput::~TempOutput() {
    if (done_) return;
    file_.close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

std::optional<std::string> TempOutput::write(std::string& text) {
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
    if (!file_) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> TempOutput::commit() {
    file_.close();
    if (!file_) return std::string(std::strerror(errno));
    std::error_code moved;
    std::filesystem::rename(temporary_, target_, moved);
    if (moved) return moved.message();
    done_ = true;
    return std::nullopt;
}

std::string export_text(const db::driver::ResultSet& rows, const ExportFormat& format) {
    ExportWriter writer(format, column_names(rows));
    writer.write_rows(rows, 0, rows.row_count());
    writer.finish();
    return std::move(writer.pending());
}

std::string write_failed_text(const std::string& reason) {
    return lib::i18n::translate("admin.export_dialog.failed_write_file", {{"e", reason}});
}

std::string create_failed_text(const std::string& reason) {
    return lib::i18n::translate("admin.export_dialog.failed_create_file", {{"e", reason}});
}

ExportOutcome write_export(const db::driver::ResultSet& rows, const ExportFormat& format,
                           const std::filesystem::path& target, std::atomic<std::uint64_t>& progress,
                           const std::atomic<bool>& cancel) {
    auto output = TempOutput::create(target);
    if (!output) return outcome::Failed{create_failed_text(output.error())};
    ExportWriter writer(format, column_names(rows));
    const std::size_t count = rows.row_count();
    for (std::size_t first = 0; first < count; first += kBatchRows) {
        if (cancel.load()) return outcome::Cancelled{};
        writer.write_rows(rows, first, std::min(kBatchRows, count - first));
        if (auto failed = output->write(writer.pending())) return outcome::Failed{write_failed_text(*failed)};
        progress.store(writer.rows_written());
    }
    writer.finish();
    if (auto failed = output->write(writer.pending())) return outcome::Failed{write_failed_text(*failed)};
    if (auto failed = output->commit()) return outcome::Failed{write_failed_text(*failed)};
    return outcome::Done{writer.rows_written()};
}

}  // namespace velmo::transfer
