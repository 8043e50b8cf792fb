#include "db/duckdb/extension_read_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
// name counts as loaded only where DuckDB would look for it. Table functions ('g') are a set of
// their own, looked up only in FROM; scalars, aggregates and macros ('f') everywhere else.
constexpr std::string_view kLoadedNamesSql =
    "SELECT CASE WHEN function_type IN ('table', 'table_macro') THEN 'g' ELSE 'f' END, "
    "database_name, schema_name, function_name, CASE WHEN NOT internal AND "
    "function_type IN ('macro', 'table_macro') THEN CASE function_type WHEN 'macro' THEN "
    "'SELECT ' ELSE '' END || macro_definition END FROM duckdb_functions() "
    "WHERE function_type <> 'pragma' "
    "UNION ALL SELECT 't', database_name, schema_name, type_name, NULL FROM duckdb_types() "
    "UNION ALL SELECT 'c', '', '', collname, NULL FROM pragma_collations() "
    "UNION ALL SELECT 's', '', '', name, NULL FROM duckdb_settings() "
    "UNION ALL SELECT 'd', '', '', database_name, NULL FROM duckdb_databases() "
    "UNION ALL SELECT 'v', '', '', view_name, sql FROM duckdb_views() WHERE NOT internal "
    "UNION ALL SELECT 'p', current_database(), '', current_setting('search_path'), NULL "
    "UNION ALL SELECT 'm', '', '', function_name, NULL FROM duckdb_functions() WHERE internal AND "
    "database_name = 'system' AND function_type IN ('scalar', 'aggregate', 'macro')";

// What only the word-by-word reading takes, read when it is taken.
constexpr std::string_view kWordNamesSql =
    "SELECT 'k', keyword_name FROM duckdb_keywords() "
    "UNION ALL SELECT 'r', keyword_name FROM duckdb_keywords() WHERE keyword_category = 'reserved' "
    "UNION ALL SELECT 'o', table_name FROM duckdb_tables() "
    "UNION ALL SELECT 'o', view_name FROM duckdb_views() "
    "UNION ALL SELECT 'o', column_name FROM duckdb_columns() "
    "UNION ALL SELECT 'o', schema_name FROM duckdb_schemas() "
    "UNION ALL SELECT 'o', database_name FROM duckdb_databases()";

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
    PlacedNames functions, table_functions, types;
    std::set<std::string> collations, settings, keywords, reserved, objects, databases;
    // The system catalog's own functions, which DuckDB binds for a call written as a method
    // (name.upper() is upper(name)) once the qualified name is found nowhere. It first tries to
    // load an extension for the name, which none of DuckDB's autoloadable extensions offers
    // beside a built-in of the same name; a macro of the database's own (an extension's name,
    // say) does not count.
    std::set<std::string> methods;
    bool words_read = false;  // keywords and objects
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
        const auto* text = std::get_if<TextValue>(&row.at(4).value);
        if (!kind || kind->text.empty()) continue;
        const char tag = kind->text.front();
        if (tag == 'p') {
            if (!catalog) return std::nullopt;
            names.current_database = catalog->text;
            if (name) setting = name->text;
            continue;
        }
        if (!name) continue;
        // The stored definitions DuckDB binds again at each use.
        if (text && (tag == 'f' || tag == 'g' || tag == 'v'))
            (tag == 'v' ? names.views : names.macros)
                .emplace(lib::ascii_lower(name->text), text->text);
        if (tag == 'v') continue;
        if (tag == 'f' || tag == 'g' || tag == 't') {
            if (!catalog || !schema) continue;
            placed.push_back({tag, catalog->text, schema->text, name->text});
            continue;
        }
        auto& set = tag == 'c'   ? names.collations
                    : tag == 's' ? names.settings
                    : tag == 'm' ? names.methods
                                 : names.databases;
        set.insert(lib::ascii_lower(name->text));
    }
    names.path = search_path(names.current_database, setting);
    std::set<std::string> on_path;
    for (const auto& [catalog, schema] : names.path) on_path.insert(place(catalog, schema, ""));
    for (const auto& entry : placed) {
        auto& kind = entry.tag == 'f'   ? names.functions
                     : entry.tag == 'g' ? names.table_functions
                                        : names.types;
        kind.placed.insert(place(entry.catalog, entry.schema, entry.name));
        if (on_path.contains(place(entry.catalog, entry.schema, "")))
            kind.on_path.insert(lib::ascii_lower(entry.name));
    }
    return names;
}

