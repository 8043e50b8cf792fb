#pragma once

// The staged changes of the structure editor for one existing table, in the order every engine's
// statement generator reads them, and what a generator answers.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// Where a column goes; engines without column order ignore it.
struct ColumnPosition {
    enum class Kind : std::uint8_t { Unchanged, First, After };
    Kind kind = Kind::Unchanged;
    std::string after;  // the column it follows, for After

    friend bool operator==(const ColumnPosition&, const ColumnPosition&) = default;
};

struct AddColumn {
    driver::ColumnDef column;
    ColumnPosition position = {};
    friend bool operator==(const AddColumn&, const AddColumn&) = default;
};
struct ModifyColumn {
    std::string old_name;  // the column's name in the loaded table
    driver::ColumnDef column;
    ColumnPosition position = {};
    friend bool operator==(const ModifyColumn&, const ModifyColumn&) = default;
};
struct DropColumn {
    std::string name;
    friend bool operator==(const DropColumn&, const DropColumn&) = default;
};
struct AddIndex {
    driver::IndexDef index;
    std::string replaces{};  // the loaded index an edit of it stands in for; empty for a new one
    friend bool operator==(const AddIndex&, const AddIndex&) = default;
};
struct DropIndex {
    std::string name;
    friend bool operator==(const DropIndex&, const DropIndex&) = default;
};
struct AddForeignKey {
    driver::ForeignKeyDef key;
    friend bool operator==(const AddForeignKey&, const AddForeignKey&) = default;
};
struct DropForeignKey {
    std::string name;
    friend bool operator==(const DropForeignKey&, const DropForeignKey&) = default;
};
struct SetTableOptions {
    driver::TableOptions options;
    friend bool operator==(const SetTableOptions&, const SetTableOptions&) = default;
};

// Alternatives in the order of their kind codes 0 to 7.
using StructureChange = std::variant<AddColumn, ModifyColumn, DropColumn, AddIndex, DropIndex,
                                     AddForeignKey, DropForeignKey, SetTableOptions>;

// The order the generators handle kinds in: drops first, so a replaced index or key is gone
// before its new version is added.
constexpr int change_rank(const StructureChange& change) {
    constexpr int kRanks[] = {4, 3, 2, 5, 1, 6, 0, 7};
    return kRanks[change.index()];
}

struct StructurePlan {
    std::vector<driver::SqlWithParams> statements;
    std::vector<driver::SqlWithParams> after;  // run after the commit
};

}  // namespace velmo::db::sql
