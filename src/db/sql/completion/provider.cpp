/*
 * Answers an editor in two steps: a cheap check, then the costly work. prepare_request turns the
 * text and cursor into a CompletionRequest, or into nothing when there is no point in going on.
 * provider_complete hands that request's context to the engine, ranks the result and maps each
 * kept item to an EditorItem. The replace range found by the parser is copied unchanged into each
 * entry.
 */
#include "db/sql/completion/provider.h"

#include "db/sql/completion/char_class.h"
#include "db/sql/completion/ranking.h"

namespace velmo::db::sql::completion {

int editor_kind(CompletionKind kind) {
    switch (kind) {
        case CompletionKind::Column:
            return 5;
        case CompletionKind::Table:
            return 7;
        case CompletionKind::Schema:
            return 9;
        case CompletionKind::Function:
            return 3;
        case CompletionKind::Keyword:
            return 14;
        case CompletionKind::Snippet:
        case CompletionKind::Join:
            return 15;
    }
    // Reached only by a value outside the listed kinds, which then gets the same number as a
    // keyword.
    return 14;
}

bool is_trigger(std::string_view text, std::size_t position) {
    // A position past the end tests the last character of the text.
    position = std::min(position, text.size());
    if (position == 0) return false;
    const auto start = previous_char_start(text, position);
    const auto decoded = decode_at(text, start);
    if (!decoded.valid) return false;
    const auto c = decoded.code;
    return c == ' ' || c == '$' || c == '.' || c == '_' || is_letter_or_digit(c);
}

std::optional<CompletionRequest> prepare_request(const CompletionEngine& engine,
                                                 std::string_view text, std::size_t cursor) {
    if (engine.is_mongo()) return std::nullopt;
    const auto dialect = engine.dialect();
    if (dialect == driver::kDialectNone) return std::nullopt;
    auto context = parse_context(dialect, text, cursor);
    if (!context) return std::nullopt;
    // An empty prefix matches every item in the ranking, so without a recognised clause nothing
    // would narrow the list.
    if (context->prefix.empty() && context->is_general()) return std::nullopt;
    return CompletionRequest{std::move(*context), dialect};
}

EditorItem to_editor_item(const CompletionItem& item, SqlDialect dialect, std::string_view prefix,
                          std::size_t replace_start, std::size_t replace_end) {
    EditorItem out;
    out.label = item.label;
    out.kind = item.kind;
    out.editor_kind = editor_kind(item.kind);
    out.detail = item.detail;
    out.documentation = item.documentation;
    out.replace_start = replace_start;
    out.replace_end = replace_end;
    out.insert_text = insert_text_for(item, dialect, prefix);
    out.matched_prefix = matched_prefix(item.label, prefix);
    return out;
}

std::string matched_prefix(std::string_view label, std::string_view prefix) {
    if (prefix.empty() || prefix.size() > label.size()) return {};
    const auto head = label.substr(0, prefix.size());
    // The prefix length counts bytes, so the cut can fall inside a label character: prefix "ab"
    // against label "aé" ends after the first byte of "é" and gives an empty result. A match keeps
    // the label's own case, so "us" on "Users" returns "Us".
    const bool boundary = floor_char_boundary(label, prefix.size()) == prefix.size();
    if (boundary && unicode_lower(head) == unicode_lower(prefix)) return std::string(head);
    return {};
}

std::vector<EditorItem> provider_complete(CompletionEngine& engine,
                                          const CompletionRequest& request) {
    const auto& context = request.context;
    // The limit applies before conversion, so entries are built only for items that are kept.
    auto ranked =
        rank_items(context.clause, context.prefix, complete(engine, context), kProviderItemLimit);
    std::vector<EditorItem> out;
    out.reserve(ranked.size());
    for (const auto& item : ranked)
        out.push_back(to_editor_item(item, request.dialect, context.prefix, context.replace_start,
                                     context.replace_end));
    return out;
}

}  // namespace velmo::db::sql::completion
