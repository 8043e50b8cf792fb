#include "transfer/csv_import/rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/driver/sql_dialect.h"
#include "db/sql/bit_literal.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "transfer/fields.h"

namespace velmo::transfer::csv_import {

using db::driver::CellValue;
using db::driver::DbError;
using lib::i18n::t;

ValueKind value_kind_for_type(std::string_view type) {
    return is_binary_type(type) ? ValueKind::Binary : ValueKind::Plain;
}

namespace {

// A MySQL spatial column takes the bytes the server stores, which the export writes as hex.
bool mysql_spatial_type(std::string_view type) {
    const std::string base = lib::ascii_lower(type.substr(0, type.find_first_of("( \t")));
    static constexpr std::array<std::string_view, 9> kSpatial = {
        "geometry",        "point",        "linestring",         "polygon",       "multipoint",
        "multilinestring", "multipolygon", "geometrycollection", "geomcollection"};
    return std::ranges::find(kSpatial, base) != kSpatial.end();
}

}  // namespace

ValueKind value_kind_for_column(std::uint8_t dialect, std::string_view type) {
    if (dialect == db::driver::kDialectSqlite) {
        if (sqlite_keeps_each_class(type)) return ValueKind::ByForm;
        return sqlite_reads_bytes(type) ? ValueKind::Binary : ValueKind::Plain;
    }
    if (dialect == db::driver::kDialectMySql && mysql_spatial_type(type)) return ValueKind::Binary;
    // The export writes these as bytes: their 0x literals are read back as those bytes.
    if (holds_bytes(dialect, type))
        return dialect == db::driver::kDialectMySql ? ValueKind::BitNumber : ValueKind::Binary;
    return value_kind_for_type(type);
}

namespace {

// An unquoted field as the number or bytes it writes, else a text.
CellValue value_by_form(std::string_view field) {
    const char* begin = field.data();
    const char* end = begin + field.size();
    const bool digits =
        !field.empty() && field.find_first_not_of("-0123456789") == std::string_view::npos;
    if (digits) {
        std::int64_t n = 0;
        if (const auto [at, ec] = std::from_chars(begin, end, n); ec == std::errc() && at == end)
            return CellValue::from_int(n);
    }
    // SQLite's own spelling of an infinity, which no finite double reaches.
    if (field == "9e999") return CellValue::from_float(std::numeric_limits<double>::infinity());
    if (field == "-9e999") return CellValue::from_float(-std::numeric_limits<double>::infinity());
    if (field.find_first_of(".eE") != std::string_view::npos &&
        field.find_first_not_of("-+.0123456789eE") == std::string_view::npos) {
        double d = 0;
        if (const auto [at, ec] = std::from_chars(begin, end, d);
            ec == std::errc() && at == end && std::isfinite(d))
            return CellValue::from_float(d);
    }
    if (field.starts_with("0x") || field.starts_with("0X"))
        if (auto bytes = parse_hex(field)) return CellValue::from_bytes(*bytes);
    return CellValue::from_text(field);
}

}  // namespace

CsvImportRows::CsvImportRows(CsvReader reader, CsvParseOptions options,
                             std::vector<std::size_t> sources, std::vector<ValueKind> kinds)
    : reader_(std::move(reader)),
      options_(options),
      sources_(std::move(sources)),
      kinds_(std::move(kinds)) {
    kinds_.resize(sources_.size(), ValueKind::Plain);
}

std::expected<CellValue, std::string> CsvImportRows::cell_value(std::string& cell, bool quoted,
                                                                ValueKind kind, std::uint64_t line,
                                                                std::size_t source) const {
    // Quotes make a text: "" is the empty text and "NULL" the word, as the export writes them.
    if (reads_as_null(cell, quoted, options_)) return CellValue::null();
    if (kind == ValueKind::Plain || (kind == ValueKind::ByForm && quoted))
        return CellValue::from_text(cell);
    if (kind == ValueKind::ByForm) return value_by_form(cell);
    const auto column = [&] {
        return source < header_.size() && !header_[source].empty() ? header_[source]
                                                                   : column_number_name(source + 1);
    };
    if (kind == ValueKind::BitNumber) {
        // An old export's 0x bytes read as the same number; a text would store its bytes.
        if (const auto number = db::sql::mysql_bit_number(cell); number && !quoted)
            return CellValue::from_uint(*number);
        return std::unexpected(
            t("transfer.csv_import.invalid_bit", {{"line", line}, {"col", column()}}));
    }
    auto binary = parse_binary_text(cell);
    if (auto* bytes = std::get_if<std::string>(&binary)) return CellValue::from_bytes(*bytes);
    if (std::holds_alternative<NotBinary>(binary)) return CellValue::from_bytes(cell);
    const auto error = std::get<HexError>(binary);
    return std::unexpected(
        t("transfer.csv_import.invalid_binary",
          {{"line", line}, {"col", column()}, {"reason", hex_error_text(error)}}));
}

std::expected<std::optional<Row>, DbError> CsvImportRows::next() {
    if (done_) return std::optional<Row>();
    auto got = reader_.read(record_);
    if (!got) {
        done_ = true;
        return std::unexpected(DbError::other(std::move(got.error().message)));
    }
    if (!*got) {
        done_ = true;
        return std::optional<Row>();
    }
    const std::uint64_t line = record_.line;
    const std::size_t count = record_.fields.size();
    if (!width_) width_ = count;
    // The record's own faults: it is refused, the next one is read.
    if (count != *width_)
        return std::unexpected(
            DbError::invalid_data(t("transfer.csv_import.column_count_mismatch",
                                    {{"line", line}, {"count", count}, {"width", *width_}})));
    Row row;
    row.reserve(sources_.size());
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const std::size_t source = sources_[i];
        if (source >= count)
            return std::unexpected(DbError::invalid_data(
                t("transfer.csv_import.missing_column", {{"line", line}, {"col", source + 1}})));
        const bool quoted = source < record_.quoted.size() && record_.quoted[source];
        auto value = cell_value(record_.fields[source], quoted, kinds_[i], line, source);
        if (!value) return std::unexpected(DbError::invalid_data(std::move(value.error())));
        row.push_back(std::move(*value));
    }
    return std::optional<Row>(std::move(row));
}

