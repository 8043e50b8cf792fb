/*
 * Works in two steps: first the text up to the cursor is reduced to the current statement, the
 * word being typed and the context that its left side implies; then the candidates of that context
 * are filtered by the word and turned into editor items. The request carries absolute byte offsets
 * from the first step to the second, so it is valid only for the text it was made from. Nothing
 * right of the cursor influences the context.
 */
#include "db/mongo/shell/completion/shell_completion.h"

#include <algorithm>
#include <unordered_set>

#include "db/mongo/shell/splitter.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/words.h"
#include "db/sql/completion/char_class.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell::completion {

namespace {

using sql::completion::CompletionKind;
using sql::completion::EditorItem;

struct Candidate {
    std::string label;
    std::string detail;
    CompletionKind kind = CompletionKind::Keyword;
};

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `text` ends with `word` standing alone (no letter, digit or "_" right before it).
bool ends_with_word(std::string_view text, std::string_view word) {
    if (!text.ends_with(word)) return false;
    const auto before = text.substr(0, text.size() - word.size());
    if (before.empty()) return true;
    const auto start = sql::completion::previous_char_start(before, before.size());
    const auto c = sql::completion::decode_at(before, start);
    return !(c.valid && (sql::completion::is_letter_or_digit(c.code) || c.code == '_'));
}

// "db.getCollection('x')." counts as a collection while exactly one ")" follows the call.
bool is_get_collection_call(std::string_view statement) {
    const auto call = statement.find("db.getCollection(");
    if (call == std::string_view::npos) return false;
    // The count runs from the call to the cursor: `db.getCollection("x").` has one ")" and asks
    // for collection methods, while `db.getCollection("x").find().` has two and asks for cursor
    // methods.
    const auto rest = statement.substr(call);
    return std::count(rest.begin(), rest.end(), ')') == 1;
}

// The tests run from the most specific sign to the least: a leading "$" wins wherever it stands,
// then a preceding "use", then whatever comes before a dot. `statement` must end at the cursor,
// and `word_start` is relative to it.
std::optional<ShellCompletionContext> context_of(std::string_view statement, std::size_t word_start,
                                                 std::string_view word) {
    if (word.starts_with('$')) return ShellCompletionContext::Operator;
    const auto before = statement.substr(0, word_start);
    if (lib::white_space_length_before(before, before.size()) > 0 &&
        ends_with_word(lib::trim_white_space_end(before), "use"))
        return ShellCompletionContext::UseDatabase;
    if (!before.ends_with('.')) return std::nullopt;
    const auto before_dot = before.substr(0, before.size() - 1);
    // The stand-alone test keeps a name such as "mydb." from passing for the database object.
    if (ends_with_word(before_dot, "db")) return ShellCompletionContext::AfterDb;
    if (before_dot.ends_with(')'))
        return is_get_collection_call(statement) ? ShellCompletionContext::CollectionMethod
                                                 : ShellCompletionContext::CursorMethod;
    // Walks back over the name before the dot. For "db.users." the run stops at 3, and the text
    // before it is "db.", so this is a collection. For "db.a.b." the text before the run is
    // "db.a.", which does not match.
    std::size_t run = before_dot.size();
    while (run > 0) {
        const auto previous = sql::completion::previous_char_start(before_dot, run);
        const auto c = sql::completion::decode_at(before_dot, previous);
        if (!c.valid || !(sql::completion::is_letter_or_digit(c.code) || c.code == '_')) break;
        run = previous;
    }
    // The first condition demands a name of at least one character, so "db.." offers nothing.
    if (run < before_dot.size() && before_dot.substr(0, run).ends_with("db."))
        return ShellCompletionContext::CollectionMethod;
    return std::nullopt;
}

// The key itself stands in when no table has the text.
std::string detail_text(std::string_view key) {
    return lib::i18n::translate(key);
}

void add_words(std::vector<Candidate>& out, std::span<const std::string_view> words,
               std::string_view key, CompletionKind kind) {
    // The detail text is the same for the whole list, so it is translated once.
    const auto detail = detail_text(key);
    for (const auto word : words) out.push_back({std::string(word), detail, kind});
}

void add_names(std::vector<Candidate>& out, const std::vector<std::string>& names,
               std::string_view key, CompletionKind kind) {
    const auto detail = detail_text(key);
    for (const auto& name : names) out.push_back({name, detail, kind});
}

// The order of the lists matters later: shell_items keeps the first of two equal labels and
// preserves order among equal matches. After "db." a collection therefore hides a database method
// of the same name.
std::vector<Candidate> candidates(ShellCompletionContext context,
                                  const std::vector<std::string>& databases,
                                  const std::vector<std::string>& collections) {
    std::vector<Candidate> out;
    switch (context) {
        case ShellCompletionContext::UseDatabase:
            add_names(out, databases, "query.mongo_completion.mongo_completion_database",
                      CompletionKind::Schema);
            break;
        case ShellCompletionContext::AfterDb:
            add_names(out, collections, "query.mongo_completion.mongo_completion_collection",
                      CompletionKind::Table);
            add_words(out, database_methods(), "query.mongo_completion.database_method",
                      CompletionKind::Function);
            break;
        case ShellCompletionContext::CollectionMethod:
            add_words(out, collection_methods(), "query.mongo_completion.collection_method",
                      CompletionKind::Function);
            break;
        case ShellCompletionContext::CursorMethod:
            add_words(out, cursor_methods(), "query.mongo_completion.cursor_method",
                      CompletionKind::Function);
            break;
        case ShellCompletionContext::Operator:
            add_words(out, operator_words(), "query.mongo_completion.operator",
                      CompletionKind::Keyword);
            break;
    }
    return out;
}

// A collection after "db." is inserted as its reference text without the "db.".
std::string collection_reference(const std::string& name) {
    // Only ASCII names that do not begin with a digit can follow "db." as they are: "users" stays,
    // while "my-logs", "2024" and the empty name are wrapped in a getCollection call with the name
    // quoted.
    const bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                            std::all_of(name.begin(), name.end(), is_name_byte);
    return identifier ? name : "getCollection(" + quote_string(name) + ")";
}

}  // namespace

