#include "db/redis/key_edit.h"

#include <fmt/format.h>

#include <limits>

namespace velmo::db::redis {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string score_text(double score) {
    if (score == std::numeric_limits<double>::infinity()) return "+inf";
    if (score == -std::numeric_limits<double>::infinity()) return "-inf";
    return fmt::format("{}", score);
}
}  // namespace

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
                if (!e.ttl_ms) return CommandWords{"PERSIST", e.key};
                return CommandWords{"PEXPIRE", e.key, std::to_string(*e.ttl_ms)};
            },
            [](const SetString& e) {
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
                return CommandWords{"LREM", e.key, std::to_string(e.count), e.value};
            },
            [](const SetAdd& e) {
                return CommandWords{"SADD", e.key, e.member};
            },
            [](const SetRemove& e) {
                return CommandWords{"SREM", e.key, e.member};
            },
            [](const ZSetAdd& e) {
                return CommandWords{"ZADD", e.key, score_text(e.score), e.member};
            },
            [](const ZSetRemove& e) {
                return CommandWords{"ZREM", e.key, e.member};
            },
            [](const StreamAdd& e) {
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

const std::string& edit_key(const KeyEdit& edit) {
    return std::visit([](const auto& e) -> const std::string& { return e.key; }, edit);
}

}  // namespace velmo::db::redis
