#include "db/duckdb/extension_read_check.h"

#include <fmt/format.h>

#include <map>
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

// DuckDB's catalogue lookups fold ASCII case only. Functions and types carry where they live: a
// name counts as loaded only where DuckDB would look for it.
constexpr std::string_view kLoadedNamesSql =
    "SELECT 'f', database_name, schema_name, function_name FROM duckdb_functions() "
    "UNION SELECT 't', database_name, schema_name, type_name FROM duckdb_types() "
    "UNION SELECT 'c', '', '', collname FROM pragma_collations() "
    "UNION SELECT 's', '', '', name FROM duckdb_settings() "
    "UNION SELECT 'k', '', '', keyword_name FROM duckdb_keywords() "
    "UNION SELECT 'o', '', '', table_name FROM duckdb_tables() "
    "UNION SELECT 'o', '', '', view_name FROM duckdb_views() "
    "UNION SELECT 'o', '', '', column_name FROM duckdb_columns() "
    "UNION SELECT 'o', '', '', schema_name FROM duckdb_schemas() "
    "UNION SELECT 'd', '', '', database_name FROM duckdb_databases() "
    "UNION SELECT 'p', current_database(), '', current_setting('search_path')";

// Where an unqualified name is looked up: DuckDB's search path, catalog and schema.
using SchemaPath = std::vector<std::pair<std::string, std::string>>;

// Functions or types, each under the catalog and schema that holds it.
struct PlacedNames {
    std::set<std::string> placed;   // "catalog.schema.name", lower case
    std::set<std::string> on_path;  // the names found on the search path
};

std::string place(std::string_view catalog, std::string_view schema, std::string_view name) {
    return lib::ascii_lower(fmt::format("{}\x1f{}\x1f{}", catalog, schema, name));
}

struct LoadedNames {
    PlacedNames functions, types;
    std::set<std::string> collations, settings, keywords, objects, databases;
    std::string current_database;
    SchemaPath path;
    // The stored definitions DuckDB binds again at each use: a view's query, a macro's body
    // (scalar macros as a SELECT of it).
    std::multimap<std::string, std::string> views, macros;

    // Whether DuckDB finds `name` written with `catalog` and `schema` (either may be empty) among
    // `kind`. Where DuckDB could look elsewhere than here it is not found, so it is refused.
    bool resolves(const PlacedNames& kind, std::string_view catalog, std::string_view schema,
                  std::string_view name) const {
        if (catalog.empty() && schema.empty()) return kind.on_path.contains(lib::ascii_lower(name));
        if (!catalog.empty())
            return kind.placed.contains(place(catalog, schema.empty() ? "main" : schema, name));
        // A schema written alone names a database first, when one is attached so.
        if (databases.contains(lib::ascii_lower(schema)))
            return kind.placed.contains(place(schema, "main", name));
        if (kind.placed.contains(place(current_database, schema, name))) return true;
        for (const auto& [path_catalog, path_schema] : path)
            if (lib::ascii_lower(path_schema) == lib::ascii_lower(schema) &&
                kind.placed.contains(place(path_catalog, path_schema, name)))
                return true;
        return false;
    }
};

// DuckDB's search path: temp, what search_path adds (entries written catalog.schema; others
// are left out, which refuses more), the default database's main, then the system catalog.
SchemaPath search_path(const std::string& current_database, std::string_view setting) {
    SchemaPath path{{"temp", "main"}};
    while (!setting.empty()) {
        const auto comma = setting.find(',');
        const auto entry = setting.substr(0, comma);
        const auto dot = entry.find('.');
        if (dot != std::string_view::npos &&
            entry.find_first_of("\" ", dot + 1) == std::string_view::npos &&
            entry.find('"') == std::string_view::npos)
            path.emplace_back(std::string(entry.substr(0, dot)),
                              std::string(entry.substr(dot + 1)));
        if (comma == std::string_view::npos) break;
        setting.remove_prefix(comma + 1);
    }
    path.emplace_back(current_database, "main");
    path.emplace_back("system", "main");
    path.emplace_back("system", "pg_catalog");
    return path;
}

constexpr std::string_view kDefinitionsSql =
    "SELECT 'v', view_name, sql FROM duckdb_views() WHERE NOT internal "
    "UNION ALL SELECT 'm', function_name, CASE function_type WHEN 'macro' THEN 'SELECT ' "
    "ELSE '' END || macro_definition FROM duckdb_functions() WHERE NOT internal AND "
    "function_type IN ('macro', 'table_macro') AND macro_definition IS NOT NULL";

