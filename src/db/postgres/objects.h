#pragma once

// Definitions of PostgreSQL schema objects other than tables, views and routines: the one-object
// "View Definition" text, and the builders of type and sequence definitions that the schema script
// shares. Names in the texts are unqualified: they run with the object's schema on the search path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/schema_objects.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::dump {

// One object's drop statement and the statements that create it, without closing semicolons.
struct ObjectDefinition {
    std::string name;  // as stored, unquoted
    std::string drop_statement;
    std::vector<std::string> create_statements;

    friend bool operator==(const ObjectDefinition&, const ObjectDefinition&) = default;
};

struct SequenceDefinition {
    std::string name;
    std::string drop_statement;
    std::vector<std::string> create_statements;
    // Restores the current value; absent when it cannot be read or was never advanced.
    std::optional<std::string> set_value;

    friend bool operator==(const SequenceDefinition&, const SequenceDefinition&) = default;
};

// Enum, domain and stand-alone composite types of the schema (or the one named), by type oid;
// types created by an extension are left out.
Result<std::vector<ObjectDefinition>> type_definitions(pg_conn* transaction,
                                                       std::uint32_t schema_oid,
                                                       const std::optional<std::string>& name);

// Without a name the stand-alone sequences (not owned by a column or an extension); with a name
// the sequence of that name whatever owns it. By sequence oid.
Result<std::vector<SequenceDefinition>> sequence_definitions(
    pg_conn* transaction, std::uint32_t schema_oid, const std::optional<std::string>& name);

}  // namespace velmo::db::postgres::dump

namespace velmo::db::postgres::catalog {

// The object's statements, each followed by ";\n". Runs its own read-only transaction.
Result<std::string> object_definition(pg_conn* connection, const std::string& schema,
                                      const driver::SchemaObject& object);

}  // namespace velmo::db::postgres::catalog
