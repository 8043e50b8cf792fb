#pragma once

// The CSV import dialog: one file into one table of an SQL connection, an existing one (its
// columns mapped onto the file's) or a new one (its columns defined from the file's). The form
// reads a preview and the table's structure in the background; the import runs in the background
// with progress, Stop, a finished page and a toast.

#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/import_request.h"
#include "db/driver/table_catalog.h"
#include "storage/connection_enums.h"
#include "storage/driver_opening.h"
#include "transfer/csv_import/decode.h"
#include "transfer/csv_import/infer.h"
#include "transfer/csv_import/rows.h"
#include "ui/import_dialog/form_state.h"
#include "ui/import_dialog/import_rules.h"
#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/task_dialog/task_dialog.h"

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class BodyScroll;
}  // namespace velmo::ui::kit

namespace velmo::ui::import_dialog {

struct CsvImportTarget {
    std::string connection_name;
    std::string schema;
    std::string table;  // empty for a new table
    storage::DriverOpener opener;
    bool new_table = false;
    bool confirm_writes = false;  // ask before writing
    storage::DbKind kind = storage::DbKind::Sqlite;
    std::string database;  // named on the connection line and titling the success toast
};

// Called with the name of the table an import wrote into.
using CsvImportDone = std::function<void(const std::string& table)>;

// One column definition of a new table; its inputs belong to the dialog.
struct NewTableColumn {
    QPointer<QLineEdit> name_input;
    QPointer<QLineEdit> type_input;
    std::size_t source_column = 0;
    bool include = true;
    bool nullable = true;
    bool primary_key = false;
};

struct NewTableState {
    std::vector<NewTableColumn> columns;
    std::optional<std::string> created_table;
    // Preparing (nothing), ready, or failed with a message.
    enum class Status : std::uint8_t { Preparing, Ready, Failed } status = Status::Preparing;
    std::string failure;
    QPointer<QLineEdit> table_name_input;
    std::uint64_t generation = 0;
    std::uint8_t dialect = 255;
    db::driver::DriverCapabilities capabilities;
};

// The outcome of a run that ended without error (also one stopped while skipping failing rows).
struct ImportOutcome {
    std::vector<task_dialog::TaskIssue> issues;
    std::uint64_t rows = 0;
    std::uint64_t skipped = 0;
    bool cancelled = false;
    std::string table;
    std::chrono::nanoseconds elapsed{};
    ConflictPolicy policy = ConflictPolicy::Fail;
};

struct ImportRunState {
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_read =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> rows_done =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    task_dialog::Flag cancel = task_dialog::new_flag();
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    std::uint64_t file_size = 0;
    bool skip = false;
    bool undoable = true;  // stop mode in one transaction on a table that keeps transactions
};

// What the background run hands back: the loop's summary, or an error text (empty: stopped while
// stopping at the first failing row), and whether it created the new table.
struct TaskResult {
    std::variant<db::driver::ImportSummary, std::string> value;
    bool table_created = false;
};

class ImportDialog : public kit::Dialog {
    Q_OBJECT

  public:
    ImportDialog(CsvImportTarget target, std::string path, CsvImportDone done, QWidget* window);
    ~ImportDialog() override;

    struct Loading {};
    struct Failed {
        std::string message;
    };
    using PreviewState = std::variant<Loading, Failed, transfer::csv_import::CsvPreview>;
    using StructureState =
        std::variant<Loading, Failed, std::vector<db::driver::ColumnDescription>>;

    const CsvImportTarget& target() const { return target_; }
    const transfer::csv_import::CsvParseOptions& options() const { return options_; }
    const PreviewState& preview() const { return preview_; }
    const StructureState& structure() const { return structure_; }
    const ColumnMapping& mapping() const { return mapping_; }
    NewTableState* new_table() { return new_table_ ? &*new_table_ : nullptr; }
    const std::optional<std::string>& error_text() const { return error_text_; }
    const std::optional<ImportOutcome>& outcome() const { return outcome_; }
    bool running() const { return run_.has_value(); }
    const std::optional<ImportRunState>& run_state() const { return run_; }
    bool transactional() const { return tx_supported_; }
    bool engine_transactional() const { return engine_tx_; }
    ConflictPolicy policy() const { return policy_; }
    OnErrorChoice on_error() const { return on_error_; }
    const std::vector<std::string>& key_columns() const { return key_columns_; }
    std::uint64_t preview_generation() const { return preview_generation_; }
    // The redraws of the whole form so far.
    std::uint64_t redraws() const { return redraws_; }

