/*
 * Assembles shell statements for dropping, hiding and creating indexes as plain text, without
 * contacting the server. Collection references and string literals go through the shell helpers,
 * which keeps quoting in one place. create_index_statement combines the key entries, a given or
 * derived name and the options that are set into one createIndex call.
 */
#include "db/mongo/admin/index_statements.h"

#include "db/mongo/shell/chars.h"
#include "db/mongo/shell/references.h"
#include "db/mongo/shell/text_writer.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::admin {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string drop_index_statement(const std::string& collection, const std::string& index) {
    return shell::collection_ref(collection) + ".dropIndex(" + shell::quote_string(index) + ")";
}

std::string hide_index_statement(const std::string& collection, const std::string& index,
                                 bool hide) {
    return shell::collection_ref(collection) + (hide ? ".hideIndex(" : ".unhideIndex(") +
           shell::quote_string(index) + ")";
}

// For display: field names and values are written as they are, without the quoting that
// index_key_entries applies for a runnable statement.
std::string key_pattern_text(const KeyPairs& keys) {
    std::vector<std::string> parts;
    for (const auto& [field, value] : keys) parts.push_back(field + ": " + value);
    return joined(parts, ", ");
}

std::vector<std::string> index_key_entries(const KeyPairs& keys) {
    std::vector<std::string> entries;
    for (const auto& [field, type] : keys) {
        const std::string key = shell::is_bare_word(field) ? field : shell::quote_string(field);
        // Trimmed before the comparison, so " -1 " is written as the bare number -1. The match is
        // on exact text: "text" and "2dsphere" are quoted, and so would "1.0" be.
        const std::string direction(lib::trim_white_space(type));
        const bool number = direction == "1" || direction == "-1";
        entries.push_back(key + ": " + (number ? direction : shell::quote_string(direction)));
    }
    return entries;
}

std::string default_index_name(const KeyPairs& keys) {
    std::vector<std::string> parts;
    for (const auto& [field, type] : keys) parts.push_back(field + "_" + type);
    return joined(parts, "_");
}

std::string create_index_statement(const std::string& collection, const IndexSpec& spec) {
    std::vector<std::string> options;
    // The name is written even when the caller gave none, so the statement shows it and the
    // options document is never empty. Field a with type 1 gets the name a_1.
    options.push_back(
        "name: " + shell::quote_string(spec.name ? *spec.name : default_index_name(spec.fields)));
    if (spec.unique) options.emplace_back("unique: true");
    if (spec.sparse) options.emplace_back("sparse: true");
    if (spec.hidden) options.emplace_back("hidden: true");
    // Tests whether a value is present, not whether it is non-zero: 0 is a valid setting and gives
    // "expireAfterSeconds: 0".
    if (spec.expire_after_seconds) {
        options.push_back("expireAfterSeconds: " + std::to_string(*spec.expire_after_seconds));
    }
    if (spec.partial_filter) {
        options.push_back("partialFilterExpression: " +
                          shell::compact_document_text(*spec.partial_filter));
    }
    return shell::collection_ref(collection) + ".createIndex({ " +
           joined(index_key_entries(spec.fields), ", ") + " }, { " + joined(options, ", ") + " })";
}

}  // namespace velmo::db::mongo::admin
