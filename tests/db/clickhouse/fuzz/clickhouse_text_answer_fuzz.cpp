// The text answer of a ClickHouse read (TabSeparatedWithNamesAndTypes, or a plain body) over any
// bytes: it ends with rows or an error, keeps no more rows than the cap (the rest is dropped and
// the query killed), and the same bytes in other pieces give the same cells or the same error.
// Input: whether the body starts with names and types, the row cap, the piece sizes, the body.

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/clickhouse/fuzz/answer_pieces.h"

namespace {

using namespace velmo;
using namespace velmo::db::clickhouse;

struct Read {
    bool ok = false;
    std::vector<std::string> cells;
    std::string error;
    bool operator==(const Read&) const = default;
};

Read read(std::string_view body_bytes, std::vector<std::size_t> sizes, bool header,
          std::uint64_t cap) {
    fuzz::PieceBody body(fuzz::Pieces(body_bytes, std::move(sizes)));
    ClickHouseResponse response{&body, header, std::nullopt};
    const KillContext kill{"fuzz", [](const std::string&) {}};
    auto result = read_clickhouse_result(response, cap, kill);
    if (!result) {
        VELMO_FUZZ_CHECK(!result.error().display().empty());
        return {false, {}, result.error().display()};
    }
    const db::driver::ResultSet* rows = result->first_rows();
    if (!rows) return {true, {}, {}};
    VELMO_FUZZ_CHECK(cap == kNoRowCap || rows->row_count() <= cap);
    return {true, fuzz::cell_texts(*rows), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const bool header = (input.byte() & 1) == 0;
    const std::uint8_t cap_byte = input.byte();
    const std::uint64_t cap = cap_byte >= 128 ? kNoRowCap : cap_byte;
    std::vector<std::size_t> sizes = input.piece_sizes(3);
    const Read pieces = read(input.rest(), std::move(sizes), header, cap);
    const Read whole = read(input.rest(), {input.rest().size() + 1}, header, cap);
    VELMO_FUZZ_CHECK(pieces == whole);
    return 0;
}
