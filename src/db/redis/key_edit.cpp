/*
 * Turns one staged key edit into the words of a single Redis command, and such words into a line
 * for display. `build_edit_commands` picks the command by the variant's alternative and writes
 * numbers as text, scores through `format_score`. Words stay separate strings there, so keys and
 * values need no escaping; quoting happens only in `command_text`. The functions share no state
 * and contact no server.
 */
#include "db/redis/key_edit.h"

#include <charconv>
#include <limits>

#include "db/redis/command_text.h"

namespace velmo::db::redis {

namespace {
// Joins the lambdas into one visitor. None of them is generic, so a new alternative in KeyEdit
// does not compile until it gets its own case.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string format_score(double score) {
    if (score == std::numeric_limits<double>::infinity()) return "+inf";
    if (score == -std::numeric_limits<double>::infinity()) return "-inf";
    // Fixed notation without a precision is the shortest text that reads back as the same
    // double, never with an exponent (1e21 is written out, 1e-7 as 0.0000001).
    char buffer[400];
    // 400 characters hold any finite double: the largest has 309 digits, and the smallest need
    // about 325 places after the point.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed);
    if (error != std::errc{}) return "0";
    return std::string(buffer, end);
}

CommandWords build_edit_commands(const KeyEdit& edit) {
    using namespace redis::edit;
    return std::visit(
        Overloaded{
            [](const Delete& e) {
                return CommandWords{"UNLINK", e.key};
            },
            [](const Rename& e) {
                return CommandWords{e.overwrite ? "RENAME" : "RENAMENX", e.key, e.target};
            },
            [](const Expire& e) {
                // Without a ttl the expiry is removed. Zero or a negative ttl is passed on as it
                // is, and the server then deletes the key.
                if (!e.ttl_ms) return CommandWords{"PERSIST", e.key};
                return CommandWords{"PEXPIRE", e.key, std::to_string(*e.ttl_ms)};
            },
            [](const SetString& e) {
                // A plain SET would drop the key's expiry; KEEPTTL leaves it running.
                return CommandWords{"SET", e.key, e.value, "KEEPTTL"};
            },
            [](const HashSet& e) {
                return CommandWords{"HSET", e.key, e.field, e.value};
            },
            [](const HashDelete& e) {
                return CommandWords{"HDEL", e.key, e.field};
            },
            [](const ListSet& e) {
                return CommandWords{"LSET", e.key, std::to_string(e.index), e.value};
            },
            [](const ListPush& e) {
                return CommandWords{e.head ? "LPUSH" : "RPUSH", e.key, e.value};
            },
            [](const ListRemove& e) {
                // The sign of count sets the direction: 2 removes the first two matches from the
                // head, -2 the last two, and 0 all of them.
                return CommandWords{"LREM", e.key, std::to_string(e.count), e.value};
            },
            [](const SetAdd& e) {
                return CommandWords{"SADD", e.key, e.member};
            },
            [](const SetRemove& e) {
                return CommandWords{"SREM", e.key, e.member};
            },
            [](const ZSetAdd& e) {
                // ZADD takes the score before the member, the reverse of the struct's order.
                return CommandWords{"ZADD", e.key, format_score(e.score), e.member};
            },
            [](const ZSetRemove& e) {
                return CommandWords{"ZREM", e.key, e.member};
            },
            [](const StreamAdd& e) {
                // An empty id is sent as "*" too. Fields follow in their given order, repeated
                // names included.
                CommandWords words{"XADD", e.key, e.id.empty() ? std::string("*") : e.id};
                for (const auto& [field, value] : e.fields) {
                    words.push_back(field);
                    words.push_back(value);
                }
                return words;
            },
            [](const StreamDelete& e) {
                return CommandWords{"XDEL", e.key, e.id};
            },
            [](const CreateString& e) {
                // With key k, value v and a ttl of 5000 this gives SET k v NX PX 5000.
                CommandWords words{"SET", e.key, e.value, "NX"};
                if (e.ttl_ms) {
                    words.push_back("PX");
                    words.push_back(std::to_string(*e.ttl_ms));
                }
                return words;
            },
        },
        edit);
}

std::string command_text(const CommandWords& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += quote_arg(word);
    }
    return text;
}

const std::string& edit_key(const KeyEdit& edit) {
    // The spelled-out return type matters: plain `auto` would return a copy, leaving the caller a
    // dangling reference. The result lives as long as `edit`.
    return std::visit([](const auto& e) -> const std::string& { return e.key; }, edit);
}

}  // namespace velmo::db::redis
