/*
 * Builds items from foreign keys and from derived tables. The foreign keys in a column list are
 * grouped into column pairs per constraint, join_condition() renders each group as SQL, and
 * foreign_key_item() wraps the text. Both join functions look in two directions, at keys the
 * statement's table holds and at keys pointing back to it, and swap the pairs in the second case
 * so that the statement's table stays on the left.
 */
#include "db/sql/completion/join_items.h"

#include <fmt/format.h>

#include "db/sql/completion/char_class.h"
#include "db/sql/completion/keywords.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"

namespace velmo::db::sql::completion {

// Quotes schema and table separately, because quoting the joined text would make the dot part of
// one identifier. An empty schema counts as the default one.
std::string qualified_table_name(SqlDialect dialect, const std::string& schema,
                                 const std::string& table, const std::string& default_schema) {
    auto quoted = quote_if_needed(dialect, table);
    if (schema.empty() || lib::ascii_iequal(schema, default_schema)) return quoted;
    return quote_if_needed(dialect, schema) + "." + quoted;
}

// Groups appear in the order their constraints are first met. If order_id and line_no belong to
// constraint f1 and parent_id to f2, the result is one group of two pairs and one of a single
// pair, so a composite key becomes one condition and two keys become two.
std::vector<std::vector<ColumnPair>> foreign_key_column_pairs(const ColumnList& columns,
                                                              const std::string& schema,
                                                              const std::string& table) {
    std::vector<std::vector<ColumnPair>> groups;
    std::vector<std::string> constraints;
    for (const auto& column : columns) {
        if (!column.foreign_key) continue;
        const auto& key = *column.foreign_key;
        if (!lib::ascii_iequal(key.referenced_table, table)) continue;
        // A key that names no schema is accepted for whichever schema is asked for.
        if (!key.referenced_schema.empty() && !lib::ascii_iequal(key.referenced_schema, schema))
            continue;
        // constraints and groups grow together, so the index found in one is valid in the other.
        std::size_t group = 0;
        while (group < constraints.size() && constraints[group] != key.constraint) ++group;
        if (group == constraints.size()) {
            constraints.push_back(key.constraint);
            groups.emplace_back();
        }
        groups[group].emplace_back(column.name, key.referenced_column);
    }
    return groups;
}

// qa and qb are inserted as they are and must already be quoted. Pairs (a, x) and (b, y) with qa
// "o" and qb "p" give "o.a = p.x AND o.b = p.y".
std::string join_condition(SqlDialect dialect, const std::string& qa, const std::string& qb,
                           const std::vector<ColumnPair>& pairs) {
    std::string out;
    for (const auto& [a, b] : pairs) {
        if (!out.empty()) out += " AND ";
        out += fmt::format("{}.{} = {}.{}", qa, quote_if_needed(dialect, a), qb,
                           quote_if_needed(dialect, b));
    }
    return out;
}

CompletionItem foreign_key_item(std::string join_text, const std::string& table) {
    CompletionItem item;
    item.detail = lib::i18n::t("query.completion.foreign_key_completion_item", {{"table", table}});
    // Copied here before the next line moves the text away; label and inserted text are the same.
    item.insert_text = join_text;
    item.label = std::move(join_text);
    item.kind = CompletionKind::Join;
    return item;
}

namespace {

// Prefers the alias, since SQL no longer accepts the table's own name as a qualifier once an alias
// is given.
std::string quoted_reference(SqlDialect dialect, const TableRef& ref) {
    return quote_if_needed(dialect, ref.alias.value_or(ref.name));
}

// Turns (column, referenced column) around for keys held by the table on the right of the
// condition.
std::vector<ColumnPair> swapped(const std::vector<ColumnPair>& pairs) {
    std::vector<ColumnPair> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) out.emplace_back(b, a);
    return out;
}

}  // namespace

