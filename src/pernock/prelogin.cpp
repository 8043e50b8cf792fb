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
    TraceId = 5,
    FedAuth = 6,
    Nonce = 7,
    Terminator = 0xFF
};

// The mixed-endian order of a GUID on the wire: its first three fields byte-swapped.
constexpr std::array<std::size_t, 16> guid_wire_order = {3, 2, 1,  0,  5,  4,  7,  6,
                                                         8, 9, 10, 11, 12, 13, 14, 15};

std::unexpected<TdsError> end_of_data() {
    return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "failed to fill whole buffer"));
}

void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t be32(std::span<const std::uint8_t> d) {
    return static_cast<std::uint32_t>(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3]);
}

// UTF-8 with every invalid sequence as U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        bool valid = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; valid && k < n; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && n > 1) {
            std::uint32_t cp = c & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (bytes[i + k] & 0x3F);
            constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= smallest[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
        i += n;
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_prelogin(const PreloginMessage& m) {
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options;
    std::vector<std::uint8_t> version;
    put_be(version, m.version, 4);
    put_be(version, m.sub_build, 2);
    options.emplace_back(Version, version);
    options.push_back(
        {Encryption,
         {static_cast<std::uint8_t>(
             m.encryption == EncryptionLevel::Strict ? EncryptionLevel::Required : m.encryption)}});
    std::vector<std::uint8_t> instance(m.instance_name.begin(), m.instance_name.end());
    instance.push_back(0);
    options.emplace_back(InstOpt, instance);
    std::vector<std::uint8_t> thread;
    put_be(thread, m.thread_id, 4);
    options.emplace_back(ThreadId, thread);
    options.push_back({Mars, {static_cast<std::uint8_t>(m.mars ? 1 : 0)}});
    if (m.activity_id) {
        std::vector<std::uint8_t> trace;
        trace.reserve(std::size(guid_wire_order) + 4);
        for (const std::size_t at : guid_wire_order) trace.push_back(m.activity_id->guid[at]);
        for (int i = 0; i < 4; ++i)
            trace.push_back(static_cast<std::uint8_t>(m.activity_id->sequence >> (8 * i)));
        options.emplace_back(TraceId, trace);
    }
    if (m.fed_auth_required) options.push_back({FedAuth, {1}});
    std::vector<std::uint8_t> head, body;
    body.reserve(512);
    const std::size_t base = options.size() * 5 + 1;
    for (const auto& [token, data] : options) {
        head.push_back(token);
        put_be(head, base + body.size(), 2);
        put_be(head, data.size(), 2);
        body.insert(body.end(), data.begin(), data.end());
    }
    head.push_back(Terminator);
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

Result<PreloginMessage> decode_prelogin(std::span<const std::uint8_t> p) {
    PreloginMessage m;
    for (std::size_t at = 0;; at += 5) {
        if (at >= p.size()) return end_of_data();
        const std::uint8_t token = p[at];
        if (token == Terminator) return m;
        if (at + 5 > p.size()) return end_of_data();
        if (token > Nonce)
            return protocol_error("unsupported prelogin token: " + std::to_string(token));
        const std::size_t offset = p[at + 1] << 8 | p[at + 2];
        const std::size_t length = p[at + 3] << 8 | p[at + 4];
        // Each option is read in its own size; only THREADID looks at the declared length.
        auto data = [&](std::size_t n) -> Result<std::span<const std::uint8_t>> {
            if (offset > p.size() || p.size() - offset < n) return end_of_data();
            return p.subspan(offset, n);
        };
        std::size_t need = 0;
        switch (token) {
            case Version:
                need = 6;
                break;
            case Encryption:
            case Mars:
            case FedAuth:
                need = 1;
                break;
            case TraceId:
                need = 20;
                break;
            case Nonce:
                need = 32;
                break;
            case ThreadId:
                need = length;
                break;
            default:
                break;
        }
        if (token == ThreadId && length != 0 && length != 4)
            return protocol_error("prelogin: invalid threadid length: " + std::to_string(length));
        auto d = data(need);
        if (!d) return std::unexpected(d.error());
        switch (token) {
            case Version:
                m.version = be32(*d);
                m.sub_build = static_cast<std::uint16_t>((*d)[4] << 8 | (*d)[5]);
                break;
            case Encryption:
                if ((*d)[0] > 4)
                    return protocol_error("invalid encryption value: " + std::to_string((*d)[0]));
                m.encryption = static_cast<EncryptionLevel>((*d)[0]);
                break;
            case InstOpt: {
                const auto rest = p.subspan(std::min(offset, p.size()));
                const auto end = std::ranges::find(rest, std::uint8_t{0});
                if (end == rest.end()) return end_of_data();
                if (end != rest.begin())
                    m.instance_name =
                        lossy_utf8(rest.first(static_cast<std::size_t>(end - rest.begin())));
                break;
            }
            case ThreadId:
                m.thread_id = length == 0 ? 0 : be32(*d);
                break;
            case Mars:
                m.mars = (*d)[0] != 0;
                break;
            case TraceId: {
                ActivityId id;
                for (std::size_t i = 0; i < 16; ++i) id.guid[guid_wire_order[i]] = (*d)[i];
                for (int i = 0; i < 4; ++i)
                    id.sequence |= static_cast<std::uint32_t>((*d)[16 + i]) << (8 * i);
                m.activity_id = id;
                break;
            }
            case FedAuth:
                m.fed_auth_required = (*d)[0] != 0;
                break;
            case Nonce: {
                std::array<std::uint8_t, 32> nonce{};
                std::copy(d->begin(), d->end(), nonce.begin());
                m.nonce = nonce;
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace velmo::pernock
