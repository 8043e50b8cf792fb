#pragma once

// What a backup needs to recreate one ClickHouse database: per table, dictionary and view a DROP
// and the server's own CREATE with the database taken off the object's name (so the script
// restores into another database), the computed columns a data section must leave out, and the
// notes on what such a backup does not hold. Views come in the order they can be created.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/database_ddl.h"
#include "db/sql/definition_qualifiers.h"

namespace velmo::db::clickhouse {

struct DefinitionEntry {
    std::string name;
    std::string drop_statement;
    std::string create_statement;
    std::vector<std::string> computed_columns;         // tables, and views that hold rows
    std::optional<driver::RowsLeftOut> rows_left_out;  // tables whose rows are not written
    bool holds_rows = false;        // a materialized view with a table of its own
    std::string flush_statement{};  // a Buffer's, run before any table's rows are read
    // A SET the server needs on to create it (an old one's for LowCardinality columns), run
    // before any DROP: a server that refuses the SET loses nothing.
    std::string setting_statement{};

    friend bool operator==(const DefinitionEntry&, const DefinitionEntry&) = default;
};

struct DatabaseDefinition {
    std::vector<std::string> notes;
    std::vector<DefinitionEntry> tables;        // name order
    std::vector<DefinitionEntry> dictionaries;  // name order
    std::vector<DefinitionEntry> views;         // creation order

    friend bool operator==(const DatabaseDefinition&, const DatabaseDefinition&) = default;
};

// Where a table's rows live, told by its engine as system.tables names it, its engine_full, and
// has_own_data where the server has that column: nothing when the table keeps them itself (the
// MergeTree and Log families, Memory, Join, EmbeddedRocksDB, File in the table's own folder), else
// why a backup writes no rows for it. Rows written for a Buffer, Merge or Distributed table come
// back twice or fail; those of a table over outside data would be written into that system.
std::optional<driver::RowsLeftOut> rows_left_out(std::string_view engine,
                                                 std::string_view engine_full,
                                                 std::optional<bool> has_own_data);

// A row of backup_tables_statement's answer.
struct ListedTable {
    std::string name;
    std::string engine;
    std::string engine_full;
    std::optional<bool> own_data;
    std::string target;  // the target_table column, when the server has it
};

// Whether flushing a Buffer moves its rows into a table of `database` keeping them, among the
// `listed` tables: else the server drops them or they wait again further on.
bool buffer_flushes_into_this_backup(std::string_view engine_full, std::string_view database,
                                     const std::vector<ListedTable>& listed);

// Whether a materialized view holds rows of its own: it has a table of its own keeping them. The
// server names that table as the view's target (`target_known`: it has the column), or before
// that gives its engine as the view's engine_full, which a view writing TO another table leaves
// empty; where it says neither, the inner table's name or the view's own CREATE tells.
bool view_holds_rows(const ListedTable& view, const std::vector<ListedTable>& listed,
                     bool target_known, std::string_view create);

// A refreshable materialized view's CREATE with EMPTY: created without it, the view refreshes at
// once and its restored rows (or, with APPEND, its target's) come back twice. Other CREATEs as
// given; nothing for a refreshable one whose query does not start where the server puts it.
std::optional<std::string> created_empty(std::string create);

// The three notes every ClickHouse database backup carries.
std::vector<std::string> backup_notes();

using sql::without_own_database;

// True when the text reads the relation after FROM or JOIN, by its bare name or qualified with
// `database`, quoted or not.
bool reads_relation(std::string_view text, std::string_view database, std::string_view name);

// The views in an order that creates each after the views of `database` it reads; ties keep the
// given order (plain views, then materialized ones, each by name).
std::vector<DefinitionEntry> views_in_creation_order(std::vector<DefinitionEntry> views,
                                                     std::string_view database);

// The definition in the driver interface's record; computed columns are the ones an INSERT of
// backed-up rows leaves out.
driver::DatabaseDdl to_database_ddl(DatabaseDefinition definition);

// The definition as one script: the notes as comments, then per object its DROP and CREATE, each
// ended by ";" and a line feed.
std::string definition_script(const DatabaseDefinition& definition);

}  // namespace velmo::db::clickhouse
