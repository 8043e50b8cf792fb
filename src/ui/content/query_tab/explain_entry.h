#pragma once

// What the Explain and Explain Analyze actions do with the statement under the cursor: refuse it
// with a reason, run it as it is (the user's own EXPLAIN, a MongoDB explain form), ask the server
// its version first, or run the explain statements of the connection's form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/explain/explain_format.h"
#include "lib/i18n.h"

namespace velmo::ui::content::query_tab {

struct ExplainInput {
    std::string statement;  // the first statement a plain Run would take
    bool analyze = false;
    bool has_driver = false;
    std::uint8_t dialect = 0;  // 255: MongoDB
    bool has_connection_id = false;
    // The server's version text once read for this connection; none before or after a failure.
    std::optional<std::string> version;
    bool version_asked = false;  // the probe has answered (with or without a version)
};

namespace explain_step {
struct Refuse {
    std::string text_key;
    std::vector<lib::i18n::Arg> args;  // the text's placeholders
};
struct RunAsIs {
    std::string statement;
};
struct ProbeVersion {};
struct RunExplain {
    db::explain::ExplainFormat format;
    std::vector<std::string> statements;
};
}  // namespace explain_step

using ExplainStep = std::variant<explain_step::Refuse, explain_step::RunAsIs,
                                 explain_step::ProbeVersion, explain_step::RunExplain>;

ExplainStep decide_explain(const ExplainInput& input);

// db.collection.method(...) with a method that can be explained and no .explain() in its chain:
// the statement with ".explain('executionStats')" appended; nothing otherwise.
std::optional<std::string> mongo_explain_statement(std::string_view statement);

}  // namespace velmo::ui::content::query_tab
