/*
 * Turns a result set into CSV, tab-separated or JSON text through one formatter, which builds the
 * text row by row in a buffer and passes it to a callback. The file writer and the in-memory
 * version differ only in that callback, so both give the same text. A callback must empty the
 * buffer it is given, or the same text would be passed on again, and it returns false to stop the
 * formatting early.
 */
#include "ui/content/query_tab/result_export.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "ui/content/grid/copy_formats.h"

namespace velmo::ui::content::query_tab {

namespace {

// 1,048,576 bytes, compared only after a whole row, so a piece can run over by up to one row.
constexpr std::size_t kChunk = 1 << 20;

// Calls `flush` with each piece of the text as it grows past the chunk size, and with the rest.
void stream_text(const db::driver::ResultSet& rows, ExportFormat format,
                 const std::function<bool(std::string&)>& flush) {
    std::string out;
    const auto& columns = rows.columns();
    if (format == ExportFormat::Json) {
        out += '[';
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            out += r == 0 ? "\n  {" : ",\n  {";
            const auto row = rows.row(r);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) out += ", ";
                grid::json_string(columns[c].name, out);
                out += ": ";
                grid::json_value(&row[c], out);
            }
            out += '}';
            if (out.size() >= kChunk && !flush(out)) return;
        }
        // No rows give "[]" and a newline; otherwise the closing bracket goes on its own line
        // after the last object.
        out += rows.row_count() == 0 ? "]\n" : "\n]\n";
        flush(out);
        return;
    }
    const char separator = format == ExportFormat::Csv ? ',' : '\t';
    // A null is an empty field in CSV but the word NULL in tab-separated text.
    const std::string_view null_text = format == ExportFormat::Csv ? "" : "NULL";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += separator;
        grid::quote_delimited(columns[c].name, separator, false, out);
    }
    out += '\n';
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) out += separator;
            grid::delimited_field(&row[c], separator, null_text, out);
        }
        out += '\n';
        if (out.size() >= kChunk && !flush(out)) return;
    }
    flush(out);
}

}  // namespace

std::string_view export_extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Csv:
            return ".csv";
        case ExportFormat::Tsv:
            return ".tsv";
        case ExportFormat::Json:
            break;
    }
    return ".json";
}

std::string result_text(const db::driver::ResultSet& rows, ExportFormat format) {
    std::string text;
    stream_text(rows, format, [&text](std::string& piece) {
        text += piece;
        piece.clear();
        return true;
    });
    return text;
}

std::expected<void, std::string> write_result_file(const db::driver::ResultSet& rows, ExportFormat format,
                                                   const std::string& path) {
    // Binary mode keeps each '\n' a single byte on Windows too. An existing file is emptied here,
    // so a later failure leaves it partly written.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected(path + ": " + std::strerror(errno));
    bool ok = true;
    stream_text(rows, format, [&](std::string& piece) {
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
        ok = static_cast<bool>(file);
        return ok;
    });
    // Closing writes out what the stream still buffers, so a full disk may show only now; the
    // stream is therefore tested again afterwards.
    file.close();
    if (!ok || !file) return std::unexpected(path + ": " + std::strerror(errno));
    return {};
}

}  // namespace velmo::ui::content::query_tab
