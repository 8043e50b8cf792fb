/*
 * Answers a completion request by reading the connection's catalogue through its driver, caching
 * what it reads and turning it into items. complete() takes one snapshot of the target and hands
 * it to a Request, whose run() picks the item sources from the clause at the cursor. Those sources
 * go through schemas(), relations() and table_schema(), which look in a cache before they call the
 * driver. Where two locks are held at once, target_mutex_ is taken before schemas_mutex_ or
 * relations_mutex_, and new code has to keep that order to avoid a deadlock.
 */
#include "db/sql/completion/engine.h"

#include <unicode/utf8.h>

#include "db/sql/completion/char_class.h"
#include "db/sql/completion/join_items.h"
#include "db/sql/completion/keywords.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"

namespace velmo::db::sql::completion {

// ---- column cache -------------------------------------------------------------------------

std::string MemoryColumnCache::key(const std::string& connection_id, const std::string& schema,
                                   const std::string& table) {
    // The NUL after each of the first two parts keeps the boundaries visible: schema "a" with
    // table "bc" and schema "ab" with table "c" would otherwise give the same key. The two
    // separators are the + 2 in the reservation.
    std::string out;
    out.reserve(connection_id.size() + schema.size() + table.size() + 2);
    out.append(connection_id).push_back('\0');
    out.append(schema).push_back('\0');
    out.append(table);
    return out;
}

// Returns null on a miss. The shared pointer is copied while the lock is held, so the list stays
// alive for the caller even if insert() replaces the entry right afterwards.
SharedColumns MemoryColumnCache::get(const std::string& connection_id, const std::string& schema,
                                     const std::string& table) const {
    const auto k = key(connection_id, schema, table);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(k);
    return it == entries_.end() ? nullptr : it->second;
}

void MemoryColumnCache::insert(const std::string& connection_id, const std::string& schema,
                               const std::string& table, SharedColumns columns) {
    auto k = key(connection_id, schema, table);
    // Declared outside the locked block so that a list whose last owner was the cache is destroyed
    // after the mutex is released. For a new key the slot starts out null and nothing is
    // destroyed.
    SharedColumns replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = entries_[std::move(k)];
        replaced = std::move(slot);
        slot = std::move(columns);
    }
}

// ---- engine state -------------------------------------------------------------------------

CompletionEngine::CompletionEngine(std::shared_ptr<ColumnCache> column_cache)
    : column_cache_(column_cache ? std::move(column_cache)
                                 : std::make_shared<MemoryColumnCache>()) {}

void CompletionEngine::set_target(std::shared_ptr<const driver::Driver> driver,
                                  std::string connection_id, std::string default_schema) {
    // Built before the lock is taken and never changed afterwards: a completion that holds the old
    // target goes on with a consistent connection, schema and driver.
    auto next = std::make_shared<CompletionTarget>(
        CompletionTarget{std::move(connection_id), std::move(default_schema), std::move(driver)});
    bool other_connection = false;
    SharedTarget previous;
    {
        std::lock_guard lock(target_mutex_);
        // Has to be read before target_ is moved from below. The first target ever set counts as
        // another connection; a new default schema on the same connection does not, and keeps the
        // caches, since relation lists are stored per schema.
        other_connection = !target_ || target_->connection_id != next->connection_id;
        // The old target may hold the last reference to its driver; parking it here lets that
        // driver be destroyed after the lock is gone.
        previous = std::move(target_);
        target_ = std::move(next);
    }
    if (other_connection) invalidate();
}

// Moves the cached lists into locals, which are destroyed on return when both mutexes are free
// again. The two locks are taken one after the other, never together. The column cache is left
// alone, as its entries carry the connection id in their key.
void CompletionEngine::invalidate() {
    SharedSchemas old_schemas;
    std::unordered_map<std::string, SharedRelations> old_relations;
    {
        std::lock_guard lock(schemas_mutex_);
        old_schemas = std::move(schemas_);
        schemas_.reset();
    }
    {
        std::lock_guard lock(relations_mutex_);
        // Swapping with an empty map guarantees that the member ends up empty, which a moved-from
        // map does not promise.
        old_relations.swap(relations_);
    }
}

void CompletionEngine::set_snippets(std::vector<Snippet> snippets) {
    std::lock_guard lock(snippets_mutex_);
    snippets_ = std::move(snippets);
}

// Returns a copy, so the caller may change or move from the snippets without holding the lock.
std::vector<Snippet> CompletionEngine::snippets() const {
    std::lock_guard lock(snippets_mutex_);
    return snippets_;
}

