/*
 * Holds the fixed tables of database kinds and two lookups over them. The public tables are spans
 * over constexpr arrays with static storage, so the references and spans handed out stay valid for
 * the whole run. Both lookups scan by kind and have an answer for an absent one: a fallback entry
 * or an empty span.
 */
#include "ui/connection_window/kind_catalogue.h"

namespace velmo::ui::connection_window {
namespace {

using storage::DbKind;

// The first row doubles as the fallback of kind_entry, so reordering this table changes that
// fallback.
constexpr std::array<KindEntry, 6> kRelational = {{
    {DbKind::Postgres, "PostgreSQL", 5432},
    {DbKind::MySql, "MySQL", 3306},
    {DbKind::MariaDb, "MariaDB", 3306},
    {DbKind::SqlServer, "SQL Server", 1433},
    {DbKind::Sqlite, "SQLite", std::nullopt},
    {DbKind::DuckDb, "DuckDB", std::nullopt},
}};
constexpr std::array<KindEntry, 2> kDistributed = {{
    {DbKind::TiDb, "TiDB", 4000},
    {DbKind::CockroachDb, "CockroachDB", 26257},
}};
constexpr std::array<KindEntry, 1> kAnalytical = {{
    {DbKind::ClickHouse, "ClickHouse", 8123},
}};
constexpr std::array<KindEntry, 3> kNoSql = {{
    {DbKind::MongoDb, "MongoDB", 27017},
    {DbKind::Redis, "Redis", 6379},
    {DbKind::Valkey, "Valkey", 6379},
}};

constexpr std::array<std::string_view, 3> kPostgres = {"pg", "postgres", "postgresql"};
constexpr std::array<std::string_view, 2> kMySql = {"my", "mysql"};
constexpr std::array<std::string_view, 2> kMariaDb = {"maria", "mariadb"};
constexpr std::array<std::string_view, 3> kSqlServer = {"mssql", "sqlserver", "ms"};
constexpr std::array<std::string_view, 1> kSqlite = {"sqlite3"};
constexpr std::array<std::string_view, 1> kDuckDb = {"duck"};
constexpr std::array<std::string_view, 1> kTiDb = {"tidb"};
constexpr std::array<std::string_view, 2> kCockroach = {"cockroach", "crdb"};
constexpr std::array<std::string_view, 2> kClickHouse = {"ch", "clickhouse"};
constexpr std::array<std::string_view, 1> kMongo = {"mongo"};
constexpr std::array<std::string_view, 1> kRedis = {"redis"};
constexpr std::array<std::string_view, 1> kValkey = {"valkey"};

}  // namespace

// The picker makes its cards by walking these groups; a kind left out here gets no card, and the
// picker's render would throw if the model still offered it.
const std::array<KindGroup, 4> KIND_GROUPS = {{
    {"connection.connection_window.group_relational", kRelational},
    {"connection.connection_window.group_distributed", kDistributed},
    {"connection.connection_window.group_analytical", kAnalytical},
    {"connection.connection_window.nosql", kNoSql},
}};

// Kept in step with the groups by hand: 6 + 2 + 1 + 3 kinds there, twelve rows here.
const std::array<KindAliases, 12> KIND_ALIASES = {{
    {DbKind::Postgres, kPostgres},
    {DbKind::MySql, kMySql},
    {DbKind::MariaDb, kMariaDb},
    {DbKind::SqlServer, kSqlServer},
    {DbKind::Sqlite, kSqlite},
    {DbKind::DuckDb, kDuckDb},
    {DbKind::TiDb, kTiDb},
    {DbKind::CockroachDb, kCockroach},
    {DbKind::ClickHouse, kClickHouse},
    {DbKind::MongoDb, kMongo},
    {DbKind::Redis, kRedis},
    {DbKind::Valkey, kValkey},
}};

const KindEntry& kind_entry(DbKind kind) {
    for (const auto& group : KIND_GROUPS)
        for (const auto& entry : group.kinds)
            if (entry.kind == kind) return entry;
    // The reference is valid, but its label and port are PostgreSQL's, not those of the kind asked
    // for.
    return KIND_GROUPS[0].kinds[0];
}

std::span<const std::string_view> kind_aliases(DbKind kind) {
    for (const auto& entry : KIND_ALIASES)
        if (entry.kind == kind) return entry.aliases;
    return {};
}

}  // namespace velmo::ui::connection_window
