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
    struct Map {
        std::vector<std::pair<RedisReply, RedisReply>> entries;
    };
    struct Error {
        std::string text;
    };

    using Value = std::variant<Nil, Integer, Double, Boolean, BigNumber, Status, Bulk, Verbatim,
                               Array, Set, Map, Error>;
    Value value;
};

}  // namespace velmo::db::redis
