/*
 * Compiles each tree-sitter highlight query together with its grammar into a shared, read-only
 * configuration, and keeps these configurations by name in a registry that compiles them on
 * demand. An entry holds either a factory still to be run or a shared future of its result.
 * Lookups start the factory as a deferred task, and preparing a language starts it on another
 * thread. One mutex guards the list, but waiting for a result happens outside it, so a slow
 * compile does not block lookups of other languages.
 */
#include "ui/sql_editor/language_registry.h"

#include <stdexcept>

#include "lib/log.h"
#include "ui/sql_editor/highlight_queries.h"
#include "ui/sql_editor/tree_sitter_memory.h"

extern "C" const TSLanguage* tree_sitter_sql();
extern "C" const TSLanguage* tree_sitter_json();

namespace velmo::ui::sql_editor {

// The query is null for "text" and for one that failed to compile. Otherwise it goes with the last
// shared holder of the configuration.
LanguageConfig::~LanguageConfig() {
    if (highlights) ts_query_delete(highlights);
}

namespace {

// The view points into the query's own storage, so it must not outlive the query.
std::string_view string_value(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* text = ts_query_string_value_for_id(query, id, &length);
    return {text, length};
}

void read_checks(LanguageConfig& config) {
    const auto patterns = ts_query_pattern_count(config.highlights);
    // Sized to the pattern count so that a pattern index is valid here even when the pattern has
    // no checks.
    config.checks.resize(patterns);
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint32_t count = 0;
        const TSQueryPredicateStep* steps =
            ts_query_predicates_for_pattern(config.highlights, pattern, &count);
        for (std::uint32_t i = 0; i < count;) {
            // One predicate: a name, its arguments, then a Done step.
            std::uint32_t end = i;
            while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
            // A check such as (#match? @name "^a") arrives as string, capture, string, Done: with
            // i at 0, end stops at 3 and the next predicate starts at 4. Predicates of any other
            // name or shape are skipped. An invalid expression throws std::regex_error, which a
            // registry future hands on to whoever waits for it.
            if (end - i == 3 && steps[i].type == TSQueryPredicateStepTypeString &&
                string_value(config.highlights, steps[i].value_id) == "match?" &&
                steps[i + 1].type == TSQueryPredicateStepTypeCapture &&
                steps[i + 2].type == TSQueryPredicateStepTypeString) {
                config.checks[pattern].push_back(
                    {steps[i + 1].value_id, std::regex(std::string(string_value(
                                                config.highlights, steps[i + 2].value_id)))});
            }
            i = end + 1;
        }
    }
}

std::shared_ptr<LanguageConfig> compile(std::string name, const TSLanguage* grammar,
                                        std::string_view query_text) {
    auto config = std::make_shared<LanguageConfig>();
    config->name = std::move(name);
    config->grammar = grammar;
    std::uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    config->highlights =
        ts_query_new(grammar, query_text.data(), static_cast<std::uint32_t>(query_text.size()),
                     &error_offset, &error);
    if (!config->highlights) {
        // The queries are fixed texts; a failure here is a build fault, shown without colours.
        lib::log::error("the {} highlight query does not compile at {}", config->name,
                        error_offset);
        return config;
    }
    // Names are stored in id order, so a capture id from a match or a check indexes this list
    // directly.
    const auto captures = ts_query_capture_count(config->highlights);
    for (std::uint32_t i = 0; i < captures; ++i) {
        std::uint32_t length = 0;
        const char* text = ts_query_capture_name_for_id(config->highlights, i, &length);
        config->capture_names.emplace_back(text, length);
    }
    read_checks(*config);
    return config;
}

}  // namespace

// Compiles anew on each call; sharing one result is the registry's part.
SharedLanguage language_config(BuiltinLanguage language) {
    // Every tree-sitter query, parser and tree starts from a language made here.
    use_tree_sitter_memory();
    switch (language) {
        case BuiltinLanguage::Json:
            return compile("json", tree_sitter_json(), json_highlight_query());
        case BuiltinLanguage::Sql:
            return compile("sql", tree_sitter_sql(), sql_highlight_query());
        case BuiltinLanguage::Text:
            break;
    }
    auto text = std::make_shared<LanguageConfig>();
    text->name = "text";
    return text;
}

// Call with the mutex held. The pointer lasts only until the list grows. The list is mutable, so a
// const lookup can still start an entry's compile.
LanguageRegistry::Entry* LanguageRegistry::entry(std::string_view name) const {
    for (auto& language : languages_)
        if (language.name == name) return &language;
    return nullptr;
}

void LanguageRegistry::add(SharedLanguage config) {
    std::promise<SharedLanguage> done;
    // Copied before the configuration is moved into the promise, which leaves the pointer null.
    std::string name = config->name;
    done.set_value(std::move(config));
    std::lock_guard lock(mutex_);
    auto ready = done.get_future().share();
    // A replaced language keeps its place in names(), while callers already holding the earlier
    // future keep the earlier configuration.
    if (auto* existing = entry(name)) {
        existing->make = nullptr;
        existing->ready = std::move(ready);
        return;
    }
    languages_.push_back({std::move(name), nullptr, std::move(ready)});
}

void LanguageRegistry::add_lazy(std::string name, std::function<SharedLanguage()> make) {
    std::lock_guard lock(mutex_);
    if (auto* existing = entry(name)) {
        existing->make = std::move(make);
        existing->ready = {};
        return;
    }
    languages_.push_back({std::move(name), std::move(make), {}});
}

void LanguageRegistry::prepare(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto* language = entry(name);
    // A future made by find_later also counts as started, so preparing after that leaves the
    // compile to the first caller that waits.
    if (!language || language->ready.valid()) return;
    language->ready = std::async(std::launch::async, language->make).share();
}

SharedLanguage LanguageRegistry::find(std::string_view name) const {
    auto ready = find_later(name);
    // The lock is already released here; get() may run the whole compile on this thread or wait
    // for a worker.
    return ready.valid() ? ready.get() : nullptr;
}

std::shared_future<SharedLanguage> LanguageRegistry::find_later(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto* language = entry(name);
    if (!language) return {};
    // Compiled by the first caller that waits for it (at most once).
    if (!language->ready.valid())
        language->ready = std::async(std::launch::deferred, language->make).share();
    // A deferred future does not progress by itself: a timed wait reports it as deferred, and only
    // get() or wait() runs the compile.
    return language->ready;
}

std::vector<std::string> LanguageRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(languages_.size());
    for (const auto& language : languages_) out.push_back(language.name);
    return out;
}

void register_builtin_languages(LanguageRegistry& registry) {
    registry.add_lazy("json", [] { return language_config(BuiltinLanguage::Json); });
    // Has no query to compile, so it is ready at once.
    registry.add(language_config(BuiltinLanguage::Text));
    registry.add_lazy("sql", [] { return language_config(BuiltinLanguage::Sql); });
}

LanguageRegistry& LanguageRegistry::global() {
    // Never deleted, so it remains usable while other static objects are destroyed at exit.
    static LanguageRegistry* registry = [] {
        auto* r = new LanguageRegistry;
        register_builtin_languages(*r);
        return r;
    }();
    return *registry;
}

}  // namespace velmo::ui::sql_editor
