/*
 * Converts SQL Server column values into the program's cells and turns bound cells back into TDS
 * parameters. Decoding visits the variant inside a column value: the alternative it holds picks
 * the cell kind, and the column type is consulted only where one alternative serves several SQL
 * types. A row is decoded value by value, while parameters are built by a switch on the cell kind.
 * The two directions are not exact inverses, since a money or decimal value becomes a text cell
 * and goes back as a text parameter. No state is kept between calls.
 */
#include "db/sqlserver/values.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "pernock/rpc.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using pernock::ColumnType;

namespace {

// A real holding 0.1 reads as the double nearest 0.1, not as 0.100000001490116.
double widen_real(double stored) {
    // Narrowing first recovers the real as stored, and fmt then prints the shortest digits that
    // still identify that float. For example, 0.100000001490116 narrows to the float printed as
    // "0.1", and parsing that text as a double gives 0.1.
    const auto narrow = static_cast<float>(stored);
    const std::string shortest = fmt::format("{}", narrow);
    double wide = 0;
    const auto [end, ec] =
        std::from_chars(shortest.data(), shortest.data() + shortest.size(), wide);
    // Success alone is not enough, because from_chars also succeeds after reading just a prefix;
    // the end pointer must have reached the end of the text too. Otherwise the float's own value
    // is returned.
    if (ec != std::errc() || end != shortest.data() + shortest.size())
        return static_cast<double>(narrow);
    // Past the largest real the shortest digits would overflow a real column when written back.
    if (std::fabs(wide) > std::numeric_limits<float>::max()) return static_cast<double>(narrow);
    // An infinity has already left through the range check above, while a NaN compares false there
    // and is returned here. The largest float prints as 3.4028235e+38, which as a double lies
    // slightly above the float maximum, so it too returned earlier, unchanged.
    return wide;
}

}  // namespace

