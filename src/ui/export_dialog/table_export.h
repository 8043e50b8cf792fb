#pragma once

// The export of a whole table: the driver streams its rows in batches of 1000 into the export
// writer and the temporary file, so the table is never held in memory whole.

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "transfer/export_file.h"
#include "ui/export_dialog/export_source.h"

namespace velmo::ui::export_dialog {

// Blocking; for a background job. For SQL the table is described first: its generated columns stay
// out of the INSERTs and, when `create_table` is asked for, its definition goes first. `progress`
// counts rows written, `cancel` stops at the next batch.
transfer::ExportOutcome write_table_export(const TableSource& source,
                                           const transfer::ExportFormat& format, bool create_table,
                                           const std::filesystem::path& target,
                                           std::atomic<std::uint64_t>& progress,
                                           const std::atomic<bool>& cancel);

}  // namespace velmo::ui::export_dialog
