/*
 * Chooses the one step an explain request leads to and leaves carrying it out to the caller.
 * decide_explain makes its checks in order and the first that applies wins, so a refusal can come
 * before the version is asked for. After ProbeVersion the caller must come back with a version or
 * with version_asked set, or it gets the same step again.
 */
#include "ui/content/query_tab/explain_entry.h"

#include <algorithm>
#include <array>

#include "db/explain/explain_statement.h"
#include "db/mongo/shell/statement.h"
#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::ui::content::query_tab {

namespace {

using namespace explain_step;

constexpr std::uint8_t kMongo = 255;

// Leading white space is skipped and case is ignored, so "  Explain select 1" matches.
bool starts_with_explain(std::string_view text) {
    while (!text.empty() && lib::white_space_length_at(text, 0) > 0)
        text.remove_prefix(lib::white_space_length_at(text, 0));
    return lib::ascii_iequal(text.substr(0, 7), "explain");
}

}  // namespace

std::optional<std::string> mongo_explain_statement(std::string_view statement) {
    // Only what the shell parser reads as a collection method call can be explained.
    const auto parsed = db::mongo::shell::parse_statement(statement);
    if (!parsed) return std::nullopt;
    const auto* call = parsed->as<db::mongo::shell::ShellStatement::CollectionCall>();
    if (!call) return std::nullopt;
    static constexpr std::array<std::string_view, 10> kExplainable = {
        "find",      "findOne",   "count",      "countDocuments", "distinct",
        "aggregate", "updateOne", "updateMany", "deleteOne",      "deleteMany"};
    if (std::ranges::find(kExplainable, call->method) == kExplainable.end()) return std::nullopt;
    // A chain that already has an explain gets no second one; decide_explain then refuses the
    // statement.
    if (std::ranges::any_of(call->chain, [](const auto& c) { return c.method == "explain"; }))
        return std::nullopt;
    std::string_view text = lib::trim_white_space(statement);
    while (text.ends_with(';')) text.remove_suffix(1);
    // A line comment at the end would swallow the appended call: it goes on a line of its own.
    const std::string_view last_line = text.substr(text.rfind('\n') + 1);
    // With a single line, rfind gives npos and adding 1 wraps to 0, so the whole text is searched.
    // A // inside a string counts too, and then the call just lands on the next line.
    const bool comment = last_line.find("//") != std::string_view::npos;
    return std::string(text) + (comment ? "\n" : "") + ".explain('executionStats')";
}

ExplainStep decide_explain(const ExplainInput& input) {
    if (input.has_driver && input.dialect == kMongo) {
        if (input.analyze) return Refuse{"query.query_tab.explain_analyze_docdb_unsupported", {}};
        auto rewritten = mongo_explain_statement(input.statement);
        if (!rewritten) return Refuse{"query.query_tab.statement_not_support_explain", {}};
        return RunAsIs{std::move(*rewritten)};
    }
    // Without a driver the request is judged as dialect 0, and the probe below is skipped.
    const std::uint8_t dialect = input.has_driver ? input.dialect : 0;
    // Not even the user's own EXPLAIN parses on a server older than the statement.
    if (auto missing = db::explain::explain_missing(dialect, input.version))
        return Refuse{"query.query_tab.explain_needs_version",
                      {{"server", missing->server},
                       {"version", missing->version},
                       {"needed", missing->needed}}};
    if (starts_with_explain(input.statement)) {
        if (input.analyze) return Refuse{"query.query_tab.statement_already_explain", {}};
        return RunAsIs{input.statement};
    }
    // An analyze executes the statement to measure it, so only a read-only select gets through.
    if (input.analyze && !db::explain::is_read_only_select(dialect, input.statement))
        return Refuse{"query.query_tab.analyze_only_select", {}};
    // Only dialects 0 and 1 wait for a version. Once the probe has answered, version_asked lets a
    // request without a version go on instead of probing forever.
    if (input.has_driver && input.has_connection_id && (dialect == 0 || dialect == 1) &&
        !input.version && !input.version_asked)
        return ProbeVersion{};
    db::explain::ExplainFormat format = db::explain::explain_form(dialect, input.version);
    if (input.analyze) {
        if (!db::explain::has_analyze_form(format))
            return Refuse{"query.query_tab.database_not_support_analyze", {}};
        // The swap comes after the check, which is made on the showplan form, and before the
        // statements are built from the final form.
        if (format == db::explain::ExplainFormat::SqlServerShowplan)
            format = db::explain::ExplainFormat::SqlServerProfile;
    }
    return RunExplain{format,
                      db::explain::explain_statements(format, input.statement, input.analyze)};
}

}  // namespace velmo::ui::content::query_tab
