#pragma once

// The groups of engines the tree treats alike.

#include "storage/connection_enums.h"

namespace velmo::ui::sidebar {

// The engines whose server holds several databases, each with schemas, switched by reconnecting.
constexpr bool has_catalog_kind(storage::DbKind kind) {
    using storage::DbKind;
    return kind == DbKind::Postgres || kind == DbKind::CockroachDb || kind == DbKind::SqlServer;
}

// The engines whose "schemas" are the server's databases.
constexpr bool schema_is_database(storage::DbKind kind) {
    using storage::DbKind;
    return kind == DbKind::MySql || kind == DbKind::MariaDb || kind == DbKind::TiDb ||
           kind == DbKind::ClickHouse || kind == DbKind::MongoDb;
}

constexpr bool is_file_kind(storage::DbKind kind) {
    return kind == storage::DbKind::Sqlite || kind == storage::DbKind::DuckDb;
}

}  // namespace velmo::ui::sidebar
