#pragma once

// Catalogue records of schemas, routines, other schema objects and extensions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmo::db::driver {

// The detailed form of a schema (or database) name.
struct SchemaEntry {
    SchemaEntry() = default;
    SchemaEntry(std::string name, std::optional<std::string> owner, bool is_system)
        : name(std::move(name)), owner(std::move(owner)), is_system(is_system) {}

    std::string name;
    std::optional<std::string> owner;
    bool is_system = false;  // a system or extension schema
    // Filled by engines whose listing counts them (SQL Server).
    std::optional<std::uint64_t> object_count;
    bool is_default = false;  // the session's default schema, where the engine says so

    friend bool operator==(const SchemaEntry&, const SchemaEntry&) = default;
};

enum class RoutineKind : std::uint8_t { Function = 0, Procedure = 1 };

struct RoutineInfo {
    std::string name;
    // On PostgreSQL the identity argument list as pg_get_function_identity_arguments gives it.
    std::optional<std::string> arguments;
    RoutineKind kind = RoutineKind::Function;

    friend bool operator==(const RoutineInfo&, const RoutineInfo&) = default;
};

enum class SchemaObjectKind : std::uint8_t {
    Sequence = 0,
    Type = 1,
    Extension = 2,
    Event = 3,
    MaterializedView = 4,
    Dictionary = 5,
};

struct SchemaObject {
    std::string name;
    // PostgreSQL types: "enum", "domain", "composite" or "range"; extensions: the installed
    // version.
    std::optional<std::string> detail;
    SchemaObjectKind kind = SchemaObjectKind::Sequence;

    friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// An extension the server can install.
struct ExtensionEntry {
    std::string name;
    std::optional<std::string> default_version;
    std::optional<std::string> comment;

    friend bool operator==(const ExtensionEntry&, const ExtensionEntry&) = default;
};

}  // namespace velmo::db::driver
