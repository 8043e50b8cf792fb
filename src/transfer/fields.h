#pragma once

// One cell as a field of a delimited (CSV, TSV) or JSON text, as the copies and exports write it.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/typed_column.h"

namespace velmo::transfer {

using db::driver::CellValue;

// Formats straight into the free end of a text: room is made before each piece, which is then
// written in place, so no field needs a text of its own. The text takes its final size when the
// cursor ends; until then nothing else may touch it.
class TextCursor {
  public:
    explicit TextCursor(std::string& out);
    TextCursor(const TextCursor&) = delete;
    TextCursor& operator=(const TextCursor&) = delete;
    ~TextCursor() { out_.resize(used()); }

    // Where the next byte goes, with at least `bytes` bytes of room behind it.
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) grow(bytes);
        return at_;
    }
    // What was written at room() ends at `end`.
    void advance_to(char* end) { at_ = end; }
    void put(char c) {
        *room(1) = c;
        ++at_;
    }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        at_ += text.size();
    }
    std::size_t used() const { return static_cast<std::size_t>(at_ - out_.data()); }
    // Drops what was written after the first `used` bytes.
    void rewind(std::size_t used) { at_ = out_.data() + used; }
    // Lets `append` add to the text itself; the cursor goes on after what it added.
    template <typename Append>
    void append_with(Append&& append) {
        out_.resize(used());
        append(out_);
        open(out_.size());
    }

  private:
    void open(std::size_t used);
    void grow(std::size_t bytes);
    std::string& out_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// How the cells of one column become CSV fields (what `export_field` decides from the engine
// and the type), decided once per column.
enum class CsvForm : std::uint8_t {
    Plain,
    NoField,
    FourDigitYear,
    // A SQLite column of a declared type, which the import reads as text or number: bytes refused.
    SqliteTyped,
    // One the import reads as bytes (sqlite_reads_bytes): anything but bytes refused.
    SqliteBinary,
    SqliteUntyped,
    Bytes,
    // A ClickHouse String, or an Array, Map or Tuple that may hold one: any bytes, but a CSV
    // field reads back as the same bytes through both our import and the server's own only
    // where they are UTF-8 text.
    Utf8Text,
    // A SQL Server geometry or geography: its text reads back under the type's default SRID, so
    // only a value of that SRID has a field.
    GeometryText,
    GeographyText
};
// Whether the column holds bytes that its engine hands over as text whenever they happen to be
// valid UTF-8 (a MySQL BIT, a ClickHouse FixedString): the files write every value of it as
// bytes, so that one column has one form and reads back as the same bytes.
bool holds_bytes(std::uint8_t dialect, std::string_view type);
// Whether a column type holds bytes: its base name (before "(") compared without regard to case
// against every blob and binary spelling of the engines.
bool is_binary_type(std::string_view type);
// Whether the CSV import reads the fields of a SQLite column of this declared type as bytes: a
// type SQLite gives BLOB affinity (it keeps values as given, so a field read as text would store
// a number as a text), or a spelling of bytes of another engine (a VARBINARY is NUMERIC to it).
bool sqlite_reads_bytes(std::string_view type);
// Whether a SQLite column of this declared type may hold values of every storage class as given:
// one of no declared type, or ANY (a STRICT table keeps its values as given; elsewhere its
// NUMERIC affinity turns a text again as it did the first time), so a field's form tells which.
bool sqlite_keeps_each_class(std::string_view type);
CsvForm csv_form(std::uint8_t dialect, std::string_view type);
// False, with nothing written, where the form has no field for the value.
bool put_csv_field(const CellValue* cell, CsvForm form, char separator, std::string_view null_text,
                   TextCursor& out);
void put_delimited_text(std::string_view text, char separator, bool empty_as_quotes,
                        TextCursor& out);

void quote_delimited(std::string_view text, char separator, bool empty_as_quotes, std::string& out);
// The cell as the grid shows it, bytes as they are: a field of a copy that refuses nothing.
void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     std::string& out);
void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     TextCursor& out);
// The same of row `row` of `column`, written as the cell it would be.
void delimited_field(const db::driver::TypedColumn& column, std::size_t row, char separator,
                     std::string_view null_text, TextCursor& out);
// The CSV field of a cell of a column of `type` (the engine's name, empty when unknown) read from
// the engine of `dialect`, in the form the CSV import reads back into that column as the same
// value: a MySQL YEAR in four digits, a SQLite infinity as the number SQLite reads as one, and
// a SQLite column with no declared type keeping each value's storage class (texts quoted,
// reals with a point or exponent). False, with nothing written, where no field carries the
// value (a DuckDB UNION, whose member a text does not name; a ClickHouse String that is not
// UTF-8).
bool export_field(const CellValue* cell, std::uint8_t dialect, std::string_view type,
                  char separator, std::string_view null_text, std::string& out);
// Why a CSV or TSV header refuses a column's name that is not UTF-8 text, which the import reads
// back as no such name.
std::string csv_name_refusal(std::string_view column);
// Why `put_csv_field` refused a value of the column written in `form`.
std::string export_field_refusal(CsvForm form, std::string_view column, std::string_view type);
// The same for the value `cell` that was refused (a text that is not UTF-8 is refused in any form).
std::string export_field_refusal(const CellValue* cell, CsvForm form, std::string_view column,
                                 std::string_view type);
void json_string(std::string_view text, std::string& out);
void json_value(const CellValue* cell, std::string& out);
// The cell as JSON, a text written as the bytes it holds.
void json_bytes_value(const CellValue* cell, std::string& out);
// The cell as a JSON file or copy writes it in a column of `form` (csv_form): bytes its engine
// hands over as text in hex, as json_bytes_value. False, with nothing written, where no JSON text
// reads back as the value: a text that is not UTF-8 (a JSON string would hold U+FFFD), bytes in a
// ClickHouse String or in a SQLite column not read as bytes (their hex would read as that text),
// a text in a SQLite column read as bytes, a DuckDB UNION (no member named), a spatial value off
// its type's SRID.
bool put_json_value(const CellValue* cell, CsvForm form, std::string& out);
// Why `put_json_value` refused `cell`, a value of the column written in `form`.
std::string json_value_refusal(const CellValue& cell, CsvForm form, std::string_view column,
                               std::string_view type);
// A column's name as a JSON file's or copy's key. False, with nothing written, where it is not
// UTF-8 text: the key would hold U+FFFD, and two such names would be one key.
bool put_json_name(std::string_view name, std::string& out);
std::string json_name_refusal(std::string_view column);
// "  " + name + ": " + value.
std::string json_field_line(std::string_view name, const CellValue* cell);

}  // namespace velmo::transfer
