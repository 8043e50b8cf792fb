#include "ui/content/details/table_info_cache.h"

namespace velmo::ui::content::details {

const TableInfoEntry* TableInfoCache::find(const TableInfoKey& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

bool TableInfoCache::begin_load(const TableInfoKey& key, std::uint64_t commit_count) {
    const auto found = entries_.find(key);
    // A failed load is not tried again until the tab commits or the entry goes.
    if (found != entries_.end() && found->second.commit_counter == commit_count) return false;
    entries_.insert_or_assign(key, TableInfoEntry{commit_count, TableInfoLoading{}});
    return true;
}

void TableInfoCache::store(const TableInfoKey& key, std::uint64_t commit_count,
                           TableInfoState state) {
    entries_.insert_or_assign(key, TableInfoEntry{commit_count, std::move(state)});
}

}  // namespace velmo::ui::content::details
