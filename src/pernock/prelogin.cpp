#include "pernock/prelogin.h"

#include <algorithm>
#include <string>

namespace velmo::pernock {

namespace {
enum Option : std::uint8_t {
    Version = 0,
    Encryption = 1,
    InstOpt = 2,
    ThreadId = 3,
    Mars = 4,
    FedAuth = 6,
    Terminator = 0xFF
};
}

namespace {

std::vector<std::uint8_t> instance_option(const std::string& name) {
    std::vector<std::uint8_t> data(name.begin(), name.end());
    data.push_back(0);
    return data;
}

}  // namespace

std::vector<std::uint8_t> encode_prelogin(const PreloginMessage& m) {
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options = {
        {Version,
         {static_cast<std::uint8_t>(m.version >> 24), static_cast<std::uint8_t>(m.version >> 16),
          static_cast<std::uint8_t>(m.version >> 8), static_cast<std::uint8_t>(m.version),
          static_cast<std::uint8_t>(m.sub_build >> 8), static_cast<std::uint8_t>(m.sub_build)}},
        {Encryption,
         {static_cast<std::uint8_t>(
             m.encryption == EncryptionLevel::Strict ? EncryptionLevel::Required : m.encryption)}},
        {InstOpt, instance_option(m.instance_name)},
        {ThreadId,
         {static_cast<std::uint8_t>(m.thread_id >> 24),
          static_cast<std::uint8_t>(m.thread_id >> 16), static_cast<std::uint8_t>(m.thread_id >> 8),
          static_cast<std::uint8_t>(m.thread_id)}},
        {Mars, {static_cast<std::uint8_t>(m.mars ? 1 : 0)}},
    };
    if (m.fed_auth_required) options.push_back({FedAuth, {1}});
    std::vector<std::uint8_t> head, body;
    const std::size_t base = options.size() * 5 + 1;
    for (const auto& [token, data] : options) {
        const auto offset = static_cast<std::uint16_t>(base + body.size());
        head.insert(head.end(),
                    {token, static_cast<std::uint8_t>(offset >> 8),
                     static_cast<std::uint8_t>(offset), 0, static_cast<std::uint8_t>(data.size())});
        body.insert(body.end(), data.begin(), data.end());
    }
    head.push_back(Terminator);
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

Result<PreloginMessage> decode_prelogin(std::span<const std::uint8_t> p) {
    PreloginMessage m;
    for (std::size_t at = 0;; at += 5) {
        if (at >= p.size()) return protocol_error("PRELOGIN option list has no terminator");
        const std::uint8_t token = p[at];
        if (token == Terminator) break;
        if (at + 5 > p.size()) return protocol_error("PRELOGIN option header is cut short");
        const std::size_t offset = p[at + 1] << 8 | p[at + 2];
        const std::size_t length = p[at + 3] << 8 | p[at + 4];
        if (offset + length > p.size())
            return protocol_error("PRELOGIN option " + std::to_string(token) +
                                  " points past the message");
        const auto d = p.subspan(offset, length);
        switch (token) {
            case Version:
                if (length >= 4)
                    m.version =
                        static_cast<std::uint32_t>(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3]);
                if (length >= 6) m.sub_build = static_cast<std::uint16_t>(d[4] << 8 | d[5]);
                break;
            case Encryption:
                if (length < 1 || d[0] > 3)
                    return protocol_error("PRELOGIN encryption value is invalid");
                m.encryption = static_cast<EncryptionLevel>(d[0]);
                break;
            case ThreadId:
                if (length >= 4)
                    m.thread_id =
                        static_cast<std::uint32_t>(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3]);
                break;
            case InstOpt: {
                const auto end = std::find(d.begin(), d.end(), std::uint8_t{0});
                if (end == d.end())
                    return protocol_error("PRELOGIN instance option has no terminator");
                if (end != d.begin()) m.instance_name.assign(d.begin(), end);
                break;
            }
            case Mars:
                m.mars = length >= 1 && d[0] != 0;
                break;
            case FedAuth:
                m.fed_auth_required = length >= 1 && d[0] != 0;
                break;
            default:
                break;  // options a client does not need
        }
    }
    return m;
}

}  // namespace velmo::pernock