// Gives a snapshot that a later set_target() does not alter. Take it once per operation and pass
// it on, since two calls may return different targets.
SharedTarget CompletionEngine::target() const {
    std::lock_guard lock(target_mutex_);
    return target_;
}

driver::SqlDialect CompletionEngine::dialect() const {
    const auto current = target();
    return current && current->driver ? current->driver->dialect() : driver::kDialectNone;
}

// Differs from checking dialect() alone: that also yields kDialectNone when no target or driver is
// set, whereas here a driver has to be present and report it.
bool CompletionEngine::is_mongo() const {
    const auto current = target();
    return current && current->driver && current->driver->dialect() == driver::kDialectNone;
}

std::pair<std::vector<std::string>, std::vector<std::string>> CompletionEngine::catalog_names() {
    const auto current = target();
    if (!current) return {};
    std::vector<std::string> schema_names;
    // The named pointer keeps the list alive during the loop. Looping over a dereferenced
    // temporary could leave the loop with a freed list once the cache drops its copy.
    const auto schema_list = schemas(current);
    for (const auto& record : *schema_list) schema_names.push_back(record.name);
    auto relation_names = *relations(current, current->default_schema);
    return {std::move(schema_names), std::move(relation_names)};
}

// The driver is called between two short locked sections, so two threads may both miss and both
// read; the first list stored is then returned to both. target and its driver must not be null.
SharedSchemas CompletionEngine::schemas(const SharedTarget& target) {
    {
        std::lock_guard lock(schemas_mutex_);
        if (schemas_) return schemas_;
    }
    auto read = target->driver->list_schemas_detailed();
    // A failed read gives an empty list that is not cached, so the next call asks the driver
    // again. A successful read of zero schemas is cached like any other.
    if (!read) return std::make_shared<const std::vector<SchemaRecord>>();
    auto records = std::make_shared<std::vector<SchemaRecord>>();
    records->reserve(read->size());
    for (auto& entry : *read)
        records->push_back({std::move(entry.name), static_cast<std::uint8_t>(entry.is_system)});
    SharedSchemas list = std::move(records);
    // Held until the list is stored, so set_target() cannot replace the target between the
    // comparison and the store.
    std::lock_guard target_lock(target_mutex_);
    // Compares pointers, not connection ids: any set_target() call during the read makes this
    // false, and the list then goes to the caller without entering the cache.
    if (target_ == target) {
        // A list another completion stored meanwhile stays: its readers may still be walking it.
        std::lock_guard lock(schemas_mutex_);
        if (!schemas_) schemas_ = list;
        return schemas_;
    }
    return list;
}

// Lists tables first and views after them, under the schema name exactly as passed: three tables
// and two views give one list of five names. A failed table read gives an uncached empty list,
// while a failed view read still leaves the tables to be cached.
SharedRelations CompletionEngine::relations(const SharedTarget& target, const std::string& schema) {
    {
        std::lock_guard lock(relations_mutex_);
        if (const auto it = relations_.find(schema); it != relations_.end()) return it->second;
    }
    auto tables = target->driver->list_tables(schema);
    if (!tables) return std::make_shared<const std::vector<std::string>>();
    auto names = std::make_shared<std::vector<std::string>>(std::move(*tables));
    if (auto views = target->driver->list_views(schema))
        names->insert(names->end(), std::make_move_iterator(views->begin()),
                      std::make_move_iterator(views->end()));
    SharedRelations list = std::move(names);
    std::lock_guard target_lock(target_mutex_);
    if (target_ == target) {
        std::lock_guard lock(relations_mutex_);
        // try_emplace leaves an entry stored meanwhile by another thread in place and returns that
        // one, so all callers share a single list.
        return relations_.try_emplace(schema, std::move(list)).first->second;
    }
    return list;
}

// Finds the table by a case-insensitive match against the relation list, then takes its columns
// from the cache or the driver. Returns nullopt when the name is not listed or the read fails; a
// failure is not cached, so it is tried again next time.
std::optional<TableColumnsFound> CompletionEngine::table_schema(const SharedTarget& target,
                                                                const std::string& schema,
                                                                const std::string& table) {
    const auto names = relations(target, schema);
    // Points into *names, which therefore has to live to the end of the method. The first match
    // wins if several names differ only in case.
    const std::string* catalogue = nullptr;
    for (const auto& name : *names)
        if (lib::ascii_iequal(name, table)) {
            catalogue = &name;
            break;
        }
    if (!catalogue) return std::nullopt;
    // Keyed by the catalogue's spelling, so "users" and "USERS" share the entry of a table listed
    // as "Users", and cached_columns() finds it by the listed name.
    if (auto hit = column_cache_->get(target->connection_id, schema, *catalogue))
        return TableColumnsFound{std::move(hit), *catalogue};
    auto read = target->driver->table_columns(schema, *catalogue);
    if (!read) return std::nullopt;
    auto columns = std::make_shared<const ColumnList>(std::move(*read));
    column_cache_->insert(target->connection_id, schema, *catalogue, columns);
    return TableColumnsFound{std::move(columns), *catalogue};
}

