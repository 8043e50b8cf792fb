#pragma once

// The changes to schema objects (sequences, types, extensions, events, materialized views,
// dictionaries) that the tree offers: the statement each one previews per engine, what the user is
// asked before it runs, and the notice after it succeeded.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/schema_objects.h"
#include "storage/connection_enums.h"

namespace velmo::ui::object_ops {

struct DropObject {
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
using ObjectAction = std::variant<DropObject, ResetSequence, RefreshMaterializedView,
                                  SetEventEnabled, InstallExtension, ReloadDictionary>;

// The statement for the dialect code (0 MySQL family, 1 PostgreSQL family, 2 SQLite, 3 DuckDB,
// 4 ClickHouse, 5 SQL Server), or the refusal text "<Engine> does not support <what>".
std::expected<std::string, std::string> operation_statement(const ObjectAction& action,
                                                            std::uint8_t dialect,
                                                            const std::string& schema);

// Drops always ask; at "confirm" every action asks; otherwise the others run at once.
bool needs_confirmation(const ObjectAction& action, storage::WriteProtection protection);

// What the confirmation of an action shows.
struct ConfirmationTexts {
    std::string title;
    std::optional<std::string> warning;
    std::string confirm_label;
    bool danger = false;  // the danger button style, else the primary one
};
ConfirmationTexts confirmation_texts(const ObjectAction& action);

std::string notify_done(const ObjectAction& action);
std::string object_kind_label(db::driver::SchemaObjectKind kind);
std::string routine_kind_label(db::driver::RoutineKind kind);
// Takes a dropped routine out of a cached list (the same name, kind and identity arguments).
void forget_routine(std::vector<db::driver::RoutineInfo>& routines,
                    const db::driver::RoutineInfo& routine);

}  // namespace velmo::ui::object_ops
