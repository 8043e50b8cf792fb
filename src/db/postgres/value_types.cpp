/*
 * Answers what PostgreSQL type an OID stands for. One table of built-in types is made on first use
 * and shared by the TypeMap objects, while types learned at run time are added to each map and win
 * over the shared ones. A caller asks unknown() which OIDs behind a result's columns still need a
 * lookup, gives the answers to add(), and then find() resolves them. A newly added type can name
 * further types, so unknown() may have more to report after an add().
 */
#include <algorithm>

#include "db/postgres/value.h"

namespace velmo::db::postgres::value {

namespace {

struct Builtin {
    Oid oid;
    const char* name;
    TypeKind kind;
    // Zero for a type without parts. For an array it is the element's OID, for a range the type of
    // its bounds. A multirange also names the type of the bounds and not its range type: 4451
    // leads to 23, not to 3904.
    Oid element;
};

// The catalogue's own types that results carry most; others are looked up per statement.
constexpr Builtin kBuiltins[] = {
    {16, "bool", TypeKind::Simple, 0},
    {17, "bytea", TypeKind::Simple, 0},
    {18, "char", TypeKind::Simple, 0},
    {19, "name", TypeKind::Simple, 0},
    {20, "int8", TypeKind::Simple, 0},
    {21, "int2", TypeKind::Simple, 0},
    {23, "int4", TypeKind::Simple, 0},
    {24, "regproc", TypeKind::Simple, 0},
    {25, "text", TypeKind::Simple, 0},
    {26, "oid", TypeKind::Simple, 0},
    {27, "tid", TypeKind::Simple, 0},
    {28, "xid", TypeKind::Simple, 0},
    {29, "cid", TypeKind::Simple, 0},
    {114, "json", TypeKind::Simple, 0},
    {142, "xml", TypeKind::Simple, 0},
    {600, "point", TypeKind::Simple, 0},
    {650, "cidr", TypeKind::Simple, 0},
    {700, "float4", TypeKind::Simple, 0},
    {701, "float8", TypeKind::Simple, 0},
    {705, "unknown", TypeKind::Simple, 0},
    {790, "money", TypeKind::Simple, 0},
    {869, "inet", TypeKind::Simple, 0},
    {1042, "bpchar", TypeKind::Simple, 0},
    {1043, "varchar", TypeKind::Simple, 0},
    {1082, "date", TypeKind::Simple, 0},
    {1083, "time", TypeKind::Simple, 0},
    {1114, "timestamp", TypeKind::Simple, 0},
    {1184, "timestamptz", TypeKind::Simple, 0},
    {1186, "interval", TypeKind::Simple, 0},
    {1266, "timetz", TypeKind::Simple, 0},
    {1560, "bit", TypeKind::Simple, 0},
    {1562, "varbit", TypeKind::Simple, 0},
    {1700, "numeric", TypeKind::Simple, 0},
    {2205, "regclass", TypeKind::Simple, 0},
    {2206, "regtype", TypeKind::Simple, 0},
    {2249, "record", TypeKind::Pseudo, 0},
    {2287, "_record", TypeKind::Pseudo, 0},
    {2950, "uuid", TypeKind::Simple, 0},
    {3802, "jsonb", TypeKind::Simple, 0},
    {1000, "_bool", TypeKind::Array, 16},
    {1001, "_bytea", TypeKind::Array, 17},
    {1002, "_char", TypeKind::Array, 18},
    {1003, "_name", TypeKind::Array, 19},
    {1005, "_int2", TypeKind::Array, 21},
    {1007, "_int4", TypeKind::Array, 23},
    {1009, "_text", TypeKind::Array, 25},
    {1011, "_xid", TypeKind::Array, 28},
    {1012, "_cid", TypeKind::Array, 29},
    {1014, "_bpchar", TypeKind::Array, 1042},
    {1015, "_varchar", TypeKind::Array, 1043},
    {1016, "_int8", TypeKind::Array, 20},
    {1017, "_point", TypeKind::Array, 600},
    {1021, "_float4", TypeKind::Array, 700},
    {1022, "_float8", TypeKind::Array, 701},
    {1028, "_oid", TypeKind::Array, 26},
    {1041, "_inet", TypeKind::Array, 869},
    {651, "_cidr", TypeKind::Array, 650},
    {143, "_xml", TypeKind::Array, 142},
    {199, "_json", TypeKind::Array, 114},
    {791, "_money", TypeKind::Array, 790},
    {1115, "_timestamp", TypeKind::Array, 1114},
    {1182, "_date", TypeKind::Array, 1082},
    {1183, "_time", TypeKind::Array, 1083},
    {1185, "_timestamptz", TypeKind::Array, 1184},
    {1187, "_interval", TypeKind::Array, 1186},
    {1231, "_numeric", TypeKind::Array, 1700},
    {1270, "_timetz", TypeKind::Array, 1266},
    {1561, "_bit", TypeKind::Array, 1560},
    {1563, "_varbit", TypeKind::Array, 1562},
    {2210, "_regclass", TypeKind::Array, 2205},
    {2951, "_uuid", TypeKind::Array, 2950},
    {3807, "_jsonb", TypeKind::Array, 3802},
    {3904, "int4range", TypeKind::Range, 23},
    {3906, "numrange", TypeKind::Range, 1700},
    {3908, "tsrange", TypeKind::Range, 1114},
    {3910, "tstzrange", TypeKind::Range, 1184},
    {3912, "daterange", TypeKind::Range, 1082},
    {3926, "int8range", TypeKind::Range, 20},
    {4451, "int4multirange", TypeKind::Multirange, 23},
    {4532, "nummultirange", TypeKind::Multirange, 1700},
    {4533, "tsmultirange", TypeKind::Multirange, 1114},
    {4534, "tstzmultirange", TypeKind::Multirange, 1184},
    {4535, "datemultirange", TypeKind::Multirange, 1082},
    {4536, "int8multirange", TypeKind::Multirange, 20},
};

}  // namespace

namespace {

// The table is built once, under the language's guard for local statics, so first calls from
// several threads are fine. It is allocated and never freed, so pointers into it stay good even
// while other statics are destroyed at exit.
const std::unordered_map<Oid, PgType>& builtin_types() {
    static const auto* types = [] {
        auto* map = new std::unordered_map<Oid, PgType>;
        for (const Builtin& b : kBuiltins)
            map->emplace(b.oid, PgType{b.oid, b.name, b.kind, b.element, {}});
        return map;
    }();
    return *types;
}

}  // namespace

TypeMap::TypeMap() : builtins_(&builtin_types()) {}

// Gives null for an OID in neither table. The pointer leads into a table's own storage: the caller
// does not own it, and an add() of the same OID assigns over the entry it points at.
const PgType* TypeMap::find(Oid oid) const {
    // A map with nothing added skips straight to the shared table, which saves one lookup per
    // call.
    if (!types_.empty()) {
        const auto found = types_.find(oid);
        if (found != types_.end()) return &found->second;
    }
    const auto builtin = builtins_->find(oid);
    return builtin == builtins_->end() ? nullptr : &builtin->second;
}

void TypeMap::add(PgType type) {
    // Copied out first, so the key does not refer into the object that is being moved from.
    const Oid oid = type.oid;
    types_.insert_or_assign(oid, std::move(type));
}

// Walks a work list from the given OIDs through elements and fields. For {1007, 0}, the 0 is
// dropped, 1007 is known and pushes its element 23, 23 is known too, and the result is empty. The
// parts of an unknown type cannot be followed until it has been added.
std::vector<Oid> TypeMap::unknown(const std::vector<Oid>& oids) const {
    std::vector<Oid> out;
    std::vector<Oid> pending = oids;
    std::vector<Oid> seen;
    while (!pending.empty()) {
        const Oid oid = pending.back();
        pending.pop_back();
        // Zero means "no type" and is never reported. The check against `seen` removes duplicates
        // and also ends the walk for types that refer to each other in a circle.
        if (oid == 0 || std::find(seen.begin(), seen.end(), oid) != seen.end()) continue;
        seen.push_back(oid);
        const PgType* type = find(oid);
        if (type == nullptr) {
            out.push_back(oid);
            continue;
        }
        if (type->element != 0) pending.push_back(type->element);
        for (Oid field : type->fields) pending.push_back(field);
    }
    // The work list is taken from its back, so the order found depends on the nesting; sorting
    // makes the result the same for the same set of OIDs.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velmo::db::postgres::value