bool read_word_names(duckdb_connection connection, LoadedNames& names) {
    if (names.words_read) return true;
    auto rows = query_values(connection, {std::string(kWordNamesSql), {}});
    if (!rows) return false;
    for (const auto& row : *rows) {
        const auto* kind = std::get_if<TextValue>(&row.at(0).value);
        const auto* name = std::get_if<TextValue>(&row.at(1).value);
        if (!kind || !name || kind->text.empty()) continue;
        auto& set = kind->text == "k"   ? names.keywords
                    : kind->text == "r" ? names.reserved
                                        : names.objects;
        set.insert(lib::ascii_lower(name->text));
    }
    names.words_read = true;
    return true;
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

// A name DuckDB reads as one identifier: a quoted one, or a letter, underscore or non-ASCII byte
// followed by those and digits. A word holding an operator byte (@tpch_queries) is not one.
bool plain_identifier(const guard::GuardToken& token) {
    if (token.kind == guard::GuardTokenKind::QuotedIdent) return true;
    if (token.kind != guard::GuardTokenKind::Word || token.text.empty()) return false;
    const auto letter = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    };
    if (!letter(static_cast<unsigned char>(token.text.front()))) return false;
    return std::ranges::all_of(token.text, [&](char c) {
        return letter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
    });
}

// A number (1, 1_000, 1.5, 1.5e3) or parameter ($1, $name) DuckDB reads as one token.
bool number_or_parameter_whole(std::string_view word) {
    const auto digit = [](char c) { return (c >= '0' && c <= '9') || c == '_'; };
    if (word.starts_with('$')) {
        word.remove_prefix(1);
        if (!word.empty() && std::ranges::all_of(word, digit)) return true;
        return !word.empty() && !(word.front() >= '0' && word.front() <= '9') &&
               plain_identifier({guard::GuardTokenKind::Word, word});
    }
    const auto exponent = word.find_first_of("eE");
    const auto mantissa = word.substr(0, exponent);
    if (!std::ranges::all_of(mantissa, [&](char c) { return digit(c) || c == '.'; })) return false;
    if (exponent == std::string_view::npos) return true;
    const auto power = word.substr(exponent + 1);
    return !power.empty() && std::ranges::all_of(power, digit);
}

// The functions that bind the type names written as the string values of their JSON structure
// argument ('{"a":"INET"}'), which may load the extension of a type.
bool takes_type_structure(std::string_view name) {
    constexpr std::string_view kNames[] = {"json_transform", "json_transform_strict", "from_json",
                                           "from_json_strict"};
    return std::ranges::find(kNames, lib::ascii_lower(name)) != std::end(kNames);
}

// The keywords other than reserved ones that DuckDB's grammar reads before a bracket as a form of
// its own (EXISTS (…), OVER (…), JOIN (…)); any other keyword before a bracket may name a function,
// an extension's among them (text, family).
bool grammar_bracket(std::string_view keyword) {
    constexpr std::string_view kNames[] = {
        "coalesce", "nullif",  "extract", "position",   "substring",    "trim",      "overlay",
        "exists",   "values",  "columns", "treat",      "try_cast",     "row",       "grouping",
        "interval", "over",    "filter",  "within",     "materialized", "key",       "conflict",
        "by",       "name",    "exclude", "replace",    "rename",       "sample",    "tablesample",
        "join",     "like",    "ilike",   "glob",       "similar",      "is",        "between",
        "at",       "set",     "cube",    "rollup",     "sets",         "partition", "lateral",
        "pivot",    "unpivot", "array",   "grouping_id"};
    return std::ranges::find(kNames, keyword) != std::end(kNames);
}

// The bytes DuckDB's lexer joins into one operator.
bool operator_byte(char c) {
    return std::string_view("+-*/<>=~!@#%^&|`?").contains(c);
}

