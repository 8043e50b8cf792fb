#include "pernock/login7.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {

constexpr std::size_t fixed_size = 94;

// Indexed writes into the buffer of the computed size: it never grows.
class Cursor {
  public:
    explicit Cursor(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8_at(std::size_t at, std::uint8_t v) { out_.at(at) = v; }
    void le_at(std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out_.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Bytes at the data position, which then moves past them.
    void data(std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(position));
        position += bytes.size();
    }
    void data_le(std::uint64_t v, int n) {
        le_at(position, v, n);
        position += static_cast<std::size_t>(n);
    }
    std::size_t position = fixed_size;

  private:
    std::vector<std::uint8_t>& out_;
};

std::size_t units_of(const std::string& text) {
    auto units = utf8_to_utf16le(text);
    std::fill(units.begin(), units.end(), 0);
    return units.size() / 2;
}

}  // namespace

std::vector<std::uint8_t> encode_login7(const LoginMessage& m) {
    const bool federated = !m.access_token.empty();
    const std::size_t token_units = federated ? units_of(m.access_token) : 0;
    const std::size_t total =
        fixed_size +
        2 * (units_of(m.host_name) + units_of(m.user) + units_of(m.password) +
             units_of(m.app_name) + units_of(m.server_name) + units_of(m.database)) +
        m.sspi.size() + (federated ? 15 + 2 * token_units + (m.nonce ? 32 : 0) : 0);
    std::vector<std::uint8_t> out(total, 0);
    Cursor c(out);
    c.le_at(4, m.tds_version, 4);
    c.le_at(8, m.packet_size, 4);
    c.le_at(12, m.client_prog_ver, 4);
    c.le_at(16, m.client_pid, 4);
    c.le_at(20, m.connection_id, 4);
    c.u8_at(24, m.option_flags_1);
    c.u8_at(25, static_cast<std::uint8_t>(m.sspi.empty() ? m.option_flags_2 & ~0x80
                                                         : m.option_flags_2 | 0x80));
    c.u8_at(26, m.type_flags);
    c.u8_at(27, static_cast<std::uint8_t>(federated ? m.option_flags_3 | 0x10 : m.option_flags_3));
    c.le_at(28, static_cast<std::uint32_t>(m.client_timezone), 4);
    c.le_at(32, m.client_lcid, 4);

    auto text = [&](std::size_t slot, const std::string& value, bool scramble) {
        auto units = utf8_to_utf16le(value);
        if (scramble)
            for (auto& b : units) b = static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
        c.le_at(slot, c.position, 2);
        c.le_at(slot + 2, units.size() / 2, 2);
        c.data(units);
        std::fill(units.begin(), units.end(), 0);
    };
    auto empty = [&](std::size_t slot) { c.le_at(slot, c.position, 2); };
    text(36, m.host_name, false);
    text(40, m.user, false);
    text(44, m.password, true);
    text(48, m.app_name, false);
    text(52, m.server_name, false);
    empty(56);  // the extension, placed after the SSPI blob
    empty(60);  // client interface name
    empty(64);  // language: the server's default
    text(68, m.database, false);
    c.le_at(72, 0, 4);  // client id
    c.le_at(76, 0x2A, 2);
    c.le_at(78, c.position, 2);
    c.le_at(80, m.sspi.size(), 2);
    c.data(m.sspi);
    empty(82);  // attach database file
    empty(86);  // change password
    if (federated) {
        c.le_at(56, c.position, 2);
        c.le_at(58, 4, 2);
        c.data_le(c.position + 4, 4);
        c.data_le(0x02, 1);  // FEDAUTH
        c.data_le(5 + 2 * token_units + (m.nonce ? 32 : 0), 4);
        c.data_le(0x01 << 1 | (m.fed_auth_echo ? 1 : 0), 1);  // library: security token
        c.data_le(2 * token_units, 4);
        auto token = utf8_to_utf16le(m.access_token);
        c.data(token);
        std::fill(token.begin(), token.end(), 0);
        if (m.nonce) c.data(*m.nonce);
        c.data_le(0xFF, 1);
    }
    c.le_at(0, c.position, 4);
    assert(c.position == total && out.size() == total);
    return out;
}

}  // namespace velmo::pernock
