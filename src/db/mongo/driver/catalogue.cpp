// The catalogue of a MongoDB connection: databases, collections and views, statistics, and the
// columns inferred from sampled documents.

#include <algorithm>
#include <limits>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/library_handles.h"

namespace velmo::db::mongo {

using driver::DbError;

namespace {

constexpr std::uint64_t kSampleSize = 200;
constexpr std::chrono::seconds kServerTimeLimit{30};
constexpr std::size_t kMostCollectionsWithStatistics = 500;

// Whether the listing found the collection and it is a view.
bool listed_as_view(const DbResult<std::optional<MongoCollectionEntry>>& entry) {
    if (!entry) return false;
    const std::optional<MongoCollectionEntry>& found = *entry;
    return found.has_value() && found->is_view();
}

driver::ColumnDescription column_of(const MongoFieldInfo& field) {
    driver::ColumnDescription column;
    column.name = field.name;
    column.data_type = field.types.empty() ? "null" : field.types.front();
    for (std::size_t i = 0; i < field.types.size(); ++i) {
        if (i > 0) column.column_type += " | ";
        column.column_type += field.types[i];
    }
    column.nullable = field.name != "_id";
    return column;
}

// Sums of one statistic over the kept documents; absent when none gave a value.
class StatSum {
  public:
    void add(const bson_t& stats, std::string_view key) {
        auto value = field(stats, key);
        if (!value) return;
        const auto& v = value->raw();
        std::uint64_t n = 0;
        if (v.value_type == BSON_TYPE_INT64 || v.value_type == BSON_TYPE_INT32) {
            const std::int64_t i =
                v.value_type == BSON_TYPE_INT64 ? v.value.v_int64 : v.value.v_int32;
            if (i < 0) return;
            n = static_cast<std::uint64_t>(i);
        } else if (v.value_type == BSON_TYPE_DOUBLE) {
            const double d = v.value.v_double;
            if (!(d >= 0)) return;
            n = d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(d);
        } else {
            return;
        }
        const auto current = sum_.value_or(0);
        sum_ = current > std::numeric_limits<std::uint64_t>::max() - n
                   ? std::numeric_limits<std::uint64_t>::max()
                   : current + n;
    }
    std::optional<std::uint64_t> value() const { return sum_; }

  private:
    std::optional<std::uint64_t> sum_;
};

}  // namespace

DbResult<std::vector<std::string>> MongoDriver::list_schemas() const {
    return list_database_names(*client_);
}

DbResult<std::vector<std::string>> MongoDriver::list_databases() const {
    return list_schemas();
}

DbResult<std::vector<driver::SchemaEntry>> MongoDriver::list_schemas_detailed() const {
    auto names = list_schemas();
    if (!names) return std::unexpected(names.error());
    std::vector<driver::SchemaEntry> entries;
    for (auto& name : *names) entries.emplace_back(std::move(name), std::nullopt, false);
    return entries;
}

namespace {

DbResult<std::vector<std::string>> entry_names(const ClientPool& client, const std::string& schema,
                                               bool views) {
    auto entries = list_collection_entries(client, schema);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::string> names;
    for (auto& entry : *entries) {
        if (entry.is_view() == views) names.push_back(std::move(entry.name));
    }
    return names;
}

}  // namespace

DbResult<std::vector<std::string>> MongoDriver::list_tables(const std::string& schema) const {
    return entry_names(*client_, schema, false);
}

DbResult<std::vector<std::string>> MongoDriver::list_views(const std::string& schema) const {
    return entry_names(*client_, schema, true);
}

DbResult<std::optional<MongoCollectionEntry>> MongoDriver::find_collection(
    const std::string& database, const std::string& collection) const {
    auto entries = list_collection_entries(*client_, database);
    if (!entries) return std::unexpected(entries.error());
    for (auto& entry : *entries) {
        if (entry.name == collection) return std::move(entry);
    }
    return std::optional<MongoCollectionEntry>{};
}

DbResult<std::vector<MongoFieldInfo>> MongoDriver::sampled_fields(const std::string& database,
                                                                  const std::string& collection,
                                                                  bool refresh) const {
    const auto key = std::make_pair(database, collection);
    if (!refresh) {
        std::lock_guard lock(fields_mutex_);
        if (auto it = fields_.find(key); it != fields_.end()) return it->second;
    }
    auto entry = find_collection(database, collection);
    if (!entry) return std::unexpected(entry.error());
    const bool is_view = listed_as_view(entry);
    auto fields =
        sample_fields(*client_, database, collection, kSampleSize, is_view, kServerTimeLimit);
    if (!fields) return std::unexpected(fields.error());
    std::lock_guard lock(fields_mutex_);
    fields_[key] = *fields;
    return fields;
}

void MongoDriver::forget_fields(const std::string& database, const std::string& collection) const {
    std::vector<MongoFieldInfo> dropped;
    std::lock_guard lock(fields_mutex_);
    if (auto it = fields_.find({database, collection}); it != fields_.end()) {
        dropped = std::move(it->second);
        fields_.erase(it);
    }
}

DbResult<std::vector<driver::ColumnDescription>> MongoDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto description = describe_table(schema, table);
    if (!description) return std::unexpected(description.error());
    return std::move(description->columns.columns);
}

