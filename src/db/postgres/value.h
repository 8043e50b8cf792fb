#pragma once

// PostgreSQL values in the binary transfer format turned into cells and into the text the server
// itself would print, and cells turned into text-format parameters.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/driver/row_writer.h"
#include "db/postgres/value_decoded.h"
#include "db/postgres/value_float_text.h"
#include "db/postgres/value_format.h"

namespace velmo::db::postgres::value {

enum class TypeKind : std::uint8_t {
    Simple,
    Enum,
    Pseudo,
    Array,       // `element` is the element type
    Range,       // `element` is the bound type
    Multirange,  // `element` is the bound type of its ranges
    Domain,      // `element` is the base type
    Composite,   // `fields` are the field types
};

struct PgType {
    Oid oid = 0;
    std::string name;
    TypeKind kind = TypeKind::Simple;
    Oid element = 0;
    std::vector<Oid> fields;
};

// Built-in types by OID, and the user types a statement met, looked up once by the caller.
class TypeMap {
  public:
    TypeMap();
    const PgType* find(Oid oid) const;
    void add(PgType type);
    // OIDs among `oids` (and the types they lead to) that the map does not know.
    std::vector<Oid> unknown(const std::vector<Oid>& oids) const;

  private:
    // The built-in types are shared by every map: a read builds no table of its own.
    const std::unordered_map<Oid, PgType>* builtins_;
    std::unordered_map<Oid, PgType> types_;
};

// One result value (absent for NULL) of a column of type `oid`.
Decoded<driver::CellValue> decode_value(const TypeMap& types, Oid oid,
                                        std::optional<std::string_view> bytes);
// One non-null value written straight into a stored row's cell; texts go to the row's block.
Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::ResultSet& rows, std::size_t row, std::size_t column);
// The same into a cell of a run of rows set aside; texts go to the run's share of its block.
// `day` is the column's last day written, kept from row to row.
Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::ResultSet::RowRun& run, driver::CellValue& cell, DayMemo& day);
// True for a type whose cells never need a heap block of their own: numbers, and texts that a
// cell's size counts, inline or in the arena (a value is under 1 GB, these texts are at most
// twice its bytes, a numeric's a few hundred kilobytes).
bool cells_stay_plain(const TypeMap& types, Oid oid);
// The same given to a writer, as the cell would hold it.
Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::RowWriter& writer);
// The server's text for a binary value.
Decoded<std::string> value_text(const TypeMap& types, Oid oid, std::string_view bytes);

// The text a cell is bound as (none for NULL): numbers in decimal, floats as the server writes
// them, bytes in the "\x" hexadecimal form, texts unchanged.
std::optional<std::string> param_text(const driver::CellValue& cell);

// Pieces that the tests and the parameter encoding share.
std::string bytea_text(std::string_view bytes);
std::string date_text(std::int32_t days);
std::string time_text(std::int64_t microseconds);
std::string timestamp_text(std::int64_t microseconds, bool with_zone);
std::string utc_offset_text(std::int32_t seconds_east);
std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t microseconds);

}  // namespace velmo::db::postgres::value
