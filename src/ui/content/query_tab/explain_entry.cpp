#include "ui/content/query_tab/explain_entry.h"

#include <algorithm>
#include <array>

#include "db/explain/explain_statement.h"
#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::ui::content::query_tab {

namespace {

using namespace explain_step;

constexpr std::uint8_t kMongo = 255;

bool starts_with_explain(std::string_view text) {
    while (!text.empty() && lib::white_space_length_at(text, 0) > 0)
        text.remove_prefix(lib::white_space_length_at(text, 0));
    return lib::ascii_iequal(text.substr(0, 7), "explain");
}

bool name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The position after the ")" that closes the "(" at `open`, skipping strings; none when it is
// never closed.
std::optional<std::size_t> after_call(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'' || c == '`') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// ".name" followed by blanks and "(": the name and the position of the "(".
std::optional<std::pair<std::string_view, std::size_t>> dotted_call(std::string_view text,
                                                                    std::size_t at) {
    at = skip_blanks(text, at);
    if (at >= text.size() || text[at] != '.') return std::nullopt;
    at = skip_blanks(text, at + 1);
    const std::size_t start = at;
    while (at < text.size() && name_byte(text[at])) ++at;
    if (at == start) return std::nullopt;
    const std::string_view name = text.substr(start, at - start);
    at = skip_blanks(text, at);
    if (at >= text.size() || text[at] != '(') return std::nullopt;
    return std::pair{name, at};
}

}  // namespace

std::optional<std::string> mongo_explain_statement(std::string_view statement) {
    std::string_view text = lib::trim_white_space(statement);
    while (text.ends_with(';')) text.remove_suffix(1);
    text = lib::trim_white_space(text);
    if (!text.starts_with("db")) return std::nullopt;
    std::size_t at = skip_blanks(text, 2);
    if (at >= text.size() || text[at] != '.') return std::nullopt;
    at = skip_blanks(text, at + 1);
    // The collection: a name, or getCollection("name").
    const std::size_t start = at;
    while (at < text.size() && name_byte(text[at])) ++at;
    if (at == start) return std::nullopt;
    if (text.substr(start, at - start) == "getCollection") {
        const std::size_t open = skip_blanks(text, at);
        if (open >= text.size() || text[open] != '(') return std::nullopt;
        auto closed = after_call(text, open);
        if (!closed) return std::nullopt;
        at = *closed;
    }
    auto method = dotted_call(text, at);
    if (!method) return std::nullopt;
    static constexpr std::array<std::string_view, 10> kExplainable = {
        "find",      "findOne",   "count",      "countDocuments", "distinct",
        "aggregate", "updateOne", "updateMany", "deleteOne",      "deleteMany"};
    if (std::ranges::find(kExplainable, method->first) == kExplainable.end()) return std::nullopt;
    auto end = after_call(text, method->second);
    while (end) {
        if (skip_blanks(text, *end) == text.size()) break;
        auto chained = dotted_call(text, *end);
        if (!chained || chained->first == "explain") return std::nullopt;
        end = after_call(text, chained->second);
    }
    if (!end) return std::nullopt;
    return std::string(text) + ".explain('executionStats')";
}

ExplainStep decide_explain(const ExplainInput& input) {
    if (input.has_driver && input.dialect == kMongo) {
        if (input.analyze) return Refuse{"query.query_tab.explain_analyze_docdb_unsupported"};
        auto rewritten = mongo_explain_statement(input.statement);
        if (!rewritten) return Refuse{"query.query_tab.statement_not_support_explain"};
        return RunAsIs{std::move(*rewritten)};
    }
    const std::uint8_t dialect = input.has_driver ? input.dialect : 0;
    if (starts_with_explain(input.statement)) {
        if (input.analyze) return Refuse{"query.query_tab.statement_already_explain"};
        return RunAsIs{input.statement};
    }
    if (input.analyze && !db::explain::is_read_only_select(dialect, input.statement))
        return Refuse{"query.query_tab.analyze_only_select"};
    if (input.has_driver && input.has_connection_id && (dialect == 0 || dialect == 1) &&
        !input.version && !input.version_asked)
        return ProbeVersion{};
    db::explain::ExplainFlavour format = db::explain::explain_form(dialect, input.version);
    if (input.analyze) {
        if (!db::explain::has_analyze_form(format))
            return Refuse{"query.query_tab.database_not_support_analyze"};
        if (format == db::explain::ExplainFlavour::SqlServer)
            format = db::explain::ExplainFlavour::SqlServerProfile;
    }
    return RunExplain{format,
                      db::explain::explain_statements(format, input.statement, input.analyze)};
}

}  // namespace velmo::ui::content::query_tab
