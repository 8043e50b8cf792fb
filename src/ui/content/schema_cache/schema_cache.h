#pragma once

// Table structures read for editing, shared by the views of a workspace. Keyed by connection,
// database, schema and table, so same-named tables of two schemas never share an entry. A read
// takes a ticket first; an invalidate of its key (or of the connection) makes older tickets
// unable to store, so a read that finishes late never puts an outdated structure back.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "db/driver/table_catalog.h"

namespace velmo::ui::content {

struct SchemaKey {
    std::string connection_id;
    std::string database;
    std::string schema;  // empty where the engine has none
    std::string table;

    auto operator<=>(const SchemaKey&) const = default;
};

// A table's key as every view names it: where the engine has no schemas the driver takes the
// database in the schema's place, and so does the key.
inline SchemaKey table_key(std::string connection_id, std::string database, std::string schema,
                           std::string table) {
    if (schema.empty()) schema = database;
    return {std::move(connection_id), std::move(database), std::move(schema), std::move(table)};
}

using TableSchema = db::driver::TableDescription;

class SchemaCache {
  public:
    std::shared_ptr<const TableSchema> get(const SchemaKey& key) const;
    // The ticket a read hands back to `insert`.
    std::uint64_t begin_read(const SchemaKey& key) const;
    // Stores the structure unless the key was invalidated after the ticket was taken.
    bool insert(const SchemaKey& key, std::uint64_t ticket,
                std::shared_ptr<const TableSchema> schema);
    void invalidate(const SchemaKey& key);
    // Every entry of one database of a connection: its objects changed in ways a name can't say.
    void retain(const std::string& connection_id, const std::string& database);
    void invalidate_connection(const std::string& connection_id);

  private:
    std::uint64_t epoch_of(const SchemaKey& key) const;

    mutable std::mutex mutex_;
    std::map<SchemaKey, std::shared_ptr<const TableSchema>> entries_;
    std::map<SchemaKey, std::uint64_t> key_epochs_;
    std::map<std::string, std::uint64_t> connection_epochs_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> database_epochs_;
    std::uint64_t clock_ = 0;
};

// One workspace database's share of the cache: where a view keeps the structures it reads.
struct StructureStore {
    std::shared_ptr<SchemaCache> cache;  // none: nothing is kept
    std::string connection_id;
    std::string database;
};

}  // namespace velmo::ui::content
