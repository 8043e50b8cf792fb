// The RESP reply parser over any bytes a server may send, read as the connection reads them:
// replies taken one after another from the front of the buffer. A reply ends with a value or an
// error; while it is incomplete every shorter prefix is incomplete too (never an error nor a
// shorter reply, which would make the answer depend on how the bytes arrived), and what follows
// a whole reply never changes it.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/redis/client/resp_parser.h"
#include "support/fuzz_check.h"

namespace {

using velmo::db::redis::client::parse_reply;

void check_prefixes(std::string_view buffer, std::size_t whole) {
    // A few cuts spread over the reply, and the one just before its end.
    const std::size_t step = whole / 8 + 1;
    for (std::size_t cut = 0; cut < whole; cut += step) {
        auto part = parse_reply(buffer.substr(0, cut));
        VELMO_FUZZ_CHECK(part && !*part);
    }
    auto last = parse_reply(buffer.substr(0, whole - 1));
    VELMO_FUZZ_CHECK(last && !*last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    std::string_view rest = buffer;
    while (!rest.empty()) {
        auto parsed = parse_reply(rest);
        if (!parsed) {
            VELMO_FUZZ_CHECK(!parsed.error().empty());
            return 0;
        }
        if (!*parsed) {
            check_prefixes(rest, rest.size());
            return 0;
        }
        const std::size_t consumed = (*parsed)->consumed;
        VELMO_FUZZ_CHECK(consumed > 0 && consumed <= rest.size());
        check_prefixes(rest, consumed);
        // The same reply with other bytes after it.
        const std::string longer = std::string(rest.substr(0, consumed)) + "+OK\r\n";
        auto again = parse_reply(longer);
        VELMO_FUZZ_CHECK(again && *again && (*again)->consumed == consumed);
        rest.remove_prefix(consumed);
    }
    return 0;
}
