#pragma once

// The completion engine's column cache over a workspace's schema cache: column lists that any
// view already read (a table tab, an editable result) serve completion at once. What the engine
// reads itself is kept beside it, not in the schema cache, whose entries are whole table
// descriptions (indexes, keys, triggers) that a column read alone must not stand in for.

#include <functional>
#include <memory>
#include <string>

#include "db/sql/completion/engine.h"

namespace velmo::ui::sql_editor {

// `Cache` has get(key) -> shared_ptr<const TableDescription>; `KeyOf` maps (connection id, schema,
// table) to its key.
template <typename Cache, typename Key>
class SchemaCacheColumns final : public db::sql::completion::ColumnCache {
  public:
    using KeyOf = std::function<Key(const std::string& connection_id, const std::string& schema,
                                    const std::string& table)>;

    SchemaCacheColumns(std::shared_ptr<const Cache> cache, KeyOf key_of)
        : cache_(std::move(cache)), key_of_(std::move(key_of)) {}

    db::sql::completion::SharedColumns get(const std::string& connection_id,
                                           const std::string& schema,
                                           const std::string& table) const override {
        if (cache_) {
            if (auto description = cache_->get(key_of_(connection_id, schema, table)))
                return {description, &description->columns.columns};
        }
        return own_.get(connection_id, schema, table);
    }

    void insert(const std::string& connection_id, const std::string& schema,
                const std::string& table, db::sql::completion::SharedColumns columns) override {
        own_.insert(connection_id, schema, table, std::move(columns));
    }

  private:
    std::shared_ptr<const Cache> cache_;
    KeyOf key_of_;
    db::sql::completion::MemoryColumnCache own_;
};

}  // namespace velmo::ui::sql_editor