std::optional<LoadedNames> loaded_names(duckdb_connection connection) {
    auto rows = query_values(connection, {std::string(kLoadedNamesSql), {}});
    if (!rows) return std::nullopt;
    LoadedNames names;
    struct Placed {
        char tag;
        std::string catalog, schema, name;
    };
    std::vector<Placed> placed;
    std::string setting;
    for (const auto& row : *rows) {
        const auto* kind = std::get_if<TextValue>(&row.at(0).value);
        const auto* catalog = std::get_if<TextValue>(&row.at(1).value);
        const auto* schema = std::get_if<TextValue>(&row.at(2).value);
        const auto* name = std::get_if<TextValue>(&row.at(3).value);
        if (!kind || kind->text.empty()) continue;
        const char tag = kind->text.front();
        if (tag == 'p') {
            if (!catalog) return std::nullopt;
            names.current_database = catalog->text;
            if (name) setting = name->text;
            continue;
        }
        if (!name) continue;
        if (tag == 'f' || tag == 't') {
            if (!catalog || !schema) continue;
            placed.push_back({tag, catalog->text, schema->text, name->text});
            continue;
        }
        auto& set = tag == 'c'   ? names.collations
                    : tag == 's' ? names.settings
                    : tag == 'k' ? names.keywords
                    : tag == 'd' ? names.databases
                                 : names.objects;
        set.insert(lib::ascii_lower(name->text));
    }
    names.path = search_path(names.current_database, setting);
    std::set<std::string> on_path;
    for (const auto& [catalog, schema] : names.path) on_path.insert(place(catalog, schema, ""));
    for (const auto& entry : placed) {
        auto& kind = entry.tag == 'f' ? names.functions : names.types;
        kind.placed.insert(place(entry.catalog, entry.schema, entry.name));
        if (on_path.contains(place(entry.catalog, entry.schema, "")))
            kind.on_path.insert(lib::ascii_lower(entry.name));
    }
    auto definitions = query_values(connection, {std::string(kDefinitionsSql), {}});
    if (!definitions) return std::nullopt;
    for (const auto& row : *definitions) {
        const auto* kind = std::get_if<TextValue>(&row.at(0).value);
        const auto* name = std::get_if<TextValue>(&row.at(1).value);
        const auto* text = std::get_if<TextValue>(&row.at(2).value);
        if (!kind || !name || !text) continue;
        (kind->text == "v" ? names.views : names.macros)
            .emplace(lib::ascii_lower(name->text), text->text);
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
        "the {} {} is not loaded in this DuckDB database; DuckDB may install and load an "
        "extension for a name it has not loaded",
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

// The query of a view's stored statement: what follows its first AS outside brackets (the name
// before it is a quoted or plain name, the column list bracketed).
std::optional<std::string> view_query(const std::string& statement) {
    int depth = 0;
    for (const auto& token : guard::tokenize(driver::kDialectDuckDb, statement)) {
        if (token.kind == guard::GuardTokenKind::OpenParen) ++depth;
        if (token.kind == guard::GuardTokenKind::CloseParen) --depth;
        if (token.kind == guard::GuardTokenKind::Unreadable) return std::nullopt;
        if (depth == 0 && token.kind == guard::GuardTokenKind::Word &&
            lib::ascii_lower(token.text) == "as") {
            const auto end =
                static_cast<std::size_t>(token.text.data() - statement.data()) + token.text.size();
            return statement.substr(end);
        }
    }
    return std::nullopt;
}

// Reads a text as DuckDB will bind it: its parse tree, and the stored views and macros it names,
// which DuckDB binds again at each use.
class Reader {
  public:
    Reader(duckdb_connection connection, const LoadedNames& names)
        : connection_(connection), names_(names) {}

    // The refusal of `text`, read as a tree where DuckDB's parser hands one over, else word by
    // word.
    std::optional<std::string> check_text(const std::string& text) {
        auto rows = query_values(connection_, {"SELECT json_serialize_sql(?::VARCHAR)::VARCHAR",
                                               {driver::CellValue::from_text(text)}});
        const TextValue* serialized = nullptr;
        if (rows && rows->size() == 1 && !rows->front().empty())
            serialized = std::get_if<TextValue>(&rows->front().front().value);
        if (!serialized) return std::string("DuckDB's parser could not read the statement");
        const auto tree = Json::parse(serialized->text, nullptr, false);
        if (tree.is_discarded() || !tree.is_object())
            return std::string("DuckDB's parser could not read the statement");
        const auto error = tree.find("error");
        if (error == tree.end() || !error->is_boolean() || error->get<bool>()) {
            if (text_of(tree, "error_type") == "not implemented") return check_words(text);
            return fmt::format("DuckDB's parser could not read the statement: {}",
                               text_of(tree, "error_message"));
        }
        const auto statements = tree.find("statements");
        if (statements == tree.end())
            return std::string("DuckDB's parser could not read the statement");
        return check(*statements);
    }

  private:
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

    std::optional<std::string> check_node(const Json& node) {
        const auto kind = text_of(node, "class");
        const auto type = text_of(node, "type");
        if (kind == "FUNCTION" || kind == "WINDOW") {
            const auto name = text_of(node, "function_name");
            if (!names_.resolves(names_.functions, text_of(node, "catalog"),
                                 text_of(node, "schema"), name))
                return unloaded("function", name);
            if (lib::ascii_lower(name) == "current_setting") return check_setting(node);
            return check_definitions("macro", name);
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
            if (!names_.resolves(names_.types, text_of(node, "catalog"), text_of(node, "schema"),
                                 name))
                return unloaded("type", name);
        } else if (type == "BASE_TABLE") {
            if (read_as_file(node))
                return fmt::format(
                    "the table name {} is a file or URL, which DuckDB would read "
                    "through a file reader or an extension",
                    text_of(node, "table_name"));
            return check_definitions("view", text_of(node, "table_name"));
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

    // A text DuckDB parses but does not hand over as a tree (EXPLAIN, PIVOT): every name in it must
    // be a keyword or something the instance has loaded or holds.
    std::optional<std::string> check_words(const std::string& query) {
        const auto known = [&](std::string_view name) {
            return has(names_.keywords, name) || names_.resolves(names_.functions, "", "", name) ||
                   names_.resolves(names_.types, "", "", name) || has(names_.collations, name) ||
                   has(names_.objects, name);
        };
        const auto refused = [](std::string_view word) {
            return fmt::format(
                "DuckDB's parser does not hand this statement over as a tree, so it is read "
                "word by word, and {} names nothing this DuckDB database holds or has loaded",
                word);
        };
        for (const auto& token : guard::tokenize(driver::kDialectDuckDb, query)) {
            if (token.kind == guard::GuardTokenKind::QuotedIdent) {
                if (!known(token.name)) return refused(token.name);
                for (const auto* kind : {"view", "macro"})
                    if (auto inside = check_definitions(kind, token.name)) return inside;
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
                    // The views and macros of the name are bound as the statement runs.
                    for (const auto* kind : {"view", "macro"})
                        if (auto inside = check_definitions(kind, std::string(part))) return inside;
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

    // Each stored view or macro of the name, any schema's; each is read once.
    std::optional<std::string> check_definitions(std::string_view kind, const std::string& name) {
        const auto key = lib::ascii_lower(name);
        if (!seen_.insert(std::string(kind) + ":" + key).second) return std::nullopt;
        const auto& stored = kind == "view" ? names_.views : names_.macros;
        const auto [first, last] = stored.equal_range(key);
        for (auto it = first; it != last; ++it) {
            const auto text = kind == "view" ? view_query(it->second) : it->second;
            auto refused = text ? check_text(*text)
                                : std::optional<std::string>("its definition could not be read");
            if (refused) return fmt::format("{} {}: {}", kind, name, *refused);
        }
        return std::nullopt;
    }

    duckdb_connection connection_;
    const LoadedNames& names_;
    std::set<std::string> seen_;
};

}  // namespace

std::optional<std::string> extension_code_refusal(duckdb_connection connection,
                                                  const std::string& query) {
    const auto names = loaded_names(connection);
    if (!names) return std::string("the names this DuckDB database has loaded could not be read");
    // Calling the serializer where its extension is missing would load it.
    if (!names->resolves(names->functions, "", "", "json_serialize_sql"))
        return std::string(
            "this DuckDB has no json extension loaded, which reading an AI "
            "statement with DuckDB's parser takes");
    return Reader(connection, *names).check_text(query);
}

}  // namespace velmo::db::duckdb
