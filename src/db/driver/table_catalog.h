#pragma once

// Engine-neutral descriptions of tables: sizes, columns, indexes, keys, triggers and the relation
// list that the ER diagram and the join paths read. Engines fill what they have; the rest stays
// empty or absent.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/table_definition.h"

namespace velmo::db::driver {

// Sizes in bytes; absent where the engine cannot tell.
struct TableInfo {
    std::optional<std::string> comment;
    std::optional<std::uint64_t> table_size;
    std::optional<std::uint64_t> index_size;
    std::optional<std::uint64_t> total_size;
    std::optional<std::uint64_t> row_estimate;

    friend bool operator==(const TableInfo&, const TableInfo&) = default;
};

struct TableSizeRow {
    std::string table;
    std::optional<std::uint64_t> table_size;
    std::optional<std::uint64_t> index_size;
    std::optional<std::uint64_t> total_size;
    std::optional<std::uint64_t> row_estimate;

    friend bool operator==(const TableSizeRow&, const TableSizeRow&) = default;
};

// The foreign key a single column takes part in.
struct ColumnReference {
    std::string constraint;
    std::string referenced_schema;
    std::string referenced_table;
    std::string referenced_column;

    friend bool operator==(const ColumnReference&, const ColumnReference&) = default;
};

struct ColumnDescription {
    std::string name;
    std::string data_type;    // as the grid shows it
    std::string column_type;  // as a definition writes it (varchar(50), decimal(10,2))
    bool nullable = true;
    std::optional<std::string> default_value;
    // The default is a constant the driver took out of its quotes: `default_value` is the value,
    // not SQL (so a text NULL is not the NULL default).
    bool default_literal = false;
    std::string extra;    // "auto_increment", "IDENTITY", "VIRTUAL GENERATED" ...
    std::string comment;  // empty when none
    std::optional<std::string> collation;
    std::optional<ColumnReference> foreign_key;
    std::optional<std::vector<std::string>> enum_values;  // ENUM members
    std::optional<std::string> charset;
    std::optional<std::string> check;  // a column-level CHECK clause where the engine has them

    friend bool operator==(const ColumnDescription&, const ColumnDescription&) = default;
};

// The columns of a table with what row edits need to know about them.
struct TableColumns {
    std::vector<ColumnDescription> columns;      // column order
    std::vector<std::string> primary_key;        // key order; empty without one
    std::vector<std::string> read_only_columns;  // generated, identity or computed columns
    // The columns whose every value the server fills itself and refuses to be given (generated,
    // computed, a row version): a copied or duplicated row leaves them out.
    std::vector<std::string> generated_columns;
    // The unique key that pins rows when there is no primary key.
    std::optional<std::vector<std::string>> row_key;
    std::optional<std::string> engine;  // the storage engine, where the engine has several

    friend bool operator==(const TableColumns&, const TableColumns&) = default;
};

struct IndexColumnInfo {
    std::optional<std::string> column;
    std::optional<std::string> expression;
    std::optional<std::uint32_t> prefix_length;
    std::optional<bool> descending;  // absent where the engine does not report it

    friend bool operator==(const IndexColumnInfo&, const IndexColumnInfo&) = default;
};

struct IndexInfo {
    std::string name;
    std::string method;  // in capitals: BTREE, HASH, GIN, FULLTEXT ...
    std::vector<IndexColumnInfo> columns;
    std::string comment;
    bool primary = false;
    bool unique = false;
    // What the server's definition holds beyond the fields above, empty when nothing: for
    // PostgreSQL the definition from its method on ("USING btree (a) WHERE ..."), for the MySQL
    // family IGNORED or INVISIBLE.
    std::string fuller_definition{};
    // SQLite: the index's CREATE INDEX text as the file keeps it, which a table rebuild runs
    // again; empty for the other engines and for a constraint's own index.
    std::string stored_sql{};

    friend bool operator==(const IndexInfo&, const IndexInfo&) = default;
};

struct ForeignKeyInfo {
    std::string name;
    std::vector<std::string> columns;  // key order
    std::string referenced_schema;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;  // key order
    std::string on_update;  // "CASCADE", "SET NULL", "RESTRICT", "SET DEFAULT" or "NO ACTION"
    std::string on_delete;
    // The server's definition when it holds more than the fields above (DEFERRABLE, MATCH
    // FULL, NOT VALID); empty when they hold all of it.
    std::string fuller_definition{};

    friend bool operator==(const ForeignKeyInfo&, const ForeignKeyInfo&) = default;
};

struct CheckInfo {
    std::string name;
    std::string expression;

    friend bool operator==(const CheckInfo&, const CheckInfo&) = default;
};

struct TriggerInfo {
    std::string name;
    std::string timing;  // BEFORE, AFTER, INSTEAD OF
    std::string events;  // INSERT, UPDATE ...
    std::string definition;

    friend bool operator==(const TriggerInfo&, const TriggerInfo&) = default;
};

struct TableDescription {
    std::optional<std::string> comment;
    TableColumns columns;
    std::vector<IndexInfo> indexes;
    std::vector<ForeignKeyInfo> foreign_keys;
    std::vector<CheckInfo> checks;
    std::vector<TriggerInfo> triggers;
    std::string ddl;       // the table's or view's definition
    TableOptions options;  // all absent where the engine keeps no table options

    friend bool operator==(const TableDescription&, const TableDescription&) = default;
};

struct RelationColumn {
    std::string name;
    std::string data_type;
    bool nullable = true;
    bool indexed = false;  // part of an index (the primary key included)
    bool is_primary_key = false;

    friend bool operator==(const RelationColumn&, const RelationColumn&) = default;
};

struct Relation {
    std::string name;
    bool is_view = false;  // materialised views count as views
    std::vector<RelationColumn> columns;

    friend bool operator==(const Relation&, const Relation&) = default;
};

// Every table and view of one schema with their foreign keys; partitions are left out.
struct RelationList {
    std::vector<Relation> relations;
    // The table holding each key, with the key.
    std::vector<std::pair<std::string, ForeignKeyInfo>> foreign_keys;

    friend bool operator==(const RelationList&, const RelationList&) = default;
};

}  // namespace velmo::db::driver
