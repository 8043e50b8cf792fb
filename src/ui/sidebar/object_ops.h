#pragma once

// The operations of the tree's object rows: the statement each one sends per engine, the notice
// after it succeeded and the names of object and routine kinds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/schema_objects.h"

namespace velmo::ui::sidebar::object_ops {

struct Drop {
    db::driver::SchemaObject object;
};
struct ResetSequence {
    std::string name;
    std::optional<std::int64_t> restart_with;
};
struct RefreshMaterializedView {
    std::string name;
    bool concurrently = false;
};
struct SetEventEnabled {
    std::string name;
    bool enabled = true;
};
struct InstallExtension {
    std::string name;
};
struct ReloadDictionary {
    std::string name;
};
using ObjectOperation = std::variant<Drop, ResetSequence, RefreshMaterializedView, SetEventEnabled,
                                     InstallExtension, ReloadDictionary>;

// The statement for the dialect code (0 MySQL family, 1 PostgreSQL family, 2 SQLite, 3 DuckDB,
// 4 ClickHouse, 5 SQL Server), or the refusal text "<Engine> does not support <what>".
std::expected<std::string, std::string> operation_statement(const ObjectOperation& operation,
                                                            std::uint8_t dialect,
                                                            const std::string& schema);
std::string notify_done(const ObjectOperation& operation);
std::string object_kind_label(db::driver::SchemaObjectKind kind);
std::string routine_kind_label(db::driver::RoutineKind kind);
// Takes a dropped routine out of a cached list (the same name, kind and identity arguments).
void forget_routine(std::vector<db::driver::RoutineInfo>& routines,
                    const db::driver::RoutineInfo& routine);

}  // namespace velmo::ui::sidebar::object_ops