// Sees every string value of a JSON text, duplicate keys included; anything but objects, arrays
// and strings stops it.
class StructureTypes : public Json::json_sax_t {
  public:
    explicit StructureTypes(std::function<bool(const std::string&)> type)
        : type_(std::move(type)) {}
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t& value) override { return type_(value); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::function<bool(const std::string&)> type_;
};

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
    Reader(duckdb_connection connection, LoadedNames& names)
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
    // `table_call`: the node is the call of a table function in FROM.
    std::optional<std::string> check(const Json& node, bool table_call = false) {
        if (node.is_array()) {
            for (const auto& item : node)
                if (auto refused = check(item)) return refused;
            return std::nullopt;
        }
        if (!node.is_object()) return std::nullopt;
        if (auto refused = check_node(node, table_call)) return refused;
        const bool table_function = text_of(node, "type") == "TABLE_FUNCTION";
        for (const auto& [key, value] : node.items())
            if (auto refused = check(value, table_function && key == "function")) return refused;
        return std::nullopt;
    }

    std::optional<std::string> check_node(const Json& node, bool table_call) {
        const auto kind = text_of(node, "class");
        const auto type = text_of(node, "type");
        if (kind == "FUNCTION" && table_call) {
            const auto name = text_of(node, "function_name");
            if (!names_.resolves(names_.table_functions, text_of(node, "catalog"),
                                 text_of(node, "schema"), name))
                return unloaded("table function", name);
            return check_definitions("macro", name);
        }
        if (kind == "FUNCTION" || kind == "WINDOW") {
            const auto name = text_of(node, "function_name");
            const auto schema = text_of(node, "schema");
            // DuckDB binds these two itself, written exactly so, without a lookup.
            const bool unnest = kind == "FUNCTION" && (name == "unnest" || name == "unlist");
            if (!unnest &&
                !names_.resolves(names_.functions, text_of(node, "catalog"), schema, name) &&
                (schema.empty() || !has(names_.methods, name)))
                return unloaded("function", name);
            if (lib::ascii_lower(name) == "current_setting") return check_setting(node);
            if (takes_type_structure(name)) {
                // Written as a method (j.json_transform(…)) the structure is the first argument.
                const bool method =
                    !schema.empty() &&
                    !names_.resolves(names_.functions, text_of(node, "catalog"), schema, name);
                if (auto refused = check_structure(node, method ? 0 : 1, name)) return refused;
            }
            // make_type binds its string as a type name, which may load the type's extension.
            if (lib::ascii_lower(name) == "make_type") {
                const auto type = written_string(node, 0);
                if (!type)
                    return std::string(
                        "make_type is read only with the name of a loaded type written out, as a "
                        "string");
                if (!loaded_plain_type(*type))
                    return unloaded("type", fmt::format("{} (of make_type)", *type));
            }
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

    // The string argument `at` of a call, where it is written out as one.
    static std::optional<std::string> written_string(const Json& node, std::size_t at) {
        const auto children = node.find("children");
        if (children == node.end() || !children->is_array() || children->size() <= at)
            return std::nullopt;
        const auto& argument = (*children)[at];
        const auto value = argument.find("value");
        if (text_of(argument, "class") != "CONSTANT" || value == argument.end() ||
            !value->is_object())
            return std::nullopt;
        const auto text = value->find("value");
        if (text == value->end() || !text->is_string()) return std::nullopt;
        return text->get<std::string>();
    }

    // A plain, ASCII type name found on the search path.
    bool loaded_plain_type(std::string_view name) const {
        return plain_identifier({guard::GuardTokenKind::Word, name}) &&
               std::ranges::none_of(name,
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
               names_.resolves(names_.types, "", "", name);
    }

    // Only a structure written out as a string whose type names are all loaded types (with
    // list brackets, INTEGER[]) is read.
    std::optional<std::string> check_structure(const Json& node, std::size_t at,
                                               const std::string& name) const {
        const auto structure = written_string(node, at);
        if (!structure)
            return fmt::format(
                "{} is read only with its structure written out as a string, whose type names "
                "DuckDB binds",
                name);
        std::string missing;
        StructureTypes types([&](const std::string& type) {
            std::string_view base = type;
            while (base.ends_with("[]")) base.remove_suffix(2);
            if (loaded_plain_type(base)) return true;
            missing = type;
            return false;
        });
        if (Json::sax_parse(*structure, &types)) return std::nullopt;
        if (!missing.empty()) return unloaded("type", fmt::format("{} (of {})", missing, name));
        return fmt::format(
            "the structure of {} could not be read as an object, array or string of type names",
            name);
    }

    // A setting an extension adds loads it when asked for: only a named, loaded one is read.
    std::optional<std::string> check_setting(const Json& node) const {
        if (const auto name = written_string(node, 0)) {
            if (has(names_.settings, *name)) return std::nullopt;
            return unloaded("setting", fmt::format("{} (of current_setting)", *name));
        }
        return std::string(
            "current_setting is read only with the name of a loaded setting "
            "written out, as a string");
    }

    // A text DuckDB parses but does not hand over as a tree (PIVOT, a change): every name in it
    // must be a keyword, an alias the text gives or something the instance has loaded or holds.
    // A word before a bracket is a call whatever comes before it, so it must be a loaded
    // function unless the bracket is a column list or a grammar form's; as a cast's type (after ::
    // or a cast's AS, and in that type's brackets) a loaded type or keyword, and after COLLATE a
    // loaded collation: a table, column or alias of the name is no such thing.
    std::optional<std::string> check_words(const std::string& query) {
        if (!read_word_names(connection_, names_))
            return std::string("the names this DuckDB database holds could not be read");
        const auto tokens = guard::tokenize(driver::kDialectDuckDb, query);
        // Only reads and row changes are read so: a definition (ALTER … TYPE inet, CREATE TABLE
        // t (a inet)) names types where no cast marks them.
        const auto first = std::ranges::find_if(tokens, [](const guard::GuardToken& token) {
            return token.kind != guard::GuardTokenKind::OpenParen;
        });
        const std::string verb = first != tokens.end() && first->kind == guard::GuardTokenKind::Word
                                     ? lib::ascii_lower(first->text)
                                     : std::string();
        constexpr std::string_view kReadWordByWord[] = {
            "select", "from", "with", "pivot", "unpivot", "insert", "update", "delete", "merge"};
        if (std::ranges::find(kReadWordByWord, verb) == std::end(kReadWordByWord))
            return fmt::format(
                "DuckDB's parser does not hand this {} statement over as a tree, and only reads "
                "and row changes are read word by word",
                verb.empty() ? std::string("kind of") : lib::ascii_upper(verb));
        const auto refused = [](std::string_view word, std::string_view as) {
            return fmt::format(
                "DuckDB's parser does not hand this statement over as a tree, so it is read "
                "word by word, and {} names no {} this DuckDB database holds or has loaded",
                word, as);
        };
        // Per open bracket: the word before it, whether it holds a type's arguments, whether
        // it lists the names of an alias's or a common table's columns, and whether the word
        // after an AS in it is a function DuckDB calls (TREAT (x AS f), a call's AS).
        struct Bracket {
            std::string before;
            bool typed;
            bool names;
            bool calls_after_as;
            std::string clause = {};  // the clause keyword last met inside it
        };
        std::vector<Bracket> brackets;
        // Where each bracket closes.
        std::vector<std::size_t> closing(tokens.size(), tokens.size());
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind == guard::GuardTokenKind::OpenParen) open.push_back(i);
            if (tokens[i].kind == guard::GuardTokenKind::CloseParen && !open.empty()) {
                closing[open.back()] = i;
                open.pop_back();
            }
        }
        const auto is_word = [&](std::size_t at, std::string_view text) {
            return at < tokens.size() && tokens[at].kind == guard::GuardTokenKind::Word &&
                   lib::ascii_lower(tokens[at].text) == text;
        };
        // AS before a bracketed query: what comes before names a common table or a window.
        const auto names_a_query = [&](std::size_t at) {
            if (!is_word(at, "as")) return false;
            if (is_word(at + 1, "not")) ++at;
            if (is_word(at + 1, "materialized")) ++at;
            return at + 1 < tokens.size() &&
                   tokens[at + 1].kind == guard::GuardTokenKind::OpenParen;
        };
        // A lambda's arrow: x -> …, (x, y) -> ….
        const auto arrow = [&](std::size_t at) {
            return at + 1 < tokens.size() && tokens[at].kind == guard::GuardTokenKind::Other &&
                   tokens[at].text == "-" && tokens[at + 1].kind == guard::GuardTokenKind::Other &&
                   tokens[at + 1].text == ">" &&
                   tokens[at].text.data() + 1 == tokens[at + 1].text.data();
        };
        // The places of a WITH list's common table names: after WITH [RECURSIVE], and after the
        // comma that follows a common table's bracketed query.
        std::vector<bool> common_table(tokens.size() + 1, false);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!is_word(i, "with")) continue;
            std::size_t at = is_word(i + 1, "recursive") ? i + 2 : i + 1;
            while (at < tokens.size()) {
                common_table[at] = true;
                std::size_t next = at + 1;
                if (next < tokens.size() && tokens[next].kind == guard::GuardTokenKind::OpenParen)
                    next = closing[next] + 1;
                if (!names_a_query(next)) break;
                if (is_word(next + 1, "not")) ++next;
                if (is_word(next + 1, "materialized")) ++next;
                next = closing[next + 1] + 1;
                if (next >= tokens.size() || tokens[next].kind != guard::GuardTokenKind::Comma)
                    break;
                at = next + 1;
            }
        }
        // A bracket holding only names, each alone: a column list (v (i, j)).
        const auto lists_names = [&](std::size_t open_at) {
            const auto end = closing[open_at];
            if (end >= tokens.size() || end == open_at + 1) return false;
            for (std::size_t at = open_at + 1; at < end; ++at) {
                const bool name_place = (at - open_at) % 2 == 1;
                if (name_place ? !plain_identifier(tokens[at])
                               : tokens[at].kind != guard::GuardTokenKind::Comma)
                    return false;
            }
            return (end - open_at) % 2 == 0;
        };
        // The dotted name that begins at `at`, across quoted parts ("x".xlsx).
        const auto dotted = [&](std::size_t at) {
            std::string name;
            for (std::size_t i = at; i < tokens.size(); ++i) {
                const auto& part = tokens[i];
                const bool quoted = part.kind == guard::GuardTokenKind::QuotedIdent;
                if (!quoted && part.kind != guard::GuardTokenKind::Word) break;
                if (i > at &&
                    !(tokens[i - 1].kind == guard::GuardTokenKind::Word &&
                      tokens[i - 1].text.ends_with('.')) &&
                    !(!quoted && part.text.starts_with('.')))
                    break;
                name += quoted ? part.name : std::string(part.text);
            }
            return name;
        };
        bool names_next = false;  // the next bracket lists names
        std::string previous;     // the word before, lower case; empty after anything else
        bool type_next = false;
        bool previous_typed = false;  // the word before was read as a type
        // DuckDB takes a plain or quoted identifier as an alias after an AS other than a cast's,
        // and directly after an operand or a table's name (FROM t x, count(*) n, (…) p). An
        // alias only accounts for a name; it lifts neither the call check (1 @f(1) is the
        // operator @ and a call, f() AS (a INT) a table function) nor the file check. Aliases
        // are bound by the statement alone, so the names only they account for are judged once
        // all are known.
        bool alias_next = false;
        bool operand_before = false;
        bool function_next = false;    // the word after a call's AS
        bool previous_called = false;  // the word before was read as a call
        std::set<std::string> aliases;
        std::vector<std::string> unknown;
        // DuckDB looks a call up among table functions where FROM, a JOIN, LATERAL, a
        // DELETE's or MERGE's USING or a PIVOT statement takes a table, and among the others
        // anywhere else. A FROM inside extract, trim and the like, or after IS DISTINCT, is no
        // query's; one this reading cannot place takes a name of both kinds.
        enum class Place : std::uint8_t { Scalar, Table, Either };
        std::string top_clause;
        const auto clause = [&]() -> std::string& {
            return brackets.empty() ? top_clause : brackets.back().clause;
        };
        Place place_next = Place::Scalar;  // where the next call is looked up
        // DuckDB binds an operator as the function of its name, which an extension may offer
        // (>>=): each run of operator bytes must be a comparison or a loaded function. Its lexer
        // ends a run before trailing + and - when it holds none of ~!@#%^&|`?.
        std::string unknown_operator;
        const auto operator_known = [&](std::string_view run) {
            constexpr std::string_view kComparisons[] = {"=", "==", "!=", "<>", "<",
                                                         ">", "<=", ">=", "=>", "->"};
            const auto known = [&](std::string_view op) {
                return std::ranges::find(kComparisons, op) != std::end(kComparisons) ||
                       names_.resolves(names_.functions, "", "", op);
            };
            if (known(run)) return true;
            if (run.find_first_of("~!@#%^&|`?") != std::string_view::npos) return false;
            auto end = run.size();
            while (end > 1 && (run[end - 1] == '+' || run[end - 1] == '-')) --end;
            return end < run.size() && known(run.substr(0, end)) && known("+") && known("-");
        };
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto& token = tokens[i];
            const bool word = token.kind == guard::GuardTokenKind::Word ||
                              token.kind == guard::GuardTokenKind::QuotedIdent;
            if (!word) {
                const auto glued = [&](std::size_t at) {
                    return tokens[at].kind == guard::GuardTokenKind::Other &&
                           tokens[at].text.size() == 1 && operator_byte(tokens[at].text.front());
                };
                if (glued(i) && !(i > 0 && glued(i - 1) &&
                                  tokens[i - 1].text.data() + 1 == token.text.data())) {
                    std::size_t end = i + 1;
                    while (end < tokens.size() && glued(end) &&
                           tokens[end - 1].text.data() + 1 == tokens[end].text.data())
                        ++end;
                    const auto run = std::string_view(query).substr(
                        static_cast<std::size_t>(token.text.data() - query.data()), end - i);
                    if (unknown_operator.empty() && !operator_known(run))
                        unknown_operator = std::string(run);
                }
                if (token.kind == guard::GuardTokenKind::OpenParen)
                    brackets.push_back({previous, previous_typed,
                                        names_next || arrow(closing[i] + 1),
                                        previous == "treat" || previous_called});
                place_next = token.kind == guard::GuardTokenKind::Comma &&
                                     (clause() == "from" || clause() == "using")
                                 ? Place::Table
                                 : Place::Scalar;
                names_next = false;
                if (token.kind == guard::GuardTokenKind::CloseParen && !brackets.empty())
                    brackets.pop_back();
                // DuckDB's cast operator is two adjacent colons.
                type_next = token.kind == guard::GuardTokenKind::Other && token.text == ":" &&
                            i > 0 && tokens[i - 1].kind == guard::GuardTokenKind::Other &&
                            tokens[i - 1].text == ":" &&
                            tokens[i - 1].text.data() + 1 == token.text.data();
                previous.clear();
                previous_typed = false;
                previous_called = false;
                function_next = false;
                alias_next = false;
                operand_before = token.kind == guard::GuardTokenKind::CloseParen ||
                                 token.kind == guard::GuardTokenKind::StringLiteral;
                continue;
            }
            // A dotted name may run over several tokens ("main".f, main/**/.f): it is read as one
            // name, in the place of its first part.
            const auto word_at = [&](std::size_t at) {
                return at < tokens.size() &&
                       (tokens[at].kind == guard::GuardTokenKind::Word ||
                        tokens[at].kind == guard::GuardTokenKind::QuotedIdent);
            };
            const auto dotted_word = [&](std::size_t at, char end) {
                return tokens[at].kind == guard::GuardTokenKind::Word &&
                       (end == '.' ? tokens[at].text.ends_with('.')
                                   : tokens[at].text.starts_with('.'));
            };
            const bool number_or_parameter =
                token.kind == guard::GuardTokenKind::Word && !token.text.empty() &&
                ((token.text.front() >= '0' && token.text.front() <= '9') ||
                 token.text.front() == '$' || token.text.front() == '?');
            std::size_t end = i;
            while (!number_or_parameter && word_at(end + 1) &&
                   (dotted_word(end, '.') || dotted_word(end + 1, '^')))
                ++end;
            const std::size_t next = end + 1;
            const auto& final_token = tokens[end];
            const bool call =
                next < tokens.size() && tokens[next].kind == guard::GuardTokenKind::OpenParen;
            const bool in_type_brackets = !brackets.empty() && brackets.back().typed;
            // A name before a string is a type: inet '1.2.3.4'.
            const bool typed_string =
                next < tokens.size() && tokens[next].kind == guard::GuardTokenKind::StringLiteral;
            const bool as_type = type_next || in_type_brackets || typed_string;
            type_next = false;
            // Its parts, catalog and schema first.
            std::vector<std::string> parts;
            for (std::size_t at = i; at <= end; ++at) {
                // The one dot between two tokens leaves one empty part to drop; two leave an
                // empty name.
                if (at > i && !dotted_word(at, '^')) parts.pop_back();
                if (tokens[at].kind == guard::GuardTokenKind::QuotedIdent) {
                    parts.push_back(tokens[at].name);
                    continue;
                }
                std::string_view rest = tokens[at].text;
                if (at > i && dotted_word(at, '^')) rest.remove_prefix(1);
                while (true) {
                    const auto dot = rest.find('.');
                    parts.emplace_back(rest.substr(0, dot));
                    if (dot == std::string_view::npos) break;
                    rest.remove_prefix(dot + 1);
                }
            }
            // p.* ends in an empty part.
            if (parts.size() > 1 && parts.back().empty() && next < tokens.size() &&
                tokens[next].kind == guard::GuardTokenKind::Other && tokens[next].text == "*")
                parts.pop_back();
            // DuckDB reads a table name with a scheme or a data-file suffix as a file, whatever
            // its parts name elsewhere (ONLY x.xlsx).
            const auto whole = dotted(i);
            const bool file_part = std::any_of(
                tokens.begin() + static_cast<std::ptrdiff_t>(i),
                tokens.begin() + static_cast<std::ptrdiff_t>(next), [](const auto& part) {
                    return part.kind == guard::GuardTokenKind::QuotedIdent &&
                           guard::is_file_like(part.name);
                });
            if (guard::is_file_like(whole) || file_part)
                return fmt::format(
                    "DuckDB's parser does not hand this statement over as a tree, so it is read "
                    "word by word, and {} looks like a file or URL, which DuckDB would read "
                    "through a file reader or an extension",
                    whole);
            const auto& last = parts.back();
            const std::string lower = lib::ascii_lower(last);
            // DuckDB ends a number or a positional parameter where its digits end and reads what
            // follows as a word of its own (1or f(a) is 1 OR f(a)): only whole ones are skipped.
            if (number_or_parameter && !number_or_parameter_whole(token.text))
                return refused(token.text, "number or parameter");
            if (number_or_parameter) {
                previous.clear();
                previous_typed = false;
                previous_called = false;
                function_next = false;
                alias_next = false;
                operand_before = true;
                continue;
            }
            const bool keyword = parts.size() == 1 && token.kind == guard::GuardTokenKind::Word &&
                                 has(names_.keywords, last);
            const std::string_view catalog =
                parts.size() > 2 ? std::string_view(parts[parts.size() - 3]) : std::string_view();
            const std::string_view schema =
                parts.size() > 1 ? std::string_view(parts[parts.size() - 2]) : std::string_view();
            const bool table_call = call && place_next != Place::Scalar;
            // DuckDB binds these two itself as a call, without a lookup.
            const bool scalar = names_.resolves(names_.functions, catalog, schema, last) ||
                                (call && (lower == "unnest" || lower == "unlist"));
            const bool tabular = names_.resolves(names_.table_functions, catalog, schema, last);
            // The word after TREAT's AS is called as well.
            const bool function = !call && !function_next       ? scalar || tabular
                                  : place_next == Place::Scalar ? scalar
                                  : place_next == Place::Table  ? tabular
                                                                : scalar && tabular;
            const bool type = names_.resolves(names_.types, catalog, schema, last);
            // The cast's AS takes a type; any other AS an alias.
            const bool cast_as =
                keyword && lower == "as" && !brackets.empty() &&
                (brackets.back().before == "cast" || brackets.back().before == "try_cast");
            const bool call_as =
                keyword && lower == "as" && !brackets.empty() && brackets.back().calls_after_as;
            // A keyword before a bracket is a call unless the grammar reads the bracket itself.
            const bool grammar_call =
                keyword && (has(names_.reserved, lower) || grammar_bracket(lower));
            // A common table's or a window's name (c AS (…), c (a, b) AS (…)), each name of a
            // column list of it or of an alias (AS x (a, b)), and a lambda's parameters.
            const bool query_name = parts.size() == 1 && !as_type && plain_identifier(token) &&
                                    ((!call && names_a_query(next)) ||
                                     (call && common_table[i] && names_a_query(closing[next] + 1)));
            const bool listed_name = !brackets.empty() && brackets.back().names &&
                                     parts.size() == 1 && !call &&
                                     (tokens[i - 1].kind == guard::GuardTokenKind::OpenParen ||
                                      tokens[i - 1].kind == guard::GuardTokenKind::Comma) &&
                                     next < tokens.size() &&
                                     (tokens[next].kind == guard::GuardTokenKind::Comma ||
                                      tokens[next].kind == guard::GuardTokenKind::CloseParen);
            const bool alias =
                !as_type && !function_next && parts.size() == 1 && !keyword &&
                plain_identifier(token) &&
                (alias_next || operand_before || query_name || listed_name || arrow(next)) &&
                !guard::is_file_like(last);
            if (alias) aliases.insert(lower);
            // An alias's column list: FROM t x (a, b), (VALUES (1)) v (i).
            const bool column_list =
                call && alias && (alias_next || operand_before) && lists_names(next);
            names_next = call && (query_name || column_list);
            if (function_next) {
                if (!function) return refused(last, "function");
            } else if (as_type) {
                if (!type && !keyword) return refused(last, "type");
            } else if (previous == "collate") {
                // Collations chain with dots: de.noaccent.
                for (const auto& part : parts)
                    if (!has(names_.collations, part)) return refused(part, "collation");
            } else if (call && !grammar_call && !function && !query_name && !column_list &&
                       !(!table_call && parts.size() > 1 && has(names_.methods, last))) {
                // A table's column list (INSERT INTO t (a), CREATE TABLE t (a), AS x (a), WITH
                // c (a), FROM t x (a)) names no function.
                if (previous != "into" && previous != "table" && previous != "as" &&
                    previous != "with")
                    return refused(last, "function");
            }
            for (const auto& part : parts) {
                if (!has(names_.keywords, part) &&
                    !names_.resolves(names_.functions, "", "", part) &&
                    !names_.resolves(names_.table_functions, "", "", part) &&
                    !names_.resolves(names_.types, "", "", part) && !has(names_.collations, part) &&
                    !has(names_.objects, part) && !function && !type)
                    unknown.push_back(part);
                // The views and macros of the name are bound as the statement runs.
                for (const auto* kind : {"view", "macro"})
                    if (auto inside = check_definitions(kind, part)) return inside;
            }
            if (lower == "current_setting" || lower == "make_type" || takes_type_structure(lower))
                return fmt::format(
                    "{} is read only in a statement DuckDB's parser hands over as a tree", lower);
            place_next = Place::Scalar;
            auto& current = clause();
            // Any keyword may be a column's label after AS (1 AS from), and SET and VALUES may
            // name a table, an alias or a column (FROM t AS set, ON set = 1): neither ends a
            // list. SET begins a clause only after UPDATE's target, where none is open, or in
            // DO UPDATE SET and THEN UPDATE SET: a table named update takes an alias set too.
            const bool update_set =
                previous == "update" && (is_word(i - 2, "do") || is_word(i - 2, "then"));
            const bool named = alias_next || (lower == "set" && !current.empty() &&
                                              current != "with" && !update_set);
            if (keyword && !named) {
                // The words that begin another clause, ending a FROM or USING list (a FROM-first
                // query's SELECT among them), all reserved. WITH begins one only at the start: a
                // table function's WITH ORDINALITY is still in its list.
                constexpr std::string_view kClauses[] = {
                    "select", "where",  "group", "having", "qualify",   "window",    "order",
                    "limit",  "offset", "union", "except", "intersect", "returning", "set"};
                constexpr std::string_view kFromInCall[] = {"extract", "substring", "trim",
                                                            "overlay", "position"};
                const bool at_start =
                    i == 0 || tokens[i - 1].kind == guard::GuardTokenKind::OpenParen;
                if (lower == "from") {
                    const bool in_call = !brackets.empty() &&
                                         std::ranges::find(kFromInCall, brackets.back().before) !=
                                             std::end(kFromInCall);
                    // IS [NOT] DISTINCT FROM compares; a label named distinct is read above.
                    const bool distinct =
                        is_word(i - 1, "distinct") &&
                        (is_word(i - 2, "is") || (is_word(i - 2, "not") && is_word(i - 3, "is")));
                    if (in_call || distinct) {
                        place_next = Place::Scalar;
                    } else {
                        place_next = !current.empty() || at_start || previous == "delete"
                                         ? Place::Table
                                         : Place::Either;
                        current = "from";
                    }
                } else if (lower == "using" && current != "pivot") {
                    current = "using";
                    place_next = Place::Table;
                } else if ((lower == "pivot" || lower == "unpivot" || lower == "pivot_wider" ||
                            lower == "pivot_longer") &&
                           (current.empty() || current == "with")) {
                    current = "pivot";
                    place_next = Place::Table;
                } else if (lower == "join" || lower == "lateral") {
                    place_next = Place::Table;
                } else if (lower == "only") {
                    place_next = Place::Either;
                } else if (std::ranges::find(kClauses, lower) != std::end(kClauses) ||
                           (lower == "with" && current.empty())) {
                    current = lower;
                }
            }
            type_next = cast_as;
            previous_called = call && !grammar_call && !query_name && !column_list;
            function_next = call_as;
            previous_typed = as_type;
            previous = final_token.kind == guard::GuardTokenKind::Word ? lower : std::string();
            alias_next = keyword && lower == "as" && !cast_as && !call_as;
            // s."x" continues a name.
            operand_before = !keyword && !final_token.text.ends_with('.');
            i = end;
        }
        for (const auto& part : unknown)
            if (!has(aliases, part)) return refused(part, "name");
        if (!unknown_operator.empty()) return refused(unknown_operator, "operator");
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
    LoadedNames& names_;
    std::set<std::string> seen_;
};