std::optional<ShellCompletionRequest> shell_request(std::string_view text, std::size_t cursor) {
    // An offset inside a multi-byte character moves back to its start, so the slices below cut
    // between characters.
    cursor = sql::completion::floor_char_boundary(text, cursor);
    std::size_t start = 0;
    const auto ranges = split_statements(text);
    if (!ranges.empty()) {
        start = ranges.front().start;
        // The last range in the list that starts at or before the cursor wins, which relies on the
        // ranges being in text order.
        for (const auto& range : ranges)
            if (range.start <= cursor) start = range.start;
        // A cursor ahead of the first statement would make `cursor - start` wrap around; the clamp
        // gives an empty statement instead.
        start = std::min(start, cursor);
    }
    const auto statement = text.substr(start, cursor - start);
    std::size_t word_start = statement.size();
    while (word_start > 0) {
        const auto previous = sql::completion::previous_char_start(statement, word_start);
        const auto c = sql::completion::decode_at(statement, previous);
        if (!c.valid || !sql::completion::is_prefix_word_char(c.code)) break;
        word_start = previous;
    }
    const auto word = statement.substr(word_start);
    const auto context = context_of(statement, word_start, word);
    if (!context) return std::nullopt;
    // Offsets inside the statement are shifted back to the editor text: a statement starting at
    // byte 10 with its word 3 bytes in gives a replace_start of 13.
    return ShellCompletionRequest{*context, std::string(word), start + word_start, cursor};
}

// Matching ignores case and accepts the word anywhere in the label. An empty word is found at
// position 0 of each label, so the full list counts as prefix matches in its original order.
std::vector<EditorItem> shell_items(const ShellCompletionRequest& request,
                                    const std::vector<std::string>& databases,
                                    const std::vector<std::string>& collections) {
    const auto word = sql::completion::unicode_lower(request.word);
    // Points into `list` below, which must neither change nor go out of scope while these entries
    // are in use.
    struct Kept {
        const Candidate* candidate;
        bool prefix;
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string_view> labels;
    const auto list = candidates(request.context, databases, collections);
    for (const auto& candidate : list) {
        const auto label = sql::completion::unicode_lower(candidate.label);
        const auto at = label.find(word);
        // The label is recorded only once it has matched. Duplicates are compared by exact
        // spelling, so "Users" and "users" both stay.
        if (at == std::string::npos || !labels.insert(candidate.label).second) continue;
        kept.push_back({&candidate, at == 0});
    }
    // Has to come before the cut to the limit, so that matches inside a label are dropped ahead of
    // prefix matches. Stability keeps the candidates' order within both groups.
    std::stable_partition(kept.begin(), kept.end(), [](const Kept& k) { return k.prefix; });
    if (kept.size() > sql::completion::kProviderItemLimit)
        kept.resize(sql::completion::kProviderItemLimit);
    std::vector<EditorItem> out;
    out.reserve(kept.size());
    for (const auto& [candidate, prefix] : kept) {
        EditorItem item;
        item.label = candidate->label;
        item.kind = candidate->kind;
        item.editor_kind = sql::completion::editor_kind(candidate->kind);
        item.detail = candidate->detail;
        item.replace_start = request.replace_start;
        item.replace_end = request.replace_end;
        // The replaced range begins after "db.", so a collection's reference goes in without that
        // part. The label still shows the plain name, even where the inserted text is a
        // getCollection call.
        item.insert_text = request.context == ShellCompletionContext::AfterDb &&
                                   candidate->kind == CompletionKind::Table
                               ? collection_reference(candidate->label)
                               : candidate->label;
        item.matched_prefix = sql::completion::matched_prefix(candidate->label, request.word);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace velmo::db::mongo::shell::completion
