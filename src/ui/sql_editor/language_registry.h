#pragma once

// The highlighter's languages: "json", "text" and "sql", each with its grammar (none for "text")
// and its compiled highlight query. Built once per process; shared by every editor.

#include <tree_sitter/api.h>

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
    SharedLanguage find(std::string_view name) const;
    std::vector<std::string> names() const;  // in registration order

  private:
    mutable std::mutex mutex_;
    std::vector<SharedLanguage> languages_;
};

void register_builtin_languages(LanguageRegistry& registry);

}  // namespace velmo::ui::sql_editor