CellValue decode_value(const pernock::ColumnData& value) {
    // The type checks below must see the base type, or a tinyint or real held in a sql_variant
    // would miss its special case.
    const ColumnType type = value.type == ColumnType::SSVariant ? value.variant_base : value.type;
    return std::visit(
        [&](const auto& v) -> CellValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return CellValue::null();
            } else if constexpr (std::is_same_v<T, bool>) {
                return CellValue::from_uint(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // Integers of several widths share this alternative, so the type decides the sign.
                // Bit is listed so that it gives an unsigned cell whether it arrives as a bool or
                // as an integer.
                if (type == ColumnType::Int1 || type == ColumnType::Bit || type == ColumnType::Bitn)
                    return CellValue::from_uint(static_cast<std::uint64_t>(v));
                return CellValue::from_int(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // Only a Float4 goes through the float round trip; a Float8 would lose digits in
                // it.
                return CellValue::from_float(type == ColumnType::Float4 ? widen_real(v) : v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return CellValue::from_text(v);
            } else if constexpr (std::is_same_v<T, pernock::Binary>) {
                return CellValue::from_bytes(std::span<const std::uint8_t>(v.bytes));
            } else if constexpr (std::is_same_v<T, pernock::Money> ||
                                 std::is_same_v<T, pernock::Guid>) {
                // Money as exact text: a double cannot hold every money value, and a write takes
                // the text back.
                return CellValue::from_text(v.text());
            } else if constexpr (std::is_same_v<T, pernock::Numeric>) {
                // A cell of scale 0 is the whole number alone, without the display's ".0".
                std::string text = v.text();
                // With scale 0, "12.0" becomes "12". With scale 1 the same text stays whole,
                // because its last digit belongs to the value.
                if (v.scale == 0 && text.ends_with(".0")) text.resize(text.size() - 2);
                return CellValue::from_text(text);
            } else {
                // This branch takes every alternative not named above, so a new one that offers
                // text() would compile and come out as a date-time cell.
                return CellValue::from_date_time(v.text());
            }
        },
        value.value);
}

std::vector<CellValue> row_to_cells(const pernock::Row& row) {
    std::vector<CellValue> cells;
    cells.reserve(row.data.size());
    for (const auto& v : row.data) cells.push_back(decode_value(v));
    return cells;
}

// Each cell must yield exactly one parameter, in order; a case that pushed none or two would shift
// all the parameters after it.
std::vector<pernock::ColumnData> to_tds_params(const std::vector<CellValue>& values) {
    std::vector<pernock::ColumnData> out;
    out.reserve(values.size());
    constexpr auto kSignedMax =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const auto& v : values) {
        switch (v.kind()) {
            case driver::CellKind::Null:
                // A null cell has no SQL type to pass on, so it goes as a text parameter without a
                // value.
                out.push_back(pernock::text_value(std::nullopt));
                break;
            case driver::CellKind::Int:
                out.push_back(pernock::int_value(v.as_int()));
                break;
            case driver::CellKind::UInt:
                // 9223372036854775807 still goes as an integer. One more would turn negative in
                // the cast, so from there on the decimal digits are sent.
                if (v.as_uint() <= kSignedMax)
                    out.push_back(pernock::int_value(static_cast<std::int64_t>(v.as_uint())));
                else
                    out.push_back(pernock::text_value(std::to_string(v.as_uint())));
                break;
            case driver::CellKind::Float: {
                pernock::ColumnData d;
                d.type = ColumnType::Float8;
                d.value = v.as_float();
                out.push_back(std::move(d));
                break;
            }
            // An empty byte cell still stores a Binary in the parameter, which keeps it distinct
            // from a null.
            case driver::CellKind::Bytes: {
                pernock::ColumnData d;
                d.type = ColumnType::BigVarBin;
                const auto bytes = v.payload_bytes();
                d.value = pernock::Binary{{bytes.begin(), bytes.end()}};
                out.push_back(std::move(d));
                break;
            }
            default:
                out.push_back(pernock::text_value(v.payload()));
                break;
        }
    }
    return out;
}

std::optional<std::string> column_type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Bit:
            return "bit";
        case ColumnType::Int1:
            return "tinyint";
        case ColumnType::Int2:
            return "smallint";
        case ColumnType::Int4:
            return "int";
        case ColumnType::Int8:
            return "bigint";
        case ColumnType::Datetime4:
            return "smalldatetime";
        case ColumnType::Float4:
            return "real";
        case ColumnType::Float8:
            return "float";
        case ColumnType::Money:
            return "money";
        case ColumnType::Datetime:
            return "datetime";
        case ColumnType::Money4:
            return "smallmoney";
        case ColumnType::Guid:
            return "uniqueidentifier";
        case ColumnType::Decimaln:
            return "decimal";
        case ColumnType::Numericn:
            return "numeric";
        case ColumnType::Daten:
            return "date";
        case ColumnType::Timen:
            return "time";
        case ColumnType::Datetime2:
            return "datetime2";
        case ColumnType::DatetimeOffsetn:
            return "datetimeoffset";
        case ColumnType::BigVarBin:
            return "varbinary";
        case ColumnType::BigVarChar:
            return "varchar";
        case ColumnType::BigBinary:
            return "binary";
        case ColumnType::BigChar:
            return "char";
        case ColumnType::NVarchar:
            return "nvarchar";
        case ColumnType::NChar:
            return "nchar";
        case ColumnType::Xml:
            return "xml";
        case ColumnType::Text:
            return "text";
        case ColumnType::Image:
            return "image";
        case ColumnType::NText:
            return "ntext";
        // The column is named as the variant itself. Unlike decode_value, nothing here looks at a
        // base type, since that belongs to a single value.
        case ColumnType::SSVariant:
            return "sql_variant";
        // Bitn also ends here although decode_value handles it, so callers must cope with a
        // missing name.
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::db::sqlserver
