#pragma once

// The SQL dialect code of a connection kind, for statements built before a driver is open.

#include <cstdint>
#include <optional>

#include "storage/connection_enums.h"

namespace velmo::storage {

// None for Redis, Valkey and MongoDB.
constexpr std::optional<std::uint8_t> dialect_of_kind(storage::DbKind kind) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
            return 0;
        case DbKind::Postgres:
        case DbKind::CockroachDb:
            return 1;
        case DbKind::Sqlite:
            return 2;
        case DbKind::DuckDb:
            return 3;
        case DbKind::ClickHouse:
            return 4;
        case DbKind::SqlServer:
            return 5;
        case DbKind::Redis:
        case DbKind::MongoDb:
        case DbKind::Valkey:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velmo::storage
