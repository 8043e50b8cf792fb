// A PostgreSQL value in the binary transfer format, of a built-in type or of the user types a
// statement may meet (enum, composite, array of composites, domain), over any bytes: it becomes a
// cell or a "Cannot decode" error, and a value whose server text can be read always gives a cell
// (one it cannot read shows as its bytes). Input: a byte choosing the type, then the value.

#include <array>
#include <cstdint>
#include <string_view>

#include "db/postgres/value.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo;
using namespace velmo::db::postgres::value;

constexpr std::array<Oid, 62> kTypes = {
    16,   17,   18,   19,   20,   21,    23,    25,    26,    28,   29,   114,  142,
    600,  650,  700,  701,  790,  869,   1042,  1043,  1082,  1083, 1114, 1184, 1186,
    1266, 1560, 1562, 1700, 2950, 3802,  1000,  1005,  1007,  1016, 1009, 1021, 1022,
    1231, 1115, 1182, 2951, 3807, 199,   3904,  3926,  3906,  3908, 3910, 3912, 4451,
    4536, 4532, 4533, 4534, 4535, 90001, 90002, 90003, 90004, 90005};

const TypeMap& types() {
    static const TypeMap map = [] {
        TypeMap m;
        m.add({90001, "mood", TypeKind::Enum, 0, {}});
        m.add({90002, "pair", TypeKind::Composite, 0, {23, 25, 1231}});
        m.add({90003, "_pair", TypeKind::Array, 90002, {}});
        m.add({90004, "price", TypeKind::Domain, 1700, {}});
        m.add({90005, "nest", TypeKind::Composite, 0, {90002, 90003, 3904}});
        return m;
    }();
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const Oid oid = kTypes[input.byte() % kTypes.size()];
    const std::string_view bytes = input.rest();
    const auto cell = decode_value(types(), oid, bytes);
    const auto text = value_text(types(), oid, bytes);
    if (!cell) VELMO_FUZZ_CHECK(!cell.error().message.empty());
    if (!text) VELMO_FUZZ_CHECK(!text.error().message.empty());
    if (text) VELMO_FUZZ_CHECK(cell.has_value());
    VELMO_FUZZ_CHECK(decode_value(types(), oid, std::nullopt).has_value());
    return 0;
}
