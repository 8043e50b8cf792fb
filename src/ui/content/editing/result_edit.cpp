/*
 * Decides whether a query result can be edited, and which table column each result column writes
 * to. sql_target or mongo_target first settles on the one table that the origins agree on, then
 * the matching column map function checks that the key is in the result. A map has one entry per
 * origin, in the same order, with nullopt for a column that takes no edits. Each step stops at its
 * first failed check and returns a Refusal, whose key and arguments are translated when text() is
 * called.
 */
#include "ui/content/editing/result_edit.h"

#include <algorithm>

#include "db/sql/completion/lexer.h"
#include "db/sql/completion/table_refs.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"

namespace velmo::ui::content::editing::result_edit {

namespace {

namespace completion = db::sql::completion;
std::unexpected<Refusal> refuse(std::string_view key) {
    return std::unexpected(Refusal{std::string(key), {}});
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether a UNION, INTERSECT or EXCEPT stands anywhere in the statement.
bool has_compound(const std::vector<completion::Token>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const completion::Token& token) {
        return token.is_bare_word() && (lib::ascii_iequal(token.text, "UNION") ||
                                        lib::ascii_iequal(token.text, "INTERSECT") ||
                                        lib::ascii_iequal(token.text, "EXCEPT"));
    });
}

// Plain table references to the origin's table anywhere in the statement.
std::size_t direct_references(const std::vector<completion::Token>& tokens,
                              const ColumnOrigin& origin) {
    const auto scopes = completion::token_scopes(tokens);
    const auto ctes = completion::parse_ctes(tokens, scopes);
    std::size_t count = 0;
    for (const auto& ref :
         completion::collect_table_refs(tokens, scopes, ctes, std::nullopt, tokens.size())) {
        const auto& table = ref.table;
        // An entry that carries its own column list is not counted as the origin's table.
        if (table.columns || !lib::ascii_iequal(table.name, origin.table)) continue;
        // A reference without a schema counts by name alone. For an origin public.users, both
        // "users" and "PUBLIC.Users" count, while "sales.users" does not.
        if (table.schema && !lib::ascii_iequal(*table.schema, origin.schema)) continue;
        ++count;
    }
    return count;
}

}  // namespace

std::string Refusal::text() const {
    std::vector<lib::i18n::Arg> filled;
    filled.reserve(args.size());
    for (const auto& [name, value] : args) filled.emplace_back(name, value);
    return lib::i18n::translate(key, filled);
}

