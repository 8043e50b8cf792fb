#pragma once

// The highlighter's languages: "json", "text" and "sql", each with its grammar (none for "text")
// and its compiled highlight query. Each is compiled once per process when first asked for (the
// SQL query takes tens of milliseconds); shared by every editor.

#include <tree_sitter/api.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::sql_editor {

enum class BuiltinLanguage { Json, Text, Sql };

// A "#match?" predicate of one pattern: the capture it tests and the expression.
struct MatchCheck {
    std::uint32_t capture = 0;
    std::regex expression;
};

struct LanguageConfig {
    std::string name;
    const TSLanguage* grammar = nullptr;  // none for "text"
    TSQuery* highlights = nullptr;
    std::vector<std::string> capture_names;
    std::vector<std::vector<MatchCheck>> checks;  // per pattern

    LanguageConfig() = default;
    LanguageConfig(const LanguageConfig&) = delete;
    LanguageConfig& operator=(const LanguageConfig&) = delete;
    ~LanguageConfig();
};
using SharedLanguage = std::shared_ptr<const LanguageConfig>;

// The configuration of a built-in language, its query compiled against its grammar.
SharedLanguage language_config(BuiltinLanguage language);

class LanguageRegistry {
  public:
    // Holds the three built-in languages.
    static LanguageRegistry& global();

    void add(SharedLanguage config);  // replaces a language of the same name
    // A language compiled when first found.
    void add_lazy(std::string name, std::function<SharedLanguage()> make);
    // Starts compiling a language on a worker thread, so that a later find waits only for the
    // rest of it. Nothing for an unknown or already started language.
    void prepare(std::string_view name);
    SharedLanguage find(std::string_view name) const;
    // The language as it will be found, without waiting for it (none for an unknown name).
    std::shared_future<SharedLanguage> find_later(std::string_view name) const;
    std::vector<std::string> names() const;  // in registration order

  private:
    struct Entry {
        std::string name;
        std::function<SharedLanguage()> make;
        std::shared_future<SharedLanguage> ready;  // invalid until started
    };
    Entry* entry(std::string_view name) const;

    mutable std::mutex mutex_;
    mutable std::vector<Entry> languages_;
};

void register_builtin_languages(LanguageRegistry& registry);

}  // namespace velmo::ui::sql_editor
