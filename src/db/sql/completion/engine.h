#pragma once

// The completion engine: turns the parse around the cursor and the catalogue of the tab's
// connection into completion items. It reads the catalogue through the connection's driver and
// keeps what it read: schema and relation lists in caches of its own, column lists in the shared
// column cache. No engine lock is ever held across a driver call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/sql/completion/parser.h"

namespace velmo::db::sql::completion {

enum class CompletionKind : std::uint8_t {
    Column = 0,
    Table = 1,
    Schema = 2,
    Function = 3,
    Keyword = 4,
    Snippet = 5,
    Join = 6,
};

struct CompletionItem {
    std::string label;
    std::string detail;  // empty: none
    std::optional<std::string> insert_text;
    std::optional<std::string> documentation;
    std::uint8_t secondary = 0;  // 1 sorts after its peers (extension schemas and their tables)
    CompletionKind kind = CompletionKind::Keyword;

    friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

struct Snippet {
    std::string label;
    std::string detail;
    std::string body;
};

struct CompletionTarget {
    std::string connection_id;
    std::string default_schema;  // the database for the MySQL family and ClickHouse
    std::shared_ptr<const driver::Driver> driver;
};
using SharedTarget = std::shared_ptr<const CompletionTarget>;

using ColumnList = std::vector<driver::ColumnDescription>;
using SharedColumns = std::shared_ptr<const ColumnList>;

// The process-wide store of table column lists, keyed by connection id, schema and table (exact
// bytes). The query tab's schema cache stands behind it; holders keep what they were handed.
class ColumnCache {
  public:
    virtual ~ColumnCache() = default;
    virtual SharedColumns get(const std::string& connection_id, const std::string& schema,
                              const std::string& table) const = 0;
    virtual void insert(const std::string& connection_id, const std::string& schema,
                        const std::string& table, SharedColumns columns) = 0;
};

class MemoryColumnCache final : public ColumnCache {
  public:
    SharedColumns get(const std::string& connection_id, const std::string& schema,
                      const std::string& table) const override;
    void insert(const std::string& connection_id, const std::string& schema,
                const std::string& table, SharedColumns columns) override;

  private:
    static std::string key(const std::string& connection_id, const std::string& schema,
                           const std::string& table);
    mutable std::mutex mutex_;
    std::unordered_map<std::string, SharedColumns> entries_;
};

struct SchemaRecord {
    std::string name;
    std::uint8_t flag = 0;  // PostgreSQL: the schema belongs to an extension or the system
};
using SharedSchemas = std::shared_ptr<const std::vector<SchemaRecord>>;
using SharedRelations = std::shared_ptr<const std::vector<std::string>>;

struct TableColumnsFound {
    SharedColumns columns;
    std::string catalogue_name;  // the table name as the catalogue writes it
};

class CompletionEngine {
  public:
    explicit CompletionEngine(std::shared_ptr<ColumnCache> column_cache);

    // A target of another connection empties the schema and relation caches first.
    void set_target(std::shared_ptr<const driver::Driver> driver, std::string connection_id,
                    std::string default_schema);
    void invalidate();
    void set_snippets(std::vector<Snippet> snippets);
    std::vector<Snippet> snippets() const;

    SharedTarget target() const;
    driver::SqlDialect dialect() const;  // 255 without a target
    bool is_mongo() const;
    // Schema names and the default schema's relation names (for the document-database completion).
    std::pair<std::vector<std::string>, std::vector<std::string>> catalog_names();

    // Callers hold the returned list while they read it: an invalidation drops the cache's copy.
    SharedSchemas schemas(const SharedTarget& target);
    SharedRelations relations(const SharedTarget& target, const std::string& schema);
    std::optional<TableColumnsFound> table_schema(const SharedTarget& target,
                                                  const std::string& schema,
                                                  const std::string& table);
    // The relation names of `schema` already cached, and the column cache: no driver call.
    SharedColumns cached_columns(const SharedTarget& target, const std::string& schema,
                                 const std::string& table) const;

  private:
    std::shared_ptr<ColumnCache> column_cache_;
    mutable std::mutex target_mutex_;
    SharedTarget target_;
    mutable std::mutex schemas_mutex_;
    SharedSchemas schemas_;
    mutable std::mutex relations_mutex_;
    std::unordered_map<std::string, SharedRelations> relations_;
    mutable std::mutex snippets_mutex_;
    std::vector<Snippet> snippets_;
};

// The items for the context, in generation order (unranked).
std::vector<CompletionItem> complete(CompletionEngine& engine, const CompletionContext& context);

// Items of the engine's sources, shared with the join and subquery items.
CompletionItem table_item(std::string name, std::uint8_t secondary);
std::vector<CompletionItem> column_items(CompletionEngine& engine, const SharedTarget& target,
                                         const std::string& schema, const std::string& table);

}  // namespace velmo::db::sql::completion
