#pragma once

// Engine-neutral table records: what the structure editor keeps in its draft, what the
// create-table form builds and what every CREATE TABLE builder reads. Plain values, copied
// deeply and compared field by field (an absent optional differs from a present empty text).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::db::driver {

// The default of a column. For None and Null the text is unused and ignored by equality.
struct DefaultValue {
    enum class Kind : std::uint8_t { None = 0, Null = 1, Literal = 2, Expression = 3 };

    Kind kind = Kind::None;
    // Literal: the value itself, unquoted. Expression: kept verbatim.
    std::string text;

    static DefaultValue none() { return {}; }
    static DefaultValue null() { return {Kind::Null, {}}; }
    static DefaultValue literal(std::string value) { return {Kind::Literal, std::move(value)}; }
    static DefaultValue expression(std::string expr) { return {Kind::Expression, std::move(expr)}; }

    friend bool operator==(const DefaultValue& a, const DefaultValue& b) {
        if (a.kind != b.kind) return false;
        return (a.kind != Kind::Literal && a.kind != Kind::Expression) || a.text == b.text;
    }
};

struct ColumnDef {
    std::string name;
    std::string data_type;
    bool nullable = true;
    DefaultValue default_value;  // "default" is a C++ keyword
    std::optional<std::string> on_update;
    bool auto_increment = false;
    bool invisible = false;
    std::optional<std::string> charset;
    std::optional<std::string> collation;
    std::string comment;  // empty means no comment
    std::optional<std::string> check;

    friend bool operator==(const ColumnDef&, const ColumnDef&) = default;
};

enum class IndexKind : std::uint8_t {
    Primary = 0,
    Unique = 1,
    Index = 2,
    Fulltext = 3,
    Spatial = 4
};

// Kinds below Index enforce uniqueness.
constexpr bool index_kind_is_unique(IndexKind kind) {
    return static_cast<std::uint8_t>(kind) < static_cast<std::uint8_t>(IndexKind::Index);
}

// An index read from the catalogue: spatial or full-text by its type text, else unique or plain by
// its unique flag, primary key when it is the table's primary key.
IndexKind index_kind_from_catalog(bool is_primary, bool is_unique, const std::string& type_text);

struct IndexColumnDef {
    std::optional<std::string> column;      // absent for an expression entry
    std::optional<std::string> expression;  // without its outer parentheses
    std::optional<std::uint32_t> prefix_length;
    bool descending = false;

    friend bool operator==(const IndexColumnDef&, const IndexColumnDef&) = default;
};

struct IndexDef {
    std::string name;
    IndexKind kind = IndexKind::Index;
    std::vector<IndexColumnDef> columns;
    std::string comment;  // empty means none

    friend bool operator==(const IndexDef&, const IndexDef&) = default;
};

struct ForeignKeyDef {
    std::string name;  // empty for an unnamed key
    std::vector<std::string> columns;
    std::string referenced_schema;  // may be empty
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::string on_update;
    std::string on_delete;

    friend bool operator==(const ForeignKeyDef&, const ForeignKeyDef&) = default;
};

// Every field optional; absent means "not set".
struct TableOptions {
    std::optional<std::string> engine;
    std::optional<std::string> charset;
    std::optional<std::string> collation;
    std::optional<std::uint64_t> auto_increment;
    std::optional<std::string> comment;
    // ClickHouse clauses.
    std::optional<std::string> order_by;
    std::optional<std::string> partition_by;
    std::optional<std::string> primary_key;
    std::optional<std::string> sample_by;
    std::optional<std::string> ttl;
    std::optional<std::string> settings;

    friend bool operator==(const TableOptions&, const TableOptions&) = default;

    bool empty() const { return *this == TableOptions{}; }
};

// A whole new table, as the create-table form builds it and every CREATE TABLE builder reads it.
struct TableDefinition {
    std::string schema;  // may be empty
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
    std::vector<ForeignKeyDef> foreign_keys;
    TableOptions options;

    friend bool operator==(const TableDefinition&, const TableDefinition&) = default;
};

// One column name change of a structure change, in the order the changes were made.
struct ColumnRename {
    std::string old_name;
    std::string new_name;

    friend bool operator==(const ColumnRename&, const ColumnRename&) = default;
};

}  // namespace velmo::db::driver
