#pragma once
// One recorded response message, read through the wire as the client reads a server's answer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunked_stream.h"
#include "pernock/message_reader.h"
#include "pernock/wire.h"

namespace velmo::pernock::recorded {

using Bytes = std::vector<std::uint8_t>;

// Decodes a message holding `body`, split into two packets after `split` bytes (0: one packet).
// Answers the decoder's outcome and whether the whole message was consumed.
inline std::string decode(const Bytes& body,
                          const std::function<std::string(MessageReader&)>& decoder,
                          std::size_t split = 0) {
    Bytes wire_bytes;
    if (split == 0) {
        wire_bytes = packet(4, body);
    } else {
        wire_bytes = join({packet(4, Bytes(body.begin(), body.begin() + split), 0),
                           packet(4, Bytes(body.begin() + split, body.end()))});
    }
    Wire wire;
    wire.transport().encrypt(std::make_unique<ChunkedStream>(wire_bytes, 1000));
    MessageReader reader(wire, std::nullopt);
    std::string out = decoder(reader);
    auto end = reader.at_end();
    if (end && !*end) out += " [bytes left]";
    return out;
}

template <typename T>
std::string error_or(const Result<T>& r, const std::function<std::string(const T&)>& show) {
    return r ? show(*r) : "error: " + error_display(r.error());
}

}  // namespace velmo::pernock::recorded
