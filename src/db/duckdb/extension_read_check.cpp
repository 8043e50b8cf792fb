#include "db/duckdb/extension_read_check.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/duckdb/statement_runner.h"
#include "db/sql_split/guard_tokenizer.h"
#include "lib/ascii_case.h"

namespace velmo::db::duckdb {

namespace {

using Json = nlohmann::json;

// DuckDB's catalogue lookups fold ASCII case only.
constexpr std::string_view kLoadedNamesSql =
    "SELECT 'f', function_name FROM duckdb_functions() "
    "UNION SELECT 't', type_name FROM duckdb_types() "
    "UNION SELECT 'c', collname FROM pragma_collations() "
    "UNION SELECT 's', name FROM duckdb_settings() "
    "UNION SELECT 'k', keyword_name FROM duckdb_keywords() "
    "UNION SELECT 'o', table_name FROM duckdb_tables() "
    "UNION SELECT 'o', view_name FROM duckdb_views() "
    "UNION SELECT 'o', column_name FROM duckdb_columns() "
    "UNION SELECT 'o', schema_name FROM duckdb_schemas() "
    "UNION SELECT 'o', database_name FROM duckdb_databases()";

struct LoadedNames {
    std::set<std::string> functions, types, collations, settings, keywords, objects;
};

std::optional<LoadedNames> loaded_names(duckdb_connection connection) {
    auto rows = query_values(connection, {std::string(kLoadedNamesSql), {}});
    if (!rows) return std::nullopt;
    LoadedNames names;
    for (const auto& row : *rows) {
        const auto* kind = std::get_if<TextValue>(&row.at(0).value);
        const auto* name = std::get_if<TextValue>(&row.at(1).value);
        if (!kind || !name || kind->text.empty()) continue;
        const char tag = kind->text.front();
        auto& set = tag == 'f'   ? names.functions
                    : tag == 't' ? names.types
                    : tag == 'c' ? names.collations
                    : tag == 's' ? names.settings
                    : tag == 'k' ? names.keywords
                                 : names.objects;
        set.insert(lib::ascii_lower(name->text));
    }
    return names;
}

// The member's text; empty when it is missing or not a string.
std::string text_of(const Json& node, const char* key) {
    const auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool has(const std::set<std::string>& names, std::string_view name) {
    return names.contains(lib::ascii_lower(name));
}

std::string unloaded(std::string_view what, std::string_view name) {
    return fmt::format(
        "the {} {} is not loaded in this DuckDB database, and DuckDB would install or load an "
        "extension for it",
        what, name);
}

// DuckDB hands a table name with a scheme or a data-file suffix to a file reader, which may be an
// extension's.
bool read_as_file(const Json& table) {
    std::string dotted;
    for (const char* part : {"catalog_name", "schema_name", "table_name"}) {
        const auto name = text_of(table, part);
        if (name.empty()) continue;
        if (guard::is_file_like(name)) return true;
        dotted += dotted.empty() ? name : "." + name;
    }
    return guard::is_file_like(dotted);
}

class TreeCheck {
  public:
    explicit TreeCheck(const LoadedNames& names) : names_(names) {}

    std::optional<std::string> check(const Json& node) {
        if (node.is_array()) {
            for (const auto& item : node)
                if (auto refused = check(item)) return refused;
            return std::nullopt;
        }
        if (!node.is_object()) return std::nullopt;
        if (auto refused = check_node(node)) return refused;
        for (const auto& [key, value] : node.items())
            if (auto refused = check(value)) return refused;
        return std::nullopt;
    }

  private:
    std::optional<std::string> check_node(const Json& node) const {
        const auto kind = text_of(node, "class");
        const auto type = text_of(node, "type");
        if (kind == "FUNCTION" || kind == "WINDOW") {
            const auto name = text_of(node, "function_name");
            if (!has(names_.functions, name)) return unloaded("function", name);
            if (lib::ascii_lower(name) == "current_setting") return check_setting(node);
        } else if (kind == "COLLATE") {
            // Collations chain with dots: de.noaccent.
            const auto collation = text_of(node, "collation");
            std::string_view rest = collation;
            while (true) {
                const auto dot = rest.find('.');
                const auto part = rest.substr(0, dot);
                if (!has(names_.collations, part)) return unloaded("collation", part);
                if (dot == std::string_view::npos) break;
                rest.remove_prefix(dot + 1);
            }
        } else if (type == "UNBOUND_TYPE_INFO" || type == "USER_TYPE_INFO") {
            const auto name =
                text_of(node, type == "UNBOUND_TYPE_INFO" ? "name" : "user_type_name");
            if (!has(names_.types, name)) return unloaded("type", name);
        } else if (type == "BASE_TABLE" && read_as_file(node)) {
            return fmt::format(
                "the table name {} is a file or URL, which DuckDB would read "
                "through a file reader or an extension",
                text_of(node, "table_name"));
        }
        return std::nullopt;
    }

    // A setting an extension adds loads it when asked for: only a named, loaded one is read.
    std::optional<std::string> check_setting(const Json& node) const {
        const auto children = node.find("children");
        if (children != node.end() && children->is_array() && !children->empty()) {
            const auto& first = children->front();
            if (text_of(first, "class") == "CONSTANT") {
                const auto value = first.find("value");
                if (value != first.end() && value->is_object()) {
                    const auto text = value->find("value");
                    if (text != value->end() && text->is_string()) {
                        const auto name = text->get<std::string>();
                        if (has(names_.settings, name)) return std::nullopt;
                        return unloaded("setting", name);
                    }
                }
            }
        }
        return std::string(
            "current_setting is read only with the name of a loaded setting "
            "written out, as a string");
    }

    const LoadedNames& names_;
};

// A text DuckDB parses but does not hand over as a tree (EXPLAIN, PIVOT): every name in it must
// be a keyword or something the instance has loaded or holds.
std::optional<std::string> check_words(const LoadedNames& names, const std::string& query) {
    const auto known = [&](std::string_view name) {
        return has(names.keywords, name) || has(names.functions, name) || has(names.types, name) ||
               has(names.collations, name) || has(names.objects, name);
    };
    const auto refused = [](std::string_view word) {
        return fmt::format(
            "DuckDB's parser does not hand this statement over as a tree, so it is read word by "
            "word, and {} names nothing this DuckDB database holds or has loaded",
            word);
    };
    for (const auto& token : guard::tokenize(driver::kDialectDuckDb, query)) {
        if (token.kind == guard::GuardTokenKind::QuotedIdent) {
            if (!known(token.name)) return refused(token.name);
            continue;
        }
        if (token.kind != guard::GuardTokenKind::Word) continue;
        std::string_view rest = token.text;
        while (!rest.empty()) {
            const auto dot = rest.find('.');
            const auto part = rest.substr(0, dot);
            const bool number_or_parameter =
                !part.empty() && ((part.front() >= '0' && part.front() <= '9') ||
                                  part.front() == '$' || part.front() == '?');
            if (!part.empty() && !number_or_parameter) {
                if (!known(part)) return refused(part);
                if (lib::ascii_lower(part) == "current_setting")
                    return std::string(
                        "current_setting is read only in a statement DuckDB's "
                        "parser hands over as a tree");
            }
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> extension_code_refusal(duckdb_connection connection,
                                                  const std::string& query) {
    const auto names = loaded_names(connection);
    if (!names) return std::string("the names this DuckDB database has loaded could not be read");
    // Calling the serializer where its extension is missing would load it.
    if (!has(names->functions, "json_serialize_sql"))
        return std::string(
            "this DuckDB has no json extension loaded, which reading an AI "
            "statement with DuckDB's parser takes");
    auto rows = query_values(connection, {"SELECT json_serialize_sql(?::VARCHAR)::VARCHAR",
                                          {driver::CellValue::from_text(query)}});
    if (!rows || rows->size() != 1 || rows->front().empty())
        return std::string("DuckDB's parser could not read the statement");
    const auto* text = std::get_if<TextValue>(&rows->front().front().value);
    if (!text) return std::string("DuckDB's parser could not read the statement");
    const auto tree = Json::parse(text->text, nullptr, false);
    if (tree.is_discarded() || !tree.is_object())
        return std::string("DuckDB's parser could not read the statement");
    const auto error = tree.find("error");
    if (error == tree.end() || !error->is_boolean() || error->get<bool>()) {
        if (text_of(tree, "error_type") == "not implemented") return check_words(*names, query);
        return fmt::format("DuckDB's parser could not read the statement: {}",
                           text_of(tree, "error_message"));
    }
    const auto statements = tree.find("statements");
    if (statements == tree.end())
        return std::string("DuckDB's parser could not read the statement");
    return TreeCheck(*names).check(*statements);
}

}  // namespace velmo::db::duckdb
