#pragma once

// The details panel's table figures, one entry per table of a connection's database. The key
// names the connection and database as well as the schema and table, so another database's table
// of the same name, or another connection's, never shows these figures; a tab's entries are
// dropped when it closes, so a table reopened after writes made elsewhere is read again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "db/driver/table_catalog.h"

namespace velmo::ui::content::details {

struct TableInfoKey {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;
    friend auto operator<=>(const TableInfoKey&, const TableInfoKey&) = default;
};

struct TableInfoLoading {};
struct TableInfoLoaded {
    db::driver::TableInfo info;
    // ClickHouse only: the table's engine and sorting key.
    std::optional<std::string> engine;
    std::optional<std::string> sorting_key;
};
struct TableInfoFailed {
    std::string error;
};
using TableInfoState = std::variant<TableInfoLoading, TableInfoLoaded, TableInfoFailed>;

struct TableInfoEntry {
    std::uint64_t commit_counter = 0;
    TableInfoState state;
};

class TableInfoCache {
  public:
    const TableInfoEntry* find(const TableInfoKey& key) const;
    // True when a load is to start: no entry, or one made for another commit count. The entry is
    // then Loading under this count.
    bool begin_load(const TableInfoKey& key, std::uint64_t commit_count);
    // A load's answer, written whatever is there now.
    void store(const TableInfoKey& key, std::uint64_t commit_count, TableInfoState state);
    void drop(const TableInfoKey& key) { entries_.erase(key); }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

  private:
    std::map<TableInfoKey, TableInfoEntry> entries_;
};

}  // namespace velmo::ui::content::details
