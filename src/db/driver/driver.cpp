/*
 * Supplies what an engine answers for operations it does not override, and builds a schema's
 * relation list out of table descriptions. Several defaults forward to another virtual operation
 * of the same driver, so an engine's override of that operation shows through them too. The
 * relation list starts from the names of list_views and list_tables, turns each into a
 * description, in one batch when the driver has the TableDescriptions extension, and ends in
 * relation_list, which shapes and sorts the result. Errors travel up unchanged as DbError values,
 * and nothing is kept between calls.
 */
#include "db/driver/driver.h"

#include <algorithm>
#include <string_view>

#include "db/driver/kill_session_statement.h"
#include "db/driver/relations.h"
#include "db/driver/table_descriptions.h"

namespace velmo::db::driver {

namespace {

// Returning the bare std::unexpected lets one helper serve every DbResult<T>, since it converts to
// whichever value type the caller declares. The text becomes the Unsupported error's payload, so
// pass an operation name fit for the user to read.
std::unexpected<DbError> unsupported(const char* operation) {
    return std::unexpected(DbError::unsupported(operation));
}

}  // namespace

// A null here passes through the cast in extension() as a null typed pointer, so callers must test
// the result before using it, as describe_tables does.
const void* Driver::find_extension(const std::type_info&) const {
    return nullptr;
}

DriverCapabilities Driver::capabilities() const {
    return kDefaultCapabilities;
}

// No value means an unencrypted session, so an engine whose sessions can use TLS has to override
// this or it would report them wrongly.
DbResult<std::optional<std::string>> Driver::session_tls() const {
    return std::nullopt;
}

// Wraps the plain names of list_schemas, keeping their order; a failed listing is passed on
// instead of becoming an empty list.
DbResult<std::vector<SchemaEntry>> Driver::list_schemas_detailed() const {
    auto names = list_schemas();
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<SchemaEntry> entries;
    entries.reserve(names->size());
    for (std::string& name : *names) entries.emplace_back(std::move(name), std::nullopt, false);
    return entries;
}

// An empty list counts as success, so a caller cannot tell an engine without routines from a
// schema that holds none.
DbResult<std::vector<RoutineInfo>> Driver::list_routines(const std::string&) const {
    return std::vector<RoutineInfo>{};
}

DbResult<std::vector<SchemaObject>> Driver::list_schema_objects(
    const std::string&, std::optional<SchemaObjectKind>) const {
    return std::vector<SchemaObject>{};
}

DbResult<std::string> Driver::object_definition(const std::string&, const SchemaObject&) const {
    return unsupported("Object definition");
}

DbResult<void> Driver::drop_object(const std::string&, const SchemaObject&) const {
    return unsupported("Drop object");
}

DbResult<void> Driver::reload_dictionary(const std::string&, const std::string&) const {
    return unsupported("Reload dictionary");
}

DbResult<void> Driver::reset_sequence(const std::string&, const std::string&,
                                      std::optional<std::int64_t>) const {
    return unsupported("Reset sequence");
}

DbResult<void> Driver::refresh_materialized_view(const std::string&, const std::string&,
                                                 bool) const {
    return unsupported("Refresh materialized view");
}

DbResult<std::vector<ExtensionEntry>> Driver::list_available_extensions() const {
    return std::vector<ExtensionEntry>{};
}

DbResult<void> Driver::install_extension(const std::string&, const std::string&) const {
    return unsupported("Install extension");
}

DbResult<void> Driver::set_event_enabled(const std::string&, const std::string&, bool) const {
    return unsupported("Enable / disable event");
}

DbResult<std::vector<std::string>> Driver::list_child_tables(const std::string&,
                                                             const std::string&) const {
    return std::vector<std::string>{};
}

DbResult<std::uint64_t> Driver::stream_rows_for_script(const std::string& schema,
                                                       const std::string& table,
                                                       const GridQuery& query,
                                                       std::uint64_t batch_size,
                                                       const RowBatchCallback& callback) const {
    return stream_rows(schema, table, query, batch_size, callback);
}

// The callback still runs exactly once and its result is returned as is. It must accept the null
// streamer and read through the driver itself, without a common snapshot across its reads.
DbResult<void> Driver::with_consistent_snapshot(const SnapshotCallback& callback) const {
    return callback(nullptr);
}

DbResult<std::vector<ProcessRow>> Driver::process_list() const {
    return unsupported("Process list");
}

// Uses only the id of the target and the driver's dialect. The statement can therefore be obtained
// even where kill_process keeps its refusing default.
DbResult<SqlWithParams> Driver::kill_statement(const ProcessTarget& target, bool terminate) const {
    return kill_session_statement(dialect(), target.id, terminate);
}

DbResult<void> Driver::kill_process(const ProcessTarget&, bool) const {
    return unsupported("Kill process");
}

DbResult<UserListing> Driver::list_users() const {
    return unsupported("User management");
}

DbResult<UserDetails> Driver::user_details(const std::string&,
                                           const std::optional<std::string>&) const {
    return unsupported("User management");
}

// Treats schemas and databases as the same thing; an engine where they differ has to override
// this.
DbResult<std::vector<std::string>> Driver::list_databases() const {
    return list_schemas();
}

DbResult<std::vector<PrivilegeRow>> Driver::effective_privileges(const std::string&,
                                                                 const PrivilegeScope&) const {
    return unsupported("Effective privileges");
}

DbResult<std::vector<AccountStatement>> Driver::account_change_statements(const UserChange&) const {
    return unsupported("User management");
}

DbResult<void> Driver::apply_user_changes(const std::vector<AccountStatement>&) const {
    return unsupported("User management");
}

DbResult<DatabaseDdl> Driver::database_ddl(const std::string&) const {
    return unsupported("Whole-database backup definition");
}

// The member pointer chooses which text field of a column becomes the relation column's type. An
// engine that wants another field can override this and call relations_of with that one.
DbResult<RelationList> Driver::list_relations(const std::string& schema) const {
    return relations_of(*this, schema, &ColumnDescription::data_type);
}

// There are two levels of failure: the outer one is for a batch that failed as a whole, the inner
// ones belong to single names. The fallback loop never fails as a whole: it describes each name in
// order and goes on after a failed one, giving one result per name.
DbResult<std::vector<DbResult<TableDescription>>> describe_tables(
    const Driver& driver, const std::string& schema, const std::vector<std::string>& names) {
    if (const auto* batch = driver.extension<TableDescriptions>())
        return batch->describe_tables(schema, names);
    std::vector<DbResult<TableDescription>> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(driver.describe_table(schema, name));
    return out;
}

DbResult<RelationList> relations_of(const Driver& driver, const std::string& schema,
                                    std::string ColumnDescription::*type) {
    auto views = driver.list_views(schema);
    if (!views) return std::unexpected(std::move(views.error()));
    auto tables = driver.list_tables(schema);
    if (!tables) return std::unexpected(std::move(tables.error()));
    // Tables come first and views after them, because the position alone later tells the two
    // apart.
    std::vector<std::string> every_name = *tables;
    every_name.insert(every_name.end(), views->begin(), views->end());
    std::vector<DescribedRelation> described;
    // `i` is a position in every_name and must be that of the name described. With two tables and
    // one view, index 2 is not below tables->size(), so that entry is marked as a view.
    auto add = [&](std::size_t i, DbResult<TableDescription> description) -> DbResult<void> {
        if (!description) return std::unexpected(std::move(description.error()));
        described.push_back({every_name[i], i >= tables->size(), std::move(*description)});
        return {};
    };
    // The extension is tested here although describe_tables has its own fallback: that fallback
    // would describe every remaining relation before a failure was noticed, while the loop below
    // stops at once.
    if (driver.extension<TableDescriptions>() != nullptr) {
        auto all = describe_tables(driver, schema, every_name);
        if (!all) return std::unexpected(std::move(all.error()));
        // Results are matched to names by position, so the batch must answer in the order of
        // every_name and with no more entries than it has. The first failed entry discards the
        // whole list.
        for (std::size_t i = 0; i < all->size(); ++i)
            if (auto done = add(i, std::move((*all)[i])); !done)
                return std::unexpected(std::move(done.error()));
    } else {
        // Each read in turn: the first failure ends the list.
        for (std::size_t i = 0; i < every_name.size(); ++i)
            if (auto done = add(i, driver.describe_table(schema, every_name[i])); !done)
                return std::unexpected(std::move(done.error()));
    }
    return relation_list(std::move(described), type);
}

// Takes the descriptions by value so that foreign keys can be moved out of them. Only the
// relations are sorted; the foreign keys stay in the order of `described`, each paired with the
// name of the relation that declares it.
RelationList relation_list(std::vector<DescribedRelation> described,
                           std::string ColumnDescription::*type) {
    RelationList list;
    for (DescribedRelation& item : described) {
        Relation relation{item.name, item.is_view, {}};
        const std::vector<std::string>& key = item.description.columns.primary_key;
        for (const ColumnDescription& column : item.description.columns.columns) {
            // Names are compared exactly, case included. Every column of a composite key is
            // marked, and without a primary key none is.
            const bool in_key = std::find(key.begin(), key.end(), column.name) != key.end();
            relation.columns.push_back(
                RelationColumn{column.name, column.*type, column.nullable, in_key, in_key});
        }
        list.relations.push_back(std::move(relation));
        for (ForeignKeyInfo& foreign_key : item.description.foreign_keys)
            list.foreign_keys.emplace_back(item.name, std::move(foreign_key));
    }
    // Byte order; equal names keep the order they were collected in.
    std::stable_sort(list.relations.begin(), list.relations.end(),
                     [](const Relation& a, const Relation& b) {
                         // Upper case sorts before lower case, so "Users" comes before "orders". A
                         // table and a view of the same name stay in collected order, which from
                         // relations_of puts the table first.
                         return std::string_view(a.name) < std::string_view(b.name);
                     });
    return list;
}

std::optional<std::string> Driver::operation_preview(const OperationPreview&) const {
    return std::nullopt;
}

// No value means that every text reads back as the same value, and the default says so without
// looking at a cell. An engine whose texts can be ambiguous must override it.
std::optional<DbError> Driver::refuse_unreadable_texts(std::span<const WrittenColumn>, std::size_t,
                                                       const WrittenCell&) const {
    return std::nullopt;
}

bool Driver::supports_transactions() const {
    return true;
}

// Gives one absent estimate per edit, so positions still match the edits: three edits yield three
// empty optionals. The parentheses matter, as braces would make a list holding the count as its
// single estimate.
DbResult<std::vector<std::optional<std::uint64_t>>> Driver::estimate_affected_rows(
    const std::string&, const std::string&, const std::vector<RowEdit>& edits) const {
    return std::vector<std::optional<std::uint64_t>>(edits.size());
}

}  // namespace velmo::db::driver