std::optional<db::driver::CsvFileOrigin> CsvImportRows::file_origin() const {
    if (options_.encoding != 0) return std::nullopt;
    if (std::ranges::any_of(kinds_, [](ValueKind kind) { return kind != ValueKind::Plain; }))
        return std::nullopt;
    std::size_t width = width_.value_or(0);
    if (!options_.has_header) {
        auto first = read_preview(path_, options_, 1);
        if (!first) return std::nullopt;
        width = first->columns.size();
    }
    if (done_ || width == 0) return std::nullopt;
    db::driver::CsvFileOrigin origin;
    origin.path = path_;
    origin.delimiter = static_cast<char>(options_.delimiter);
    origin.has_header = options_.has_header;
    origin.empty_as_null = options_.empty_as_null;
    origin.null_text_as_null = options_.null_text_as_null;
    origin.width = width;
    origin.sources = sources_;
    origin.bytes_read = counter_;
    return origin;
}

std::expected<CsvImportRows, std::string> open_rows(
    const std::string& path, const CsvParseOptions& options, std::vector<std::size_t> sources,
    std::vector<ValueKind> kinds, std::shared_ptr<std::atomic<std::uint64_t>> counter) {
    auto reader = open_reader(path, options, counter);
    if (!reader) return std::unexpected(std::move(reader.error()));
    CsvImportRows rows(std::move(*reader), options, std::move(sources), std::move(kinds));
    rows.path_ = path;
    rows.counter_ = std::move(counter);
    if (options.has_header) {
        auto got = rows.reader_.read(rows.record_);
        if (!got) return std::unexpected(std::move(got.error().message));
        if (*got) {
            rows.width_ = rows.record_.fields.size();
            rows.header_ = std::move(rows.record_.fields);
        } else {
            rows.done_ = true;
        }
    }
    return rows;
}

}  // namespace velmo::transfer::csv_import