DbResult<driver::TableDescription> MongoDriver::describe_table(const std::string& schema,
                                                               const std::string& table) const {
    auto entry = find_collection(schema, table);
    if (!entry) return std::unexpected(entry.error());
    auto fields = sampled_fields(schema, table, false);
    if (!fields) return std::unexpected(fields.error());
    driver::TableDescription description;
    auto& columns = description.columns;
    for (const auto& field : *fields) columns.columns.push_back(column_of(field));
    const bool has_id = std::any_of(columns.columns.begin(), columns.columns.end(),
                                    [](const auto& c) { return c.name == "_id"; });
    if (!has_id) {
        columns.columns.insert(columns.columns.begin(),
                               column_of(MongoFieldInfo{"_id", {"objectId"}, 0}));
    }
    if (!listed_as_view(entry)) columns.primary_key = {"_id"};
    columns.read_only_columns = {"_id"};
    return description;
}

DbResult<driver::TableInfo> MongoDriver::table_info(const std::string& schema,
                                                    const std::string& table) const {
    std::expected<CollectionStats, DbError> read;
    {
        auto lease = client_->lease();
        CollectionHandle collection(
            mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
        read = read_collection_stats(collection.get(), query_failed);
    }
    if (!read) {
        // A view has no storage: its statistics are all absent rather than an error.
        if (listed_as_view(find_collection(schema, table))) return driver::TableInfo{};
        return std::unexpected(read.error());
    }
    const std::vector<Document> kept = read->storage();
    StatSum size, index_size, storage_size, count;
    for (const auto& stats : kept) {
        size.add(*stats.get(), "size");
        index_size.add(*stats.get(), "totalIndexSize");
        storage_size.add(*stats.get(), "storageSize");
        count.add(*stats.get(), "count");
    }
    driver::TableInfo info;
    info.table_size = size.value();
    info.index_size = index_size.value();
    const auto indexes = index_size.value();
    const auto storage = storage_size.value();
    if (indexes && storage) {
        info.total_size = *indexes > std::numeric_limits<std::uint64_t>::max() - *storage
                              ? std::numeric_limits<std::uint64_t>::max()
                              : *indexes + *storage;
    }
    info.row_estimate = count.value();
    return info;
}

DbResult<std::vector<driver::TableSizeRow>> MongoDriver::table_sizes(
    const std::string& schema) const {
    auto tables = list_tables(schema);
    if (!tables) return std::unexpected(tables.error());
    if (tables->size() > kMostCollectionsWithStatistics) {
        return std::unexpected(
            DbError::unsupported("Collection statistics for more than 500 collections"));
    }
    std::vector<driver::TableSizeRow> rows;
    for (const auto& name : *tables) {
        auto info = table_info(schema, name);
        if (!info) return std::unexpected(info.error());
        rows.push_back(driver::TableSizeRow{name, info->table_size, info->index_size,
                                            info->total_size, info->row_estimate});
    }
    return rows;
}

DbResult<driver::RelationList> MongoDriver::list_relations(const std::string& schema) const {
    auto views = list_views(schema);
    if (!views) return std::unexpected(views.error());
    auto tables = list_tables(schema);
    if (!tables) return std::unexpected(tables.error());
    std::vector<std::pair<std::string, bool>> names;
    for (auto& name : *tables) names.emplace_back(std::move(name), false);
    for (auto& name : *views) names.emplace_back(std::move(name), true);
    driver::RelationList list;
    for (const auto& [name, is_view] : names) {
        auto description = describe_table(schema, name);
        if (!description) return std::unexpected(description.error());
        driver::Relation relation{name, is_view, {}};
        const auto& key = description->columns.primary_key;
        for (const auto& column : description->columns.columns) {
            const bool in_key = std::find(key.begin(), key.end(), column.name) != key.end();
            relation.columns.push_back(driver::RelationColumn{column.name, column.column_type,
                                                              column.nullable, in_key, in_key});
        }
        list.relations.push_back(std::move(relation));
    }
    std::stable_sort(list.relations.begin(), list.relations.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    return list;
}

DbResult<std::string> MongoDriver::routine_definition(const std::string&,
                                                      const driver::RoutineInfo&) const {
    return std::unexpected(DbError::unsupported("routines"));
}

DbResult<void> MongoDriver::drop_routine(const std::string&, const driver::RoutineInfo&) const {
    return std::unexpected(DbError::unsupported("routines"));
}

DbResult<driver::DatabaseDdl> MongoDriver::database_ddl(const std::string&) const {
    return std::unexpected(DbError::unsupported("Whole-database backup definition"));
}

}  // namespace velmo::db::mongo