// The statement an EXPLAIN [ANALYZE] plans, which DuckDB's parser hands over as a tree where the
// EXPLAIN is not; any other text as it is. An EXPLAIN's bracketed options are ANALYZE and FORMAT
// with a word or literal DuckDB matches against its own names, looking nothing up; a bracket
// holding anything else is left in, so the text is refused.
std::string explained_query(const std::string& query) {
    const auto tokens = guard::tokenize(driver::kDialectDuckDb, query);
    const auto is = [&](std::size_t at, guard::GuardTokenKind kind) {
        return at < tokens.size() && tokens[at].kind == kind;
    };
    const auto is_word = [&](std::size_t at, std::string_view word) {
        return is(at, guard::GuardTokenKind::Word) && lib::ascii_lower(tokens[at].text) == word;
    };
    if (!is_word(0, "explain")) return query;
    std::size_t at = 1;
    if (is_word(at, "analyze")) {
        ++at;
    } else if (is(at, guard::GuardTokenKind::OpenParen) &&
               (is_word(at + 1, "analyze") || is_word(at + 1, "format"))) {
        ++at;
        while (true) {
            if (!is_word(at, "analyze") && !is_word(at, "format")) return query;
            ++at;
            if (is(at, guard::GuardTokenKind::StringLiteral) ||
                (is(at, guard::GuardTokenKind::Word) && !is_word(at, "analyze") &&
                 !is_word(at, "format")))
                ++at;
            if (!is(at, guard::GuardTokenKind::Comma)) break;
            ++at;
        }
        if (!is(at, guard::GuardTokenKind::CloseParen)) return query;
        ++at;
    }
    // The planned statement's leading brackets carry no text of their own.
    std::size_t brackets = 0;
    while (is(at + brackets, guard::GuardTokenKind::OpenParen)) ++brackets;
    if (!is(at + brackets, guard::GuardTokenKind::Word)) return query;
    const auto& first = tokens[at + brackets];
    return std::string(brackets, '(') +
           query.substr(static_cast<std::size_t>(first.text.data() - query.data()));
}

}  // namespace

std::optional<std::string> extension_code_refusal(duckdb_connection connection,
                                                  const std::string& query) {
    auto names = loaded_names(connection);
    if (!names) return std::string("the names this DuckDB database has loaded could not be read");
    // Calling the serializer where its extension is missing would load it.
    if (!names->resolves(names->functions, "", "", "json_serialize_sql"))
        return std::string(
            "this DuckDB has no json extension loaded, which reading an AI "
            "statement with DuckDB's parser takes");
    return Reader(connection, *names).check_text(explained_query(query));
}

}  // namespace velmo::db::duckdb