// Does no case matching, so the table has to be spelled as in the relation list. Null means its
// columns have not been cached yet, not that the table is missing.
SharedColumns CompletionEngine::cached_columns(const SharedTarget& target,
                                               const std::string& schema,
                                               const std::string& table) const {
    return column_cache_->get(target->connection_id, schema, table);
}

// ---- item sources -------------------------------------------------------------------------

namespace {

// Counts decoded characters rather than bytes, so names in multi-byte scripts are not taken for
// longer than they are. The loop relies on decode_at reporting a length of at least one.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

// Decides two things: whether tables of schemas other than the default one are offered, and
// whether a schema item is described as a schema or as a database.
bool offers_other_schemas(driver::SqlDialect dialect) {
    return dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb ||
           dialect == driver::kDialectSqlServer;
}

void append(std::vector<CompletionItem>& out, std::vector<CompletionItem>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

// State of a single completion: every source appends to items, so the order of the calls is the
// order of the result. It refers to the engine and the context and must not outlive either.
struct Request {
    CompletionEngine& engine;
    const CompletionContext& context;
    SharedTarget target;
    driver::SqlDialect dialect;
    std::vector<CompletionItem> items;

    void default_schema_tables() {
        const auto relations = engine.relations(target, target->default_schema);
        for (const auto& name : *relations) items.push_back(table_item(name, 0));
    }

    void other_schema_tables() {
        if (!offers_other_schemas(dialect)) return;
        const auto schemas = engine.schemas(target);
        for (const auto& record : *schemas) {
            // Flagged schemas would flood the list, and the default schema is already covered by
            // default_schema_tables().
            if (record.flag || lib::ascii_iequal(record.name, target->default_schema)) continue;
            const auto relations = engine.relations(target, record.name);
            for (const auto& name : *relations) {
                auto item = table_item(record.name + "." + name, 0);
                // The label stays plain while the inserted text is quoted where needed: on
                // PostgreSQL, table Order in schema sales is labelled sales.Order but inserted
                // with Order in quotes.
                item.insert_text =
                    qualified_table_name(dialect, record.name, name, target->default_schema);
                items.push_back(std::move(item));
            }
        }
    }

    void schema_items() {
        if (dialect == driver::kDialectSqlite) return;
        const std::string detail = offers_other_schemas(dialect)
                                       ? std::string("schema")
                                       : lib::i18n::t("query.completion.database_completion_kind");
        const auto schemas = engine.schemas(target);
        for (const auto& record : *schemas) {
            CompletionItem item;
            item.label = record.name;
            item.detail = detail;
            // Flagged schemas are kept here, unlike in other_schema_tables(), and only marked to
            // sort after the rest.
            item.secondary = record.flag;
            item.kind = CompletionKind::Schema;
            items.push_back(std::move(item));
        }
    }

    void schema_relation_items(const SchemaRecord& record) {
        const auto relations = engine.relations(target, record.name);
        for (const auto& name : *relations) items.push_back(table_item(name, record.flag));
    }

    // Adds the columns of each table in statement order. A table reference that carries its own
    // column list is a derived one and is expanded from the parse instead of the catalogue.
    void scope_columns() {
        for (const auto& table : context.tables) {
            if (table.columns)
                append(items, subquery_items(engine, target, table));
            else
                append(items,
                       column_items(engine, target, table.schema.value_or(target->default_schema),
                                    table.name));
        }
    }

    void snippet_items() {
        // The strings are moved out of the copy that snippets() returned; the engine's own list is
        // untouched.
        for (auto& snippet : engine.snippets()) {
            CompletionItem item;
            item.label = std::move(snippet.label);
            item.detail = std::move(snippet.detail);
            item.insert_text = std::move(snippet.body);
            item.kind = CompletionKind::Snippet;
            items.push_back(std::move(item));
        }
    }

    void function_items() {
        const auto detail = lib::i18n::t("query.completion.function_completion_kind");
        for (auto name : functions_for_dialect(dialect)) {
            CompletionItem item;
            item.label = std::string(name);
            item.detail = detail;
            item.kind = CompletionKind::Function;
            items.push_back(std::move(item));
        }
    }

    void keyword_items() {
        const auto detail = lib::i18n::t("query.completion.keyword_completion_kind");
        for (auto word : keywords_for_dialect(dialect)) {
            CompletionItem item;
            item.label = std::string(word);
            item.detail = detail;
            item.kind = CompletionKind::Keyword;
            items.push_back(std::move(item));
        }
    }

    // Tries the meanings of the text before the dot in a fixed order and stops at the first that
    // fits: schema and table, a table of the statement, a schema, and last a table of the default
    // schema. A table of the statement thus hides a schema of the same name.
    void after_qualifier(const QualifiedClause& qualified) {
        if (qualified.schema) {
            append(items, column_items(engine, target, *qualified.schema, qualified.qualifier));
            return;
        }
        if (const auto* table = context.find_table(qualified.qualifier)) {
            if (table->columns)
                append(items, subquery_items(engine, target, *table));
            else
                append(items,
                       column_items(engine, target, table->schema.value_or(target->default_schema),
                                    table->name));
            return;
        }
        const auto schemas = engine.schemas(target);
        for (const auto& record : *schemas) {
            if (lib::ascii_iequal(record.name, qualified.qualifier)) {
                schema_relation_items(record);
                return;
            }
        }
        // Reached for a table the statement does not name, for instance when the select list is
        // typed before FROM. An unknown name adds nothing.
        append(items, column_items(engine, target, target->default_schema, qualified.qualifier));
    }

    void join_conditions() {
        if (const auto* on = std::get_if<AfterOn>(&context.join_state))
            append(items, join_condition_items(engine, target, dialect, context.tables, on->table));
    }

    // Chooses the sources by clause type. The most specific items come first: joins built from
    // foreign keys, then columns, then the general lists. The final branch takes each clause type
    // not named above it and differs from ColumnClause only by the snippets.
    void run() {
        const bool after_join = std::holds_alternative<AfterJoin>(context.join_state);
        std::visit(
            [&](const auto& clause) {
                using C = std::decay_t<decltype(clause)>;
                if constexpr (std::is_same_v<C, TableClause>) {
                    if (after_join)
                        append(items, join_clause_items(engine, target, dialect, context.tables));
                    default_schema_tables();
                    other_schema_tables();
                    schema_items();
                } else if constexpr (std::is_same_v<C, QualifiedClause>) {
                    after_qualifier(clause);
                } else if constexpr (std::is_same_v<C, ColumnClause>) {
                    join_conditions();
                    scope_columns();
                    function_items();
                    keyword_items();
                    default_schema_tables();
                    other_schema_tables();
                } else {
                    join_conditions();
                    scope_columns();
                    snippet_items();
                    function_items();
                    keyword_items();
                    default_schema_tables();
                    other_schema_tables();
                }
            },
            context.clause);
    }
};

}  // namespace

CompletionItem table_item(std::string name, std::uint8_t secondary) {
    CompletionItem item;
    // Has to run before the name is moved into the label. A name of 41 characters gets its full
    // text as documentation, one of 40 does not.
    if (character_count(name) > 40) item.documentation = name;
    item.label = std::move(name);
    item.detail = lib::i18n::t("query.completion.table_completion_kind");
    item.secondary = secondary;
    item.kind = CompletionKind::Table;
    return item;
}

// An unknown table or a failed read yields no items. The detail shows the catalogue's spelling, so
// for "users" typed against a table Users an integer column reads "Users · integer".
std::vector<CompletionItem> column_items(CompletionEngine& engine, const SharedTarget& target,
                                         const std::string& schema, const std::string& table) {
    std::vector<CompletionItem> out;
    const auto found = engine.table_schema(target, schema, table);
    if (!found) return out;
    out.reserve(found->columns->size());
    for (const auto& column : *found->columns) {
        CompletionItem item;
        item.label = column.name;
        item.detail = found->catalogue_name + " · " + column.data_type;
        item.kind = CompletionKind::Column;
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<CompletionItem> complete(CompletionEngine& engine, const CompletionContext& context) {
    const auto target = engine.target();
    if (!target || !target->driver) return {};
    const auto dialect = target->driver->dialect();
    if (dialect == driver::kDialectNone) return {};
    // Aggregate initialisation follows the order in which Request declares its fields, so
    // reordering them means changing this line too.
    Request request{engine, context, target, dialect, {}};
    request.run();
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(request.items);
}

}  // namespace velmo::db::sql::completion
