// The restore's statement reader over any script, handed over in pieces of every size: it gives
// exactly the statements that splitting the whole text at once gives, in order and byte for byte,
// or fails with a message (text that is not UTF-8, a statement past the reader's limit) and then
// ends. Input: the dialect, the reader's limit, the piece sizes, then the script.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/sql_split/splitter.h"
#include "db/sql_split/statement_reader.h"
#include "lib/utf8.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo;

class PieceSource final : public db::sql_split::ByteSource {
  public:
    explicit PieceSource(fuzz::Pieces pieces) : pieces_(std::move(pieces)) {}
    std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
        const std::string_view piece = pieces_.next(capacity);
        std::copy(piece.begin(), piece.end(), buffer);
        return piece.size();
    }

  private:
    fuzz::Pieces pieces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const std::uint8_t dialect = input.byte() % 6;
    // A small limit reaches the over-long statement; a large one never fails on it.
    const std::uint8_t limit_byte = input.byte();
    const bool small_limit = limit_byte < 64;
    const std::size_t limit = small_limit ? std::size_t{limit_byte} * 4 : 64ull * 1024 * 1024;
    std::vector<std::size_t> sizes = input.piece_sizes(4);
    const std::string_view script = input.rest();

    db::sql_split::StatementReader reader(
        std::make_unique<PieceSource>(fuzz::Pieces(script, std::move(sizes))), dialect, ";", limit);
    std::vector<std::string> read;
    std::optional<std::string> failure;
    for (;;) {
        auto next = reader.next();
        if (!next) {
            VELMO_FUZZ_CHECK(!next.error().empty());
            failure = next.error();
            // After a failure the reader only ends.
            auto after = reader.next();
            VELMO_FUZZ_CHECK(after && !*after);
            break;
        }
        if (!*next) break;
        read.push_back(std::move(**next));
    }
    VELMO_FUZZ_CHECK(reader.bytes_read() <= script.size());

    const bool utf8 = !lib::valid_utf8_prefix(script).invalid && lib::is_valid_utf8(script);
    if (!utf8) {
        VELMO_FUZZ_CHECK(failure.has_value());
        return 0;
    }
    std::string_view whole = script;
    if (whole.starts_with("\xEF\xBB\xBF")) whole.remove_prefix(3);
    const auto split = db::sql_split::split_statements(dialect, whole, ";", true);
    // A NUL byte is always refused, and nothing from its statement on is handed out.
    const std::size_t nul = whole.find('\0');
    if (failure) {
        // Only the limit or a NUL fails valid text.
        VELMO_FUZZ_CHECK(small_limit || nul != std::string_view::npos);
        VELMO_FUZZ_CHECK(read.size() <= split.statements.size());
    } else {
        VELMO_FUZZ_CHECK(nul == std::string_view::npos);
        VELMO_FUZZ_CHECK(read.size() == split.statements.size());
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        const auto& range = split.statements[i];
        VELMO_FUZZ_CHECK(range.end <= nul);
        VELMO_FUZZ_CHECK(read[i] == whole.substr(range.start, range.end - range.start));
    }
    return 0;
}
