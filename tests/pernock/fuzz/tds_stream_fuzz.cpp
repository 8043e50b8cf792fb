// What a SQL Server sends, read as the client reads it: packets from the stream, the token stream
// of each response message (column metadata kept from one message to the next), and a PRELOGIN
// answer. Every read ends with tokens and the end of the message or an error, never more tokens
// than bytes; and the bytes arriving in other pieces give the same tokens and the same ending.
// Input: a byte choosing PRELOGIN or the token stream, the piece sizes, then the bytes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pernock/error.h"
#include "pernock/message_reader.h"
#include "pernock/prelogin.h"
#include "pernock/tokens.h"
#include "pernock/wire.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo;
using namespace velmo::pernock;

// The server's side of the connection: the recorded bytes, then the end of the stream.
class RecordedStream final : public ByteStream {
  public:
    explicit RecordedStream(fuzz::Pieces pieces) : pieces_(std::move(pieces)) {}
    Result<std::size_t> read_some(std::span<std::uint8_t> into, std::optional<Millis>) override {
        const std::string_view piece = pieces_.next(into.size());
        if (piece.empty())
            return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "the server closed"));
        std::copy(piece.begin(), piece.end(), into.begin());
        return piece.size();
    }
    Result<void> write_all(std::span<const std::uint8_t>) override { return {}; }

  private:
    fuzz::Pieces pieces_;
};

// The kinds of the tokens read, message by message, and how the read ended.
struct Reading {
    std::vector<std::size_t> kinds;
    std::string ending;
    bool operator==(const Reading&) const = default;
};

Reading read_responses(std::string_view bytes, std::vector<std::size_t> sizes) {
    Wire wire;
    wire.transport().encrypt(
        std::make_unique<RecordedStream>(fuzz::Pieces(bytes, std::move(sizes))));
    ColumnList columns;
    AltMetadataMap compute;
    Reading reading;
    for (;;) {
        MessageReader reader(wire, std::nullopt);
        TokenReader tokens(reader, columns, compute);
        for (;;) {
            auto token = tokens.next();
            if (!token) {
                reading.ending = error_display(token.error());
                VELMO_FUZZ_CHECK(!reading.ending.empty());
                return reading;
            }
            if (!*token) break;
            reading.kinds.push_back((*token)->index());
            VELMO_FUZZ_CHECK(reading.kinds.size() <= bytes.size());
        }
        reading.kinds.push_back(SIZE_MAX);  // the end of one message
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const bool prelogin = input.byte() == 0;
    std::vector<std::size_t> sizes = input.piece_sizes(3);
    const std::string_view bytes = input.rest();
    if (prelogin) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (auto m = decode_prelogin(std::span(first, bytes.size())); !m)
            VELMO_FUZZ_CHECK(!error_display(m.error()).empty());
        return 0;
    }
    const Reading pieces = read_responses(bytes, std::move(sizes));
    const Reading whole = read_responses(bytes, {bytes.size() + 1});
    VELMO_FUZZ_CHECK(pieces == whole);
    return 0;
}