// Offers "table ON condition" texts for each catalogue table of the statement: first the tables it
// references, then the tables that reference it. Derived tables and tables that cannot be resolved
// are skipped.
std::vector<CompletionItem> join_clause_items(CompletionEngine& engine, const SharedTarget& target,
                                              SqlDialect dialect,
                                              const std::vector<TableRef>& tables) {
    std::vector<CompletionItem> items;
    for (const auto& ref : tables) {
        if (ref.columns) continue;
        const std::string schema = ref.schema.value_or(target->default_schema);
        const auto found = engine.table_schema(target, schema, ref.name);
        if (!found) continue;
        const auto qr = quoted_reference(dialect, ref);

        // Each referenced table is kept once, because foreign_key_column_pairs() already returns
        // all constraints towards it; repeating the table would repeat its items.
        std::vector<std::pair<std::string, std::string>> referenced;
        for (const auto& column : *found->columns) {
            if (!column.foreign_key) continue;
            std::pair key{column.foreign_key->referenced_schema,
                          column.foreign_key->referenced_table};
            if (std::find(referenced.begin(), referenced.end(), key) == referenced.end())
                referenced.push_back(std::move(key));
        }
        for (const auto& [s, t] : referenced) {
            const auto target_name = qualified_table_name(dialect, s, t, target->default_schema);
            // The condition uses the bare table name even when the join target carries a schema,
            // as in "sales.customers ON o.customer_id = customers.id".
            const auto qt = quote_if_needed(dialect, t);
            for (const auto& pairs : foreign_key_column_pairs(*found->columns, s, t))
                items.push_back(foreign_key_item(
                    target_name + " ON " + join_condition(dialect, qr, qt, pairs), t));
        }

        const auto relations = engine.relations(target, schema);
        for (const auto& name : *relations) {
            // Only tables whose columns are already cached are searched for keys pointing back.
            // Reading them all would cost a driver call per table of the schema.
            const auto columns = engine.cached_columns(target, schema, name);
            if (!columns) continue;
            const auto target_name =
                qualified_table_name(dialect, schema, name, target->default_schema);
            const auto qn = quote_if_needed(dialect, name);
            // With orders o in the statement and items.order_id referencing orders.id, the pair
            // (order_id, id) is swapped and gives "items ON o.id = items.order_id".
            for (const auto& pairs :
                 foreign_key_column_pairs(*columns, schema, found->catalogue_name))
                items.push_back(foreign_key_item(
                    target_name + " ON " + join_condition(dialect, qr, qn, swapped(pairs)), name));
        }
    }
    return items;
}

// Offers conditions between the joined table and each other catalogue table of the statement. It
// returns nothing if the joined table is derived or cannot be resolved.
std::vector<CompletionItem> join_condition_items(CompletionEngine& engine,
                                                 const SharedTarget& target, SqlDialect dialect,
                                                 const std::vector<TableRef>& tables,
                                                 const TableRef& joined) {
    std::vector<CompletionItem> items;
    if (joined.columns) return items;
    const std::string joined_schema = joined.schema.value_or(target->default_schema);
    const auto joined_found = engine.table_schema(target, joined_schema, joined.name);
    if (!joined_found) return items;

    // Index of the joined table's own entry, which must not be paired with itself. The alias is
    // part of the comparison, so in a self-join of employees e and employees m the entry e remains
    // a candidate for m. If several entries are identical, the last one is excluded.
    std::optional<std::size_t> own;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& t = tables[i];
        if (!t.columns && t.name == joined.name && t.schema == joined.schema &&
            t.alias == joined.alias)
            own = i;
    }
    const auto qj = quoted_reference(dialect, joined);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& ref = tables[i];
        if (own == i || ref.columns) continue;
        const std::string schema = ref.schema.value_or(target->default_schema);
        const auto found = engine.table_schema(target, schema, ref.name);
        if (!found) continue;
        const auto qr = quoted_reference(dialect, ref);
        // For that self-join with manager_id referencing id, this loop gives "e.manager_id = m.id"
        // and the next one "e.id = m.manager_id".
        for (const auto& pairs :
             foreign_key_column_pairs(*found->columns, joined_schema, joined_found->catalogue_name))
            items.push_back(
                foreign_key_item(join_condition(dialect, qr, qj, pairs), found->catalogue_name));
        for (const auto& pairs :
             foreign_key_column_pairs(*joined_found->columns, schema, found->catalogue_name))
            items.push_back(foreign_key_item(join_condition(dialect, qr, qj, swapped(pairs)),
                                             found->catalogue_name));
    }
    return items;
}

// Expands the column list of a derived table. Named columns become items directly; a star is
// replaced by the columns of the tables it covers, recursing where such a table is itself derived.
std::vector<CompletionItem> subquery_items(CompletionEngine& engine, const SharedTarget& target,
                                           const TableRef& derived) {
    std::vector<CompletionItem> items;
    if (!derived.columns) return items;
    for (const auto& column : *derived.columns) {
        if (const auto* named = std::get_if<NamedColumn>(&column)) {
            CompletionItem item;
            item.label = named->name;
            item.detail =
                lib::i18n::t("query.completion.subquery_completion_item", {{"p0", derived.name}});
            item.kind = CompletionKind::Column;
            items.push_back(std::move(item));
            continue;
        }
        // The named case has already continued, so the variant has to hold StarColumns here;
        // std::get throws for any other alternative.
        const auto& star = std::get<StarColumns>(column);
        for (const auto& table : star.tables) {
            if (!table.matches_qualifier(star.qualifier)) continue;
            std::vector<CompletionItem> more =
                table.columns
                    ? subquery_items(engine, target, table)
                    : column_items(engine, target, table.schema.value_or(target->default_schema),
                                   table.name);
            items.insert(items.end(), std::make_move_iterator(more.begin()),
                         std::make_move_iterator(more.end()));
        }
    }
    return items;
}

}  // namespace velmo::db::sql::completion
