#pragma once

// One reply of a Redis or Valkey server, RESP2 and RESP3 kinds alike, as the console shows it.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::db::redis {

struct RedisReply {
    struct Nil {};
    struct Integer {
        std::int64_t value = 0;
    };
    struct Double {
        double value = 0;
    };
    struct Boolean {
        bool value = false;
    };
    struct BigNumber {
        std::string text;
    };
    struct Status {
        std::string text;
    };
    // Binary-safe bytes.
    struct Bulk {
        std::string bytes;
    };
    struct Verbatim {
        std::string format;  // e.g. "txt"; not shown
        std::string text;
    };
    struct Array {
        std::vector<RedisReply> items;
    };
    struct Set {
        std::vector<RedisReply> items;
    };
    // Its members are defined below, once RedisReply is complete: clang with libstdc++ would
    // otherwise need std::pair<RedisReply, RedisReply> complete while it is still being built.
    struct Map {
        using Entries = std::vector<std::pair<RedisReply, RedisReply>>;
        Map(Entries given = {});
        Map(const Map&);
        Map(Map&&) noexcept;
        Map& operator=(const Map&);
        Map& operator=(Map&&) noexcept;
        ~Map();
        Entries entries;
    };
    struct Error {
        std::string text;
    };

    using Value = std::variant<Nil, Integer, Double, Boolean, BigNumber, Status, Bulk, Verbatim,
                               Array, Set, Map, Error>;
    Value value;
};

inline RedisReply::Map::Map(Entries given) : entries(std::move(given)) {}
inline RedisReply::Map::Map(const Map&) = default;
inline RedisReply::Map::Map(Map&&) noexcept = default;
inline RedisReply::Map& RedisReply::Map::operator=(const Map&) = default;
inline RedisReply::Map& RedisReply::Map::operator=(Map&&) noexcept = default;
inline RedisReply::Map::~Map() = default;

}  // namespace velmo::db::redis
