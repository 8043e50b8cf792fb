#include "pernock/login7.h"

#include <array>

#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

std::vector<std::uint8_t> encode_login7(const LoginMessage& m) {
    constexpr std::size_t fixed = 94;
    std::vector<std::uint8_t> out(fixed, 0);
    put_u32(out, 4, m.tds_version);
    put_u32(out, 8, m.packet_size);
    put_u32(out, 12, 0x07000000);  // client program version
    put_u32(out, 16, m.client_pid);
    // OptionFlags1: USE_DB_ON, INIT_DB_FATAL, SET_LANG_ON; OptionFlags2: INIT_LANG_FATAL, ODBC_ON.
    out[24] = 0xE0;
    out[25] = 0x03;
    out[26] = m.read_only_intent ? 0x20 : 0x00;
    put_u32(out, 32, 0x0409);  // client LCID

    auto put_text = [&](std::size_t slot, const std::string& text, bool scramble) {
        auto units = utf8_to_utf16le(text);
        if (scramble)
            for (auto& b : units) b = static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
        put_u16(out, slot, static_cast<std::uint16_t>(out.size()));
        put_u16(out, slot + 2, static_cast<std::uint16_t>(units.size() / 2));
        out.insert(out.end(), units.begin(), units.end());
        std::fill(units.begin(), units.end(), 0);
    };
    put_text(36, m.host_name, false);
    put_text(40, m.user, false);
    put_text(44, m.password, true);
    put_text(48, m.app_name, false);
    put_text(52, m.server_name, false);
    const bool federated = !m.access_token.empty();
    std::size_t extension_pointer = 0;
    if (federated) {
        out[27] = 0x10;  // the feature extension follows
        put_u16(out, 56, static_cast<std::uint16_t>(out.size()));
        put_u16(out, 58, 4);
        extension_pointer = out.size();
        out.insert(out.end(), 4, 0);  // its offset, known once the other fields are written
    } else {
        put_u16(out, 56, static_cast<std::uint16_t>(out.size()));
    }
    put_text(60, m.library_name, false);
    put_text(64, "", false);  // language: the server's default
    put_text(68, m.database, false);
    // ClientID (MAC address) stays zero; attach-file and change-password are empty.
    put_u16(out, 78, static_cast<std::uint16_t>(out.size()));
    if (!m.sspi.empty()) {
        out[25] |= 0x80;  // integrated security
        put_u16(out, 80, static_cast<std::uint16_t>(m.sspi.size()));
        out.insert(out.end(), m.sspi.begin(), m.sspi.end());
    }
    for (std::size_t slot : {82, 86}) put_u16(out, slot, static_cast<std::uint16_t>(out.size()));
    if (federated) {
        put_u32(out, extension_pointer, static_cast<std::uint32_t>(out.size()));
        auto token = utf8_to_utf16le(m.access_token);
        out.push_back(0x02);  // FEDAUTH
        const auto data_at = out.size();
        out.insert(out.end(), 4, 0);
        out.push_back(
            static_cast<std::uint8_t>(0x01 << 1 | (m.fed_auth_echo ? 1 : 0)));  // security token
        const auto len_at = out.size();
        out.insert(out.end(), 4, 0);
        put_u32(out, len_at, static_cast<std::uint32_t>(token.size()));
        out.insert(out.end(), token.begin(), token.end());
        std::fill(token.begin(), token.end(), 0);
        put_u32(out, data_at, static_cast<std::uint32_t>(out.size() - data_at - 4));
        out.push_back(0xFF);
    }
    put_u32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

}  // namespace velmo::pernock
