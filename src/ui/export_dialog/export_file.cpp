/*
 * Turns a result set into CSV or JSON text and either returns it as a string or writes it to a
 * file. Both routes share one row loop, which hands its text in pieces to a callback that stores
 * it and says whether to continue. The file route fills a temporary file beside the target and
 * renames it into place only after the last piece is written and the file closed, so a cancelled
 * or failed write leaves an existing target as it was. Its progress counter and cancel flag are
 * atomics shared with the caller.
 */
#include "ui/export_dialog/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "lib/i18n.h"
#include "ui/content/grid/copy_formats.h"

namespace velmo::ui::export_dialog {

namespace {

// A flush comes after this many rows or once the buffer reaches kFlushBytes, whichever is first;
// with small rows, 2500 of them flush at 1000, 2000 and the end.
constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kFlushBytes = 256 * 1024;

// Builds the file's text batch by batch; `flush` takes each piece and answers whether to go on.
// Answers false when a flush stopped it.
bool stream(const db::driver::ResultSet& rows, const ExportFormat& format,
            const std::function<bool(std::string&, std::uint64_t)>& flush) {
    // Only `flush` empties this buffer; a callback that left the piece uncleared would get the
    // same text again.
    std::string out;
    const auto& columns = rows.columns();
    const std::size_t count = rows.row_count();
    if (format.kind == FormatKind::Json) {
        out += '[';
        for (std::size_t r = 0; r < count; ++r) {
            // The comma goes before a row, so the last one has none after it; zero rows give "[]".
            out += r == 0 ? "\n" : ",\n";
            out += "  {\n";
            const auto row = rows.row(r);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                out += "    ";
                content::grid::json_string(columns[c].name, out);
                out += ": ";
                // A row shorter than the column list passes a null pointer for its missing cells.
                content::grid::json_value(c < row.size() ? &row[c] : nullptr, out);
                out += c + 1 < columns.size() ? ",\n" : "\n";
            }
            out += "  }";
            if (((r + 1) % kBatchRows == 0 || out.size() >= kFlushBytes) && !flush(out, r + 1)) return false;
        }
        out += count == 0 ? "]\n" : "\n]\n";
        return flush(out, count);
    }
    const char separator = format.csv.delimiter;
    const std::string_view null_text = format.csv.null_as_text ? "NULL" : "";
    // The UTF-8 byte order mark must be the file's first bytes, ahead of the header.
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

// Staying in the target's directory keeps the later rename within one filesystem. "orders.csv"
// with random value 0x1a2b becomes ".orders.csv.00001a2b.part".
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
    // The delimiter alone decides: a tab gives "tsv", any other character "csv".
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
        // Cancel is polled only here, once per piece, including the final one.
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
    // Closing writes out buffered bytes, so a full disk may show up only now; hence `file` is
    // tested again below.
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
