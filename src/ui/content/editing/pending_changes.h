#pragma once

// The operations on a grid's staged changes. The record itself is the grid's `PendingEdits` (the
// grid state owns it, the painter reads it); loaded rows are named by their row in the result, so
// a local sort never moves a staged value to another row.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/row_edit.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::editing {

using db::driver::CellValue;
using db::driver::ResultSet;
using db::driver::RowEdit;
using grid::PendingEdits;

// Stages a new value for a loaded cell; staging the original value again drops the entry.
// Returns whether the record changed.
bool stage_cell(PendingEdits& pending, std::size_t row, std::size_t column, CellValue value,
                const CellValue& original);

// Marks loaded row `row` deleted (dropping its staged cells) or, for row >= loaded, removes that
// inserted row. Rows beyond both are ignored.
void delete_row(PendingEdits& pending, std::size_t row, std::size_t loaded);
// Deletes several rows at once, highest first, so inserted rows keep their places meanwhile.
void delete_rows(PendingEdits& pending, std::vector<std::size_t> rows, std::size_t loaded);
void restore_row(PendingEdits& pending, std::size_t row);

// Appends a row whose cells are all left to the server's defaults.
void add_row(PendingEdits& pending, std::size_t column_count);

std::size_t change_count(const PendingEdits& pending);

// The loaded rows with the staged cells written in and the deleted rows taken out (after a commit).
ResultSet apply_to_rows(const PendingEdits& pending, const ResultSet& rows);

// The row edits of a commit: deletions, updates, then inserts. Nothing when a key column is missing
// from the columns or a staged row or column lies outside the loaded ones. A column named "" has
// no table column behind it: its cells are left out of inserts and refuse updates. An inserted row
// names only the cells the user set, so serial, identity and defaulted columns keep their defaults.
// The key columns are found among `key_names` where given: the columns' names with the key a
// column shows without editing it named too (a collection's "_id" in a query result).
std::optional<std::vector<RowEdit>> build_row_edits(const PendingEdits& pending,
                                                    std::span<const std::string> columns,
                                                    const ResultSet& rows,
                                                    std::span<const std::string> key_columns,
                                                    std::span<const std::string> key_names = {});

}  // namespace velmo::ui::content::editing
