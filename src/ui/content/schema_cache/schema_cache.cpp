/*
 * Keeps table structures behind one mutex and guards them with one counter that each invalidation
 * raises. A reader takes the counter as its ticket, loads the structure without the lock, then
 * offers it to insert, which refuses it if a newer epoch covers the key.
 */
#include "ui/content/schema_cache/schema_cache.h"

#include <algorithm>

namespace velmo::ui::content {

std::shared_ptr<const TableSchema> SchemaCache::get(const SchemaKey& key) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

// The newest of the key's, connection's and database's epochs, or 0 if none was invalidated.
// Callers must already hold mutex_, which is not recursive.
std::uint64_t SchemaCache::epoch_of(const SchemaKey& key) const {
    std::uint64_t epoch = 0;
    if (const auto found = key_epochs_.find(key); found != key_epochs_.end()) epoch = found->second;
    if (const auto found = connection_epochs_.find(key.connection_id);
        found != connection_epochs_.end())
        epoch = std::max(epoch, found->second);
    if (const auto found = database_epochs_.find({key.connection_id, key.database});
        found != database_epochs_.end())
        epoch = std::max(epoch, found->second);
    return epoch;
}

std::uint64_t SchemaCache::begin_read(const SchemaKey&) const {
    std::lock_guard lock(mutex_);
    return clock_;
}

bool SchemaCache::insert(const SchemaKey& key, std::uint64_t ticket,
                         std::shared_ptr<const TableSchema> schema) {
    std::lock_guard lock(mutex_);
    // With the clock at 4 a read gets ticket 4; an invalidation then sets epoch 5, and 5 > 4
    // refuses the store. An equal epoch predates the read.
    if (epoch_of(key) > ticket) return false;
    entries_[key] = std::move(schema);
    return true;
}

void SchemaCache::invalidate(const SchemaKey& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    // The epoch outlives the erased entry, so a read still under way is refused too.
    key_epochs_[key] = ++clock_;
}

void SchemaCache::retain(const std::string& connection_id, const std::string& database) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) {
        return entry.first.connection_id == connection_id && entry.first.database == database;
    });
    database_epochs_[{connection_id, database}] = ++clock_;
}

void SchemaCache::invalidate_connection(const std::string& connection_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_,
                  [&](const auto& entry) { return entry.first.connection_id == connection_id; });
    connection_epochs_[connection_id] = ++clock_;
}

}  // namespace velmo::ui::content
