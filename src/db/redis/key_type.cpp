/*
 * Maps the type names a server reports to kinds and back. Matching is exact and case-sensitive,
 * and an unknown name is kept in `other`, so it survives the round trip unchanged.
 */
#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

KeyType KeyType::from_name(std::string_view name) {
    using K = Kind;
    if (name == "string") return {K::String, {}};
    if (name == "list") return {K::List, {}};
    if (name == "set") return {K::Set, {}};
    if (name == "zset") return {K::ZSet, {}};
    if (name == "hash") return {K::Hash, {}};
    if (name == "stream") return {K::Stream, {}};
    return {K::Other, std::string(name)};
}

std::string KeyType::server_name() const {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a name.
    switch (kind) {
        case Kind::String:
            return "string";
        case Kind::List:
            return "list";
        case Kind::Set:
            return "set";
        case Kind::ZSet:
            return "zset";
        case Kind::Hash:
            return "hash";
        case Kind::Stream:
            return "stream";
        case Kind::Other:
            return other;
    }
    return other;
}

}  // namespace velmo::db::redis
