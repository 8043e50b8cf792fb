/*
 * Decodes two kinds of token from a MessageReader into structs. Both start with a 16-bit length in
 * bytes: decode_order derives its entry count from it, while decode_col_info counts consumed bytes
 * against it, because its entries vary in size. Errors of the reader are passed on, and contents
 * that do not fit the length become protocol errors.
 */
#include "pernock/browse_tokens.h"

#include <algorithm>
#include <vector>

namespace velmo::pernock {

namespace {

// Carries an error over into a Result of another value type.
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

}  // namespace

Result<TokenOrder> decode_order(MessageReader& reader) {
    auto length = reader.u16();
    if (!length) return fail(length);
    // An odd length would leave one byte unread, and whatever is read next would start one byte
    // off.
    if (*length % 2 != 0)
        return protocol_error("ORDER token length " + std::to_string(*length) +
                              " is not a multiple of 2");
    TokenOrder order;
    // A 16-bit length allows up to 32767 entries; at most 8192 are reserved before any has
    // arrived, and the vector grows if more come.
    order.column_indexes.reserve(std::min<std::size_t>(*length / 2u, 8192));
    for (std::size_t i = 0; i < *length / 2u; ++i) {
        auto column = reader.u16();
        if (!column) return fail(column);
        order.column_indexes.push_back(*column);
    }
    return order;
}

Result<TokenColInfo> decode_col_info(MessageReader& reader) {
    auto length = reader.u16();
    if (!length) return fail(length);
    const std::size_t total = *length;
    std::size_t consumed = 0;
    TokenColInfo info;
    while (consumed < total) {
        if (total - consumed < 3)
            return protocol_error("COLINFO entry header extends past the token length");
        std::vector<std::uint8_t> head;
        if (auto ok = reader.bytes(3, head); !ok) return std::unexpected(ok.error());
        consumed += 3;
        ColInfo entry{head[0], head[1], head[2], std::nullopt};
        // With bit 0x20 set, a name follows the three bytes: a count byte, then that many UTF-16
        // units. Otherwise col_name stays nullopt.
        if ((entry.status & 0x20) != 0) {
            if (consumed == total)
                return protocol_error("COLINFO ColName length byte extends past the token length");
            auto units = reader.u8();
            if (!units) return fail(units);
            consumed += 1;
            // With total 10 and 4 bytes consumed, 6 are left: a count of 3 fits exactly, while 4
            // would need 8 and is refused before the name is read.
            if (total - consumed < std::size_t{2} * *units)
                return protocol_error("COLINFO ColName extends past the token length");
            std::vector<std::uint8_t> raw;
            if (auto ok = reader.bytes(std::size_t{2} * *units, raw); !ok)
                return std::unexpected(ok.error());
            consumed += raw.size();
            auto name = utf16le_to_utf8(raw);
            if (!name) return protocol_error("COLINFO ColName is not valid UTF-16");
            entry.col_name = std::move(*name);
        }
        info.columns.push_back(std::move(entry));
    }
    return info;
}

}  // namespace velmo::pernock