std::expected<ResultTarget, Refusal> sql_target(db::driver::SqlDialect dialect,
                                                std::string_view statement,
                                                const Origins& origins) {
    // An empty list means that no origin information came at all; a filled list whose entries are
    // all empty gets the next refusal instead.
    if (origins.empty()) return refuse("query.result_edit.driver_no_origins");
    std::vector<const ColumnOrigin*> present;
    // Columns without an origin, such as computed ones, are passed over here and become nullopt in
    // sql_column_map. The pointers refer into `origins`, which outlives them.
    for (const auto& origin : origins)
        if (origin) present.push_back(&*origin);
    if (present.empty()) return refuse("query.result_edit.no_direct_table_columns");
    const ColumnOrigin& first = *present.front();
    for (const auto* origin : present)
        if (origin->schema != first.schema || origin->table != first.table)
            return refuse("query.result_edit.from_multiple_tables");
    // In a self-join such as users a JOIN users b, the table is the same but the aliases differ,
    // and a row of the result then stands for two rows of the table.
    for (const auto* origin : present)
        if (origin->table_alias != first.table_alias)
            return refuse("query.result_edit.table_referenced_multiple_times");
    // Compares each pair once. With one table column shown twice, two cells of a row could be
    // given different values for the same field.
    for (std::size_t i = 1; i < present.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (present[i]->column == present[j]->column)
                return refuse("query.result_edit.column_multiple_times");
    const auto tokens = completion::tokenize(dialect, statement).tokens;
    // SQLite names a compound's first arm as the origin of its columns, wherever it stands, so the
    // other arms' rows would be written to that arm's table.
    if (dialect == db::driver::kDialectSqlite && has_compound(tokens))
        return refuse("query.result_edit.not_queried_directly_from_table");
    // The origins cover selected columns alone, so the statement is read as well. Selecting a.id
    // from users a JOIN users b gives one alias above but counts 2 here; a table that the
    // statement does not name itself counts 0.
    const std::size_t references = direct_references(tokens, first);
    if (references == 0) return refuse("query.result_edit.not_queried_directly_from_table");
    if (references > 1) return refuse("query.result_edit.table_referenced_multiple_times");
    return ResultTarget{first.schema, first.table};
}

std::expected<ResultTarget, Refusal> mongo_target(const Origins& origins) {
    const auto present = std::count_if(origins.begin(), origins.end(),
                                       [](const auto& origin) { return origin.has_value(); });
    // An empty list also counts 0 and leaves here, so front() below has an element to return.
    if (present == 0) return refuse("query.result_edit.aggregation_no_document_origins");
    // Stricter than sql_target: one column without an origin refuses the whole result.
    if (static_cast<std::size_t>(present) != origins.size())
        return refuse("query.result_edit.calculated_columns_readonly");
    const auto& first = origins.front();
    if (!first) return refuse("query.result_edit.calculated_columns_readonly");
    for (const auto& origin : origins) {
        if (!origin) return refuse("query.result_edit.calculated_columns_readonly");
        if (origin->schema != first->schema || origin->table != first->table)
            return refuse("query.result_edit.from_multiple_collections");
    }
    return ResultTarget{first->schema, first->table};
}

std::expected<ColumnMap, Refusal> sql_column_map(const Origins& origins, const ResultTarget& target,
                                                 const TableShape& table) {
    if (table.primary_key.empty()) return refuse("query.result_edit.no_primary_key_rows");
    ColumnMap map;
    for (const auto& origin : origins) {
        // Schema, table and column must all match exactly; anything else stays in the map as
        // nullopt, so that positions still line up with the result's columns.
        if (origin && origin->schema == target.schema && origin->table == target.table &&
            contains(table.columns, origin->column))
            map.emplace_back(origin->column);
        else
            map.emplace_back(std::nullopt);
    }
    // Collects all absent key columns before refusing, so a key of a and b with neither selected
    // is reported once as "a, b".
    std::string missing;
    for (const auto& key : table.primary_key) {
        if (std::find(map.begin(), map.end(), std::optional<std::string>(key)) != map.end())
            continue;
        if (!missing.empty()) missing += ", ";
        missing += key;
    }
    if (!missing.empty())
        return std::unexpected(
            Refusal{"query.result_edit.missing_primary_key_column", {{"column", missing}}});
    return map;
}

std::expected<ColumnMap, Refusal> mongo_column_map(const Origins& origins,
                                                   const TableShape& collection) {
    if (collection.primary_key.empty()) return refuse("query.result_edit.view_readonly_doc");
    // Without _id in the result its rows could not be traced back to their documents.
    const bool has_id = std::any_of(origins.begin(), origins.end(), [](const auto& origin) {
        return origin && origin->column == "_id";
    });
    if (!has_id) return refuse("query.result_edit.no_id_column");
    ColumnMap map;
    for (const auto& origin : origins) {
        const std::string name = origin ? origin->column : std::string();
        // _id is required above yet mapped to nullopt, so it identifies the row but takes no
        // edits. For _id, name and total, with total not among the collection's columns, the map
        // is nullopt, name, nullopt.
        if (name != "_id" && contains(collection.columns, name))
            map.emplace_back(name);
        else
            map.emplace_back(std::nullopt);
    }
    return map;
}

}  // namespace velmo::ui::content::editing::result_edit
