/*
 * Picks the database or schema to select for a connection, by engine kind, from the loaded names
 * and the configured value. Engines with a dialect schema look for that one, ClickHouse and
 * MongoDB let the configured value win, and the MySQL family relies on it alone. The order of the
 * names matters wherever the first one is the fallback.
 */
#include "storage/default_schema.h"

#include <algorithm>

#include "db/driver/default_schema.h"
#include "storage/kind_dialect.h"

namespace velmo::storage {
namespace {

// The match is exact, so a name that differs in case is not found.
bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// With "public" preferred, {"app", "public"} gives "public" and {"app", "sales"} gives "app".
std::optional<std::string> listed_or_first(const std::vector<std::string>& names,
                                           std::string_view preferred) {
    if (listed(names, preferred)) return std::string(preferred);
    if (names.empty()) return std::nullopt;
    return names.front();
}

// Here only a text of length zero counts as not configured.
std::optional<std::string> configured_if_set(const std::optional<std::string>& configured) {
    if (configured && !configured->empty()) return configured;
    return std::nullopt;
}

// The dialect's schema of unqualified names, for the kinds that have one.
std::optional<std::string_view> schema_of_dialect(DbKind kind) {
    const auto dialect = dialect_of_kind(kind);
    return dialect ? db::driver::default_schema(*dialect) : std::nullopt;
}

}  // namespace

std::optional<std::string> default_schema(DbKind kind, const std::optional<std::string>& configured,
                                          const std::vector<std::string>& names) {
    switch (kind) {
        case DbKind::Postgres:
        case DbKind::CockroachDb:
        case DbKind::SqlServer:
            return listed_or_first(names, schema_of_dialect(kind).value_or(""));
        case DbKind::Sqlite:
        case DbKind::DuckDb:
            // The loaded names are not consulted for these two kinds.
            return std::string(schema_of_dialect(kind).value_or(""));
        case DbKind::Redis:
        case DbKind::Valkey:
            return std::nullopt;
        case DbKind::ClickHouse:
            // A configured name is returned even when it is not among the loaded ones.
            if (auto set = configured_if_set(configured)) return set;
            if (listed(names, "default")) return std::string("default");
            return std::nullopt;
        case DbKind::MongoDb: {
            if (auto set = configured_if_set(configured)) return set;
            for (const auto& name : names) {
                // {"admin", "config", "shop"} gives "shop", while {"admin", "local"} finds nothing
                // here and falls back to "admin".
                if (name != "admin" && name != "local" && name != "config") return name;
            }
            // front() must not be called on an empty list.
            if (names.empty()) return std::nullopt;
            return names.front();
        }
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
            return configured_if_set(configured);
    }
    return std::nullopt;
}

}  // namespace velmo::storage
