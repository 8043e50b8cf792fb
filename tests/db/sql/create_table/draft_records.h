/*
 * Gives the builder tests compact ways to fill in column, index and foreign key records, plus a
 * helper that pulls the SQL out of a list of statements for comparison.
 */
#pragma once

// Short constructors for the table-draft records the builder tests fill in.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/table_definition.h"

namespace velmo::db::sql::create_table_form::testing {

// Columns are nullable unless the caller says otherwise, and fields not set here keep the record's
// own defaults.
inline driver::ColumnDef column(std::string name, std::string type, bool nullable = true) {
    driver::ColumnDef def;
    def.name = std::move(name);
    def.data_type = std::move(type);
    def.nullable = nullable;
    return def;
}

inline driver::IndexColumnDef on(std::string name, bool descending = false) {
    // The positions are name, expression, prefix length and descending; a change to the record's
    // field order would break this initialiser.
    return {std::move(name), std::nullopt, std::nullopt, descending};
}

inline driver::IndexColumnDef on_expression(std::string expression, bool descending = false) {
    // The name stays unset, which is how a builder tells an expression part from a column part.
    return {std::nullopt, std::move(expression), std::nullopt, descending};
}

inline driver::IndexDef index(driver::IndexKind kind, std::string name,
                              std::vector<driver::IndexColumnDef> parts, std::string comment = {}) {
    driver::IndexDef def;
    def.kind = kind;
    def.name = std::move(name);
    def.columns = std::move(parts);
    def.comment = std::move(comment);
    return def;
}

// Schema comes before table, and both are strings, so swapped arguments still compile. Both rules
// default to NO ACTION; a test of a missing rule must pass an empty string explicitly.
inline driver::ForeignKeyDef foreign_key(std::string name, std::vector<std::string> columns,
                                         std::string schema, std::string table,
                                         std::vector<std::string> referenced,
                                         std::string on_delete = "NO ACTION",
                                         std::string on_update = "NO ACTION") {
    driver::ForeignKeyDef key;
    key.name = std::move(name);
    key.columns = std::move(columns);
    key.referenced_schema = std::move(schema);
    key.referenced_table = std::move(table);
    key.referenced_columns = std::move(referenced);
    key.on_delete = std::move(on_delete);
    key.on_update = std::move(on_update);
    return key;
}

// The texts of the statements, in order.
template <typename Statements>
std::vector<std::string> texts(const Statements& statements) {
    // Works for any range whose elements have a sql member.
    std::vector<std::string> out;
    for (const auto& statement : statements) out.push_back(statement.sql);
    return out;
}

}  // namespace velmo::db::sql::create_table_form::testing
