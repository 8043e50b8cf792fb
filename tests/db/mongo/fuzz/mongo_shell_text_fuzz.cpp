// MongoDB shell text as a user or an AI client writes it: the splitter's statements lie in order
// inside the text, trimmed, with only white space, comments and ";" between them; each statement
// parses or fails with a message, and a parsed one is classified and rated by the rules behind
// the confirmations without fault. The AI guard never takes a collection method that writes by
// its name (insert, update, delete, replace, drop, rename, create, bulkWrite, findOneAnd...) for
// a read.

#include <cstdint>
#include <string_view>

#include "db/mongo/session/statement_rating.h"
#include "db/mongo/shell/splitter.h"
#include "db/mongo/shell/statement.h"
#include "db/sql_split/mongo_command_rules.h"
#include "lib/white_space.h"
#include "mcp/commands/mongo_guard.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::db;
namespace lib = velmo::lib;

// Nothing of [from, to) is code: white space, comments and statement ends only.
void check_gap(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t p = from;
    while (p < to) {
        const std::string_view rest = lib::trim_white_space(text.substr(p, to - p));
        if (rest.empty()) return;
        if (rest.data() > text.data() + p) {
            p = static_cast<std::size_t>(rest.data() - text.data());
            continue;
        }
        if (text[p] == ';') {
            ++p;
            continue;
        }
        const auto end = mongo::shell::skip_token(text, p);
        VELMO_FUZZ_CHECK(end && *end > p && (text[p] == '/'));
        p = *end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ranges = mongo::shell::split_statements(text);
    std::size_t covered = 0;
    for (const auto& range : ranges) {
        VELMO_FUZZ_CHECK(range.start >= covered && range.start < range.end &&
                         range.end <= text.size());
        const std::string_view statement = text.substr(range.start, range.end - range.start);
        VELMO_FUZZ_CHECK(lib::trim_white_space(statement).size() == statement.size());
        check_gap(text, covered, range.start);
        covered = range.end;
        const auto parsed = mongo::shell::parse_statement(statement);
        if (!parsed) {
            VELMO_FUZZ_CHECK(!parsed.error().message.empty());
            continue;
        }
        const auto judged = mongo::session::rules_statement(*parsed);
        (void)sql_split::classify_mongo_command(judged);
        (void)sql_split::mongo_command_risk(judged);
    }
    check_gap(text, covered, text.size());

    const auto guarded = velmo::mcp::commands::guard_command_text(text);
    if (!guarded || guarded->writes) return 0;
    VELMO_FUZZ_CHECK(!guarded->statement.empty() && text.find(guarded->statement) != text.npos);
    const auto parsed = mongo::shell::parse_statement(guarded->statement);
    VELMO_FUZZ_CHECK(parsed.has_value());
    if (const auto* call = parsed->as<mongo::shell::ShellStatement::CollectionCall>()) {
        for (const std::string_view writer : {"insert", "update", "delete", "replace", "drop",
                                              "rename", "create", "bulkWrite", "findOneAnd"})
            VELMO_FUZZ_CHECK(!call->method.starts_with(writer));
    }
    return 0;
}