    // The columns an import would write: name, CSV column, value kind.
    struct MappedColumn {
        std::string name;
        std::size_t source = 0;
        transfer::csv_import::ValueKind kind = transfer::csv_import::ValueKind::Plain;
    };
    std::vector<MappedColumn> mapped_columns() const;
    std::vector<std::string> unmapped_key_columns() const;
    std::vector<std::string> required_unmapped() const;
    // The first problem of a new table's definition; an empty text while it is prepared.
    std::optional<std::string> new_table_problem_text() const;
    bool import_enabled() const;

    void set_format(const transfer::csv_import::CsvParseOptions& options);
    void on_encoding_changed(const QString& label);
    void set_file(const std::string& path);
    void set_mapping(std::size_t table_column, std::optional<std::size_t> csv_column);
    void set_policy(ConflictPolicy policy);
    void set_on_error(OnErrorChoice choice);
    void set_empty_first(bool on);
    void set_new_column_include(std::size_t row, bool on);
    void set_new_column_nullable(std::size_t row, bool on);
    void set_new_column_primary_key(std::size_t row, bool on);
    // The Import button: checks and confirmations, then start_import.
    void confirm_and_start();
    void start_import();
    // Stop while running; Cancel on the form closes the dialog.
    void cancel_run();

    void fit_to_screen(bool first_show) override;

  private:
    // A page taller than the screen has room for scrolls, the footer staying in view.
    void fit_page();
    void reload_preview();
    void load_table_structure();
    void start_preparation(bool reset_name);
    void apply_preparation(
        std::uint64_t generation, bool reset_name,
        std::variant<std::string,
                     std::tuple<transfer::csv_import::CsvInference, db::driver::DriverCapabilities,
                                bool, std::uint8_t, std::string>>
            result);
    void rebuild_mapping();
    void finish_run(TaskResult result, const std::string& table, bool undoable,
                    ConflictPolicy policy);
    void request_redraw();
    void redraw();
    void refresh_footer();
    QWidget* build_form(QWidget* parent);
    QWidget* build_format_group(QWidget* parent);
    QWidget* build_write_group(QWidget* parent);
    QWidget* build_mapping_card(QWidget* parent);
    QWidget* build_new_columns_card(NewTableState& state, QWidget* parent);
    QWidget* build_preview_card(QWidget* parent);
    QWidget* build_progress(const ImportRunState& run, QWidget* parent);
    QWidget* build_done(const ImportOutcome& outcome, QWidget* parent);
    QWidget* build_footer(QWidget* parent);
    bool undoable() const { return tx_supported_ && engine_tx_; }
    std::string table_name() const;

    CsvImportTarget target_;
    std::string path_;
    CsvImportDone done_;
    QPointer<QWidget> window_;
    std::optional<std::uint64_t> file_size_;
    transfer::csv_import::CsvParseOptions options_;
    PreviewState preview_ = Loading{};
    std::uint64_t preview_generation_ = 0;
    StructureState structure_ = Loading{};
    std::uint8_t target_dialect_ = 255;  // the existing table's engine
    std::vector<std::string> key_columns_;
    ColumnMapping mapping_;
    bool tx_supported_ = true;
    bool engine_tx_ = true;
    bool empty_first_ = false;
    OnErrorChoice on_error_ = OnErrorChoice::Stop;
    ConflictPolicy policy_ = ConflictPolicy::Fail;
    std::optional<NewTableState> new_table_;
    std::optional<std::string> error_text_;
    std::optional<ImportRunState> run_;
    std::optional<ImportOutcome> outcome_;
    std::uint64_t redraws_ = 0;
    bool redraw_pending_ = false;
    std::optional<ImportPage> shown_page_;

    QComboBox* encoding_ = nullptr;
    kit::BodyScroll* scroll_ = nullptr;  // holds the page
    QWidget* page_ = nullptr;
    QWidget* footer_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// Opens the import dialog of `path` over `window`, titled with the target's table (or as an
// import into a new table); it reaches the database only through the target's opener.
void open_for_table(CsvImportTarget target, const std::string& path, CsvImportDone done,
                    QWidget* window);

}  // namespace velmo::ui::import_dialog
