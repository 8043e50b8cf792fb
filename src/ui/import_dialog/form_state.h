#pragma once

// The import form's decisions without a window: the file's line under its path, why the
// existing-rows choices are off, the note and button of the footer, what each mapping row and
// each new column's controls show, the progress line and the finished page's figures.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/table_catalog.h"
#include "storage/connection_enums.h"
#include "transfer/csv_import/decode.h"
#include "ui/import_dialog/import_rules.h"

namespace velmo::ui::import_dialog {

inline constexpr std::size_t kPreviewRows = 100;

// The dialog's page: the form, the run's progress, or the finished summary.
enum class ImportPage : std::uint8_t { Form, Progress, Done };
ImportPage import_page(bool running, bool finished);

// The row count of a read file shorter than the preview; none for a longer one or none read.
std::optional<std::size_t> short_rows(const transfer::csv_import::CsvPreview* preview);

// Line breaks shown as one "⏎" each.
std::string one_line(std::string_view text);
// A field of the file as the preview and the mapping show it: `one_line` of its first
// kShownFieldChars characters, "..." after them when it is longer. Qt's text layout of a field of
// a few GB ends the program.
inline constexpr std::size_t kShownFieldChars = 1000;
std::string shown_field(std::string_view text);
// "a, b, c".
std::string joined(const std::vector<std::string>& names);

// `short_rows`: the row count of a file shorter than the preview. "12 rows · 1.2 KB · UTF-8".
std::string file_meta_text(std::optional<std::size_t> short_rows,
                           std::optional<std::uint64_t> file_size, const std::string& encoding);
// "Import", or "Import 12 rows" for a file shorter than the preview.
std::string import_button_label(std::optional<std::size_t> short_rows);

// Why existing rows cannot be handled (the reason of every choice but Fail): "" while the
// table's columns are not read; none when they can be.
std::optional<std::string> conflict_note(storage::DbKind kind, bool columns_loaded, bool has_key);
// The disabled reason of one choice: "" for all of them while `locked`.
std::optional<std::string> policy_reason(ConflictPolicy policy, bool locked,
                                         const std::optional<std::string>& note);
// All of them are off while the import runs or after the table's columns failed to read.
bool policies_locked(bool running, bool structure_failed);
// The line under the existing-rows choice: why the choices are off, else what the chosen one does.
std::string conflict_line(storage::DbKind kind, ConflictPolicy policy,
                          const std::optional<std::string>& note);
// The text under "Clear the table first".
std::string clear_note(bool undoable, OnErrorChoice on_error);

// What the footer says beside its buttons, the first that applies.
struct FooterInputs {
    std::optional<std::string> error;
    bool new_table = false;
    bool new_table_failed = false;
    std::string new_table_failure;
    bool preview_failed = false;
    std::optional<std::string> new_table_problem;
    std::vector<std::string> unmapped_keys;
    std::vector<std::string> required_unmapped;
    bool transactional = true;
    bool engine_transactional = true;
    OnErrorChoice on_error = OnErrorChoice::Stop;
};
struct FooterNote {
    enum class Kind : std::uint8_t { Error, Warning, Info } kind = Kind::Info;
    std::string text;
};
FooterNote footer_note(const FooterInputs& inputs);

// "3 / 5 mapped".
std::string mapped_count_text(std::size_t columns, const ColumnMapping& mapping);
// One row of the mapping list.
struct MappingRow {
    std::string source;    // the CSV column's name, "Column 3" past the header, or "Do not import"
    std::string example;   // the first row's value, on one line
    bool missing = false;  // a required column no CSV column feeds
};
MappingRow mapping_row(const db::driver::ColumnDescription& column,
                       std::optional<std::size_t> entry, const std::vector<std::string>& names,
                       const std::vector<std::string>* first_row);

// What the column definitions card shows in place of its rows: "Reading…" while the columns are
// worked out; after a failure its message, or (the file unread) a pointer to the preview's.
struct ColumnsMessage {
    enum class Kind : std::uint8_t { Reading, SeePreview, Error } kind = Kind::Reading;
    std::string text;
};
std::optional<ColumnsMessage> columns_message(bool preparing, bool failed, bool preview_failed,
                                              const std::string& failure);

// A new table is locked once it was created under the name the form shows: its columns stay as
// they were created.
bool new_table_locked(const std::optional<std::string>& created, const std::string& shown_name);
// A new table's column row: `locked` as `new_table_locked` says.
struct NewColumnControls {
    bool include_enabled = false;
    bool inputs_enabled = false;  // name, type and its presets
    bool nullable_checked = false;
    bool nullable_enabled = false;
    bool primary_enabled = false;
};
NewColumnControls new_column_controls(bool include, bool nullable, bool primary_key, bool locked,
                                      bool running);

struct ProgressLine {
    std::string status;
    std::optional<float> fraction;  // none while cancelling or without a size; never full
};
ProgressLine progress_line(bool cancelling, bool undoable, bool skip, std::uint64_t rows,
                           std::uint64_t bytes_read, std::uint64_t file_size);

// The finished page's figures, label and value.
std::vector<std::pair<std::string, std::string>> done_figures(ConflictPolicy policy,
                                                              std::uint64_t rows,
                                                              std::uint64_t skipped,
                                                              std::chrono::nanoseconds elapsed,
                                                              const std::string& table);

}  // namespace velmo::ui::import_dialog
