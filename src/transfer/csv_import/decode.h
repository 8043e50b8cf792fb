#pragma once

// Reading a CSV file for the import: its bytes, in one of eleven encodings (a UTF-8 or UTF-16 byte
// order mark overrides the choice), decoded to UTF-8 in fixed blocks and stopped at the first
// invalid sequence; records split by a small RFC 4180 reader (quoted fields may span lines, CR, LF
// and CRLF end records, blank lines are skipped, each record knows the line it starts on); the
// preview; and every failure as one message that names the line.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::transfer::csv_import {

// 0 UTF-8, 1 UTF-16 LE, 2 UTF-16 BE, 3 GB18030, 4 Big5, 5 Shift_JIS, 6 EUC-JP, 7 EUC-KR,
// 8 windows-1250, 9 windows-1251, 10 windows-1252; anything above 10 reads as UTF-8.
using CsvEncoding = std::uint8_t;
inline constexpr CsvEncoding kEncodingCount = 11;

struct CsvParseOptions {
    char32_t delimiter = U',';
    bool has_header = true;
    // On, as the export writes NULL: an unquoted empty field, while "" stays an empty text.
    bool empty_as_null = true;
    bool null_text_as_null = true;
    CsvEncoding encoding = 0;

    friend bool operator==(const CsvParseOptions&, const CsvParseOptions&) = default;
};

struct CsvPreview {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // Per row and field, as CsvRecord::quoted; a field past its row's end reads as unquoted.
    std::vector<std::vector<bool>> quoted;
};

// Whether a field reads as NULL under the options: only unquoted, so "" and "NULL" stay texts.
bool reads_as_null(std::string_view field, bool quoted, const CsvParseOptions& options);

std::string encoding_label(CsvEncoding encoding);
std::vector<std::string> encoding_choices();
// "Tab", "Comma", "Semicolon", else the character itself.
std::string delimiter_label(char32_t delimiter);
// "Column %{i}".
std::string column_number_name(std::uint64_t number);
// "Line %{line}: not valid %{encoding} text. Choose the file's actual encoding under Encoding."
std::string decode_error_text(std::uint64_t line, CsvEncoding encoding);

// A failure while reading: the message, and whether it is about one record (its width, its
// cells) rather than the file, after which reading can go on.
struct ReadError {
    std::string message;
    bool record_level = false;
};

// The file's bytes as UTF-8 text, block by block. Adds every raw byte read to `counter`.
class DecodingReader {
  public:
    DecodingReader(std::FILE* file, CsvEncoding encoding,
                   std::shared_ptr<std::atomic<std::uint64_t>> counter);
    ~DecodingReader();
    DecodingReader(const DecodingReader&) = delete;
    DecodingReader& operator=(const DecodingReader&) = delete;

    // The next piece of decoded text; empty at the end.
    std::expected<std::string_view, ReadError> next();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One record: its fields and the 1-based physical line it starts on.
struct CsvRecord {
    std::vector<std::string> fields;
    std::uint64_t line = 0;
    // Per field: whether it was written in quotes, so that "" and "NULL" stay texts.
    std::vector<bool> quoted;
};

// Splits decoded text into records. Blank lines are skipped, but in a file whose first record
// has one field a blank line is a record of one empty field: the export writes a NULL of a
// one-column row so. Without a header the blank lines before that first record are such records
// too, as are those of a file of only line breaks. CR CR LF ends one line.
class CsvReader {
  public:
    CsvReader(std::unique_ptr<DecodingReader> input, char delimiter, CsvEncoding encoding,
              bool has_header = true);
    // False at the end of the text. A quoted field still open at the end is an error: the file
    // was cut short, and the rest of it would read as that one field.
    std::expected<bool, ReadError> read(CsvRecord& record);

    // A record whose fields take more bytes than this ends the reading with an error: a line of
    // gigabytes would take the program's memory. 2^31 - 1 is the most SQLite or SQL Server takes
    // in one value; the bound is on the whole record, so two fields of 1.5 GB are refused too.
    static constexpr std::size_t kRecordLimit = 2147483647;
    void limit_record_bytes(std::size_t bytes) { record_limit_ = bytes; }

  private:
    std::expected<bool, ReadError> fill();
    std::expected<bool, ReadError> read_record(CsvRecord& record);
    void blank_record(CsvRecord& record, std::uint64_t line);

    std::unique_ptr<DecodingReader> input_;
    char delimiter_;
    CsvEncoding encoding_;
    std::string_view chunk_;
    std::uint64_t line_ = 1;
    bool at_end_ = false;
    bool after_cr_ = false;  // the last byte handed out was a CR ending a line
    bool has_header_ = true;
    std::size_t record_limit_ = kRecordLimit;
    std::optional<bool> one_field_;  // whether the first record has one field; none before it
    // Without a header: the blank lines before the first record, from this line on, and that
    // record, held while they are handed out.
    std::uint64_t leading_blanks_ = 0;
    std::uint64_t first_blank_line_ = 0;
    std::optional<CsvRecord> held_;
};

// Opens `path` for reading with the options' encoding and delimiter.
std::expected<CsvReader, std::string> open_reader(
    const std::string& path, const CsvParseOptions& options,
    std::shared_ptr<std::atomic<std::uint64_t>> counter);

// The header (with `has_header`) and at most `max_rows` further records.
std::expected<CsvPreview, std::string> read_preview(const std::string& path,
                                                    const CsvParseOptions& options,
                                                    std::size_t max_rows);

}  // namespace velmo::transfer::csv_import
