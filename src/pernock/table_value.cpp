/*
 * Serialises a table-valued parameter by appending to the caller's buffer: type name, column
 * metadata or a mark for its absence, then the rows and an end byte. Column count and row widths
 * are checked before the first byte is written, but a later failure leaves a partly written
 * parameter in the buffer, which the caller must not send.
 */
#include "pernock/table_value.h"

#include "pernock/message_reader.h"
#include "pernock/value_encoder.h"

namespace velmo::pernock {

Result<void> encode_table_value(const TableValue& t, std::vector<std::uint8_t>& out) {
    const std::size_t columns = t.columns ? t.columns->size() : 0;
    // 0xFFFF in the count field stands for absent metadata, so 0xFFFE is the largest real count.
    if (columns > 0xFFFE)
        return protocol_error("a table-valued parameter has more than 65534 columns");
    // A row of another width would shift every later value into the wrong column on the server.
    if (t.columns)
        for (const auto& row : t.rows)
            if (row.size() != columns)
                return protocol_error("a table-valued parameter row holds " +
                                      std::to_string(row.size()) + " values for " +
                                      std::to_string(columns) + " columns");
    out.push_back(0xF3);
    out.push_back(0);  // the database name, always empty
    if (auto r = write_b_varchar(t.type_schema, out); !r) return r;
    if (auto r = write_b_varchar(t.table_type, out); !r) return r;
    // The count goes out low byte first: 300 columns become 2C 01. An empty but present column
    // list writes a count of 0, which differs from the mark used when there is no list.
    if (t.columns) {
        out.push_back(static_cast<std::uint8_t>(columns));
        out.push_back(static_cast<std::uint8_t>(columns >> 8));
        for (const auto& c : *t.columns) {
            out.insert(out.end(), {0, 0, 0, 0});  // user type
            out.push_back(static_cast<std::uint8_t>(c.flags));
            out.push_back(static_cast<std::uint8_t>(c.flags >> 8));
            if (auto r = encode_type_info(c.type, out); !r) return r;
            // These three types carry a table name between the type information and the column
            // name. Its length is in UTF-16 code units, half the byte size of units, and has to
            // fit two bytes.
            if (c.type.type == type_byte::Text || c.type.type == type_byte::NText ||
                c.type.type == type_byte::Image) {
                const auto units = utf8_to_utf16le(c.table_name);
                if (units.size() / 2 > 0xFFFF)
                    return std::unexpected(TdsError::bulk_input("table name is too long (" +
                                                                std::to_string(units.size() / 2) +
                                                                " UTF-16 code units, max 65535)"));
                out.push_back(static_cast<std::uint8_t>(units.size() / 2));
                out.push_back(static_cast<std::uint8_t>(units.size() / 2 >> 8));
                out.insert(out.end(), units.begin(), units.end());
            }
            out.push_back(0);  // the column name is not sent
        }
    } else {
        out.insert(out.end(), {0xFF, 0xFF});  // no metadata
    }
    out.push_back(0);  // no ORDER and no unique-key information
    for (const auto& row : t.rows) {
        // A 1 opens each row and the 0 after the loop ends the table, so a table without rows
        // consists of the end byte alone at this point.
        out.push_back(0x01);
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (t.columns) {
                // The indexing relies on the width check at the top, which made every row as wide
                // as the column list. Without columns, row widths are not checked.
                if (auto r = encode_column_value(row[k], (*t.columns)[k].type, out); !r) return r;
                continue;
            }
            // Without metadata each value carries its own type.
            if (auto r = encode_value(row[k], out); !r) return r;
        }
    }
    out.push_back(0);
    return {};
}

}  // namespace velmo::pernock
