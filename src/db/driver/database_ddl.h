#pragma once

// The whole definition of one schema, as the backup writer reads it: every list in the order the
// script must hold it. An engine fills the lists it has and leaves the others empty. Statement
// texts carry no terminator; the writer adds the dialect's own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::db::driver {

struct DdlObject {
    std::string name;  // plain, unquoted
    std::string drop_statement;
    std::vector<std::string> statements;  // the creating statements, in order
    // Settings its creating statements need on, run before anything is dropped: where they
    // cannot run, nothing is lost.
    std::vector<std::string> settings = {};

    friend bool operator==(const DdlObject&, const DdlObject&) = default;
};

struct ForeignKeyDdl {
    std::string referenced_schema;   // plain
    std::string referenced_table;    // plain
    std::string statement;           // adds the key to its table
    std::vector<std::string> after;  // run once the key is there: its comment

    friend bool operator==(const ForeignKeyDdl&, const ForeignKeyDdl&) = default;
};

// Why a backup writes a table's definition without its rows.
enum class RowsReason : std::uint8_t {
    OtherTables,  // its rows are those of the tables it reads or writes into
    Outside,      // its rows live in a system outside the database
    None,         // it keeps no rows
    Unreadable,   // the server cannot read its rows back
    Unknown,      // its engine is not known to keep rows of its own
    Waiting,      // the rows waiting in it to be written into a table were not flushed
};

struct RowsLeftOut {
    RowsReason reason = RowsReason::Unknown;
    std::string engine;  // as the server names it

    friend bool operator==(const RowsLeftOut&, const RowsLeftOut&) = default;
};

struct TableDdl {
    DdlObject object;  // the table's script without its foreign keys and triggers
    std::vector<ForeignKeyDdl> foreign_keys;
    std::vector<std::string> foreign_key_drops;  // run before the schema's tables are dropped
    std::vector<std::string> triggers;           // after the rows; each followed by its COMMENT ON
    std::vector<std::string> non_insertable_columns;  // an INSERT of backed-up rows leaves them out
    std::vector<std::string> serial_values;           // run after the table's rows
    std::optional<RowsLeftOut> rows_left_out;         // set when its rows are not written
    bool own_rows_only = false;  // read without the rows of tables inheriting it
    // Run before any table's rows are read, so rows it holds back reach the table keeping them;
    // when it fails its rows_left_out becomes Waiting.
    std::string flush_before_rows;

    friend bool operator==(const TableDdl&, const TableDdl&) = default;
};

// A view of the schema reading a view of another schema; names plain.
struct ViewDependency {
    std::string view;
    std::string referenced_schema;
    std::string referenced_view;

    friend bool operator==(const ViewDependency&, const ViewDependency&) = default;
};

// A view keeping rows of its own (a materialized view with its own table): its rows are written
// through it right after it is created, before anything that reads it exists.
struct ViewRows {
    std::string view;
    std::vector<std::string> non_insertable_columns;

    friend bool operator==(const ViewRows&, const ViewRows&) = default;
};

struct DatabaseDdl {
    std::vector<std::string> schema_statements;  // run before everything else
    std::vector<std::string> notes;              // what the definition leaves out
    std::vector<DdlObject> types;
    std::vector<DdlObject> routines;
    std::vector<DdlObject> sequences;
    std::vector<TableDdl> tables;
    std::vector<DdlObject> dictionaries;
    std::vector<DdlObject> views;              // each after the views it reads
    std::vector<std::string> sequence_values;  // restore sequence counters
    std::vector<ViewDependency> external_view_dependencies;
    std::vector<ViewRows> view_rows;

    friend bool operator==(const DatabaseDdl&, const DatabaseDdl&) = default;
};

}  // namespace velmo::db::driver
