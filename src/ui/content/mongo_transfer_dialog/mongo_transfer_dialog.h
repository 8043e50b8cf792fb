#pragma once

// The MongoDB transfer dialog: export of a collection to a JSON array, JSON Lines or CSV file,
// import of a file into a collection (an existing or a new one), backup of a database into one
// dump file and its restore. One job at a time runs on the background pool; the dialog redraws
// its progress ten times a second while it runs, and closing it does not stop the job.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "db/driver/import_request.h"
#include "storage/driver_opening.h"
#include "transfer/mongo/dump_header.h"
#include "ui/content/mongo_transfer_dialog/job_runs.h"
#include "ui/task_dialog/task_dialog.h"

class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::content::mongo_transfer_dialog {

struct MongoTransferTarget {
    std::string database;
    std::string connection_name;
    std::optional<std::string> collection;
    storage::MongoDriverOpener opener;
};

// A chosen backup file: its header as checked, and its size and modification time when known.
struct RestoreFile {
    std::optional<std::uint64_t> size;
    std::string path;
    transfer::mongo::DumpHeader header;
    std::optional<std::string> modified;  // local "YYYY-MM-DD HH:MM"
};

struct MongoTransferMode {
    struct Import {
        std::string collection;
        std::string path;
    };
    struct Export {
        std::string collection;
    };
    struct Backup {
        std::string database;
    };
    struct Restore {
        std::optional<RestoreFile> file;  // none until a file is chosen (the welcome window)
        std::string database;
    };
    std::variant<Import, Export, Backup, Restore> value;
};

// Called after the first transfer of the dialog that succeeded.
using TransferDone = std::function<void()>;
// Called when an import into a new collection ends: the collection and whether it succeeded (no
// after a failure or a cancel).
using NewCollectionDone = std::function<void(const std::string& collection, bool succeeded)>;

// The completion of a backup or restore shown in the welcome window's pane.
struct MongoTransferDone {
    std::optional<std::uint64_t> size;
    std::string finished_at;
    std::optional<std::string> path;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t documents = 0;
};

struct ImportReport {
    db::driver::ImportSummary summary;
    std::chrono::nanoseconds elapsed{0};
};

class MongoTransferDialog : public QWidget {
    Q_OBJECT

  public:
    // Answers the chosen path, or none when dismissed.
    using PathAnswer = std::function<void(std::optional<std::string> path)>;
    // Asks for a file to save (starting folder, proposed name) or to open; never blocks.
    using SavePrompt = std::function<void(QWidget* parent, const QString& folder,
                                          const QString& name, PathAnswer)>;
    using OpenPrompt = std::function<void(QWidget* parent, PathAnswer)>;

    MongoTransferDialog(MongoTransferTarget target, MongoTransferMode mode,
                        const QString& initial_filter, TransferDone on_done, QWidget* window,
                        QWidget* parent = nullptr);

    // The welcome window's pane: no header of its own, a completion page after a backup or restore.
    void set_hosted(bool hosted);
    // An import into a new collection: its name in an input the user can change.
    void set_new_collection(const QString& name, NewCollectionDone on_imported);

    const MongoTransferMode& mode() const { return mode_; }
    const MongoTransferTarget& target() const { return target_; }
    bool running() const { return task_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<MongoTransferDone>& done() const { return done_; }
    const std::optional<ImportReport>& import_report() const { return import_report_; }
    bool hosted() const { return hosted_; }
    QLineEdit* filter_input() const { return filter_input_; }
    QLineEdit* name_input() const { return name_input_; }
    const std::optional<task_dialog::RunRecord<transfer::TransferProgress>>& task() const {
        return task_;
    }

    MongoExportFormat export_format = MongoExportFormat::JsonArray;
    bool canonical_extjson = false;
    std::uint8_t conflict = 0;
    bool skip_errors = false;
    bool clear_before_import = false;
    bool drop_existing = false;

    // The primary button: checks, asks for the output or the confirmation, then starts the job.
    // Nothing while a job runs or a prompt it opened is still waiting.
    void start();
    // Stop while running (the job ends at its next check); otherwise closes the dialog.
    void stop_or_close();
    // Replaces the restore's file and clears the error.
    void set_restore_file(RestoreFile file);
    // Reads the header and metadata of a picked backup file in the background and takes it; a bad
    // header is an error toast and keeps the file the dialog had.
    void load_restore_file(const std::string& path);
    // Draws the state again.
    void redraw();

    // The prompts, replaceable by tests.
    SavePrompt save_prompt;
    OpenPrompt open_prompt;

  signals:
    // Cancel or Done: the dialog's frame closes it.
    void close_requested();
    // A job started or ended (told at the redraw); the welcome window's host keeps its source
    // picker busy meanwhile, so the connection cannot be switched under a running job.
    void running_changed(bool running);

  private:
    void start_job(
        std::function<MongoTransferOutcome(transfer::TransferProgress&, const std::atomic<bool>&)>
            job);
    void ask_for_output(const std::string& proposed,
                        std::function<void(const std::string&)> chosen);
    void start_import();
    void finish(MongoTransferOutcome outcome);
    void choose_restore_file();
    QWidget* build_header();
    QWidget* build_options();
    using ProgressRecord = task_dialog::RunRecord<transfer::TransferProgress>;
    QWidget* build_progress(ProgressRecord& task);
    QWidget* build_done_page(const MongoTransferDone& done);
    QWidget* build_import_page(const ImportReport& report);
    QWidget* build_footer();

    MongoTransferTarget target_;
    MongoTransferMode mode_;
    QLineEdit* filter_input_ = nullptr;
    QLineEdit* name_input_ = nullptr;  // a new collection's name
    NewCollectionDone on_imported_;
    TransferDone on_done_;
    QPointer<QWidget> window_;
    bool hosted_ = false;
    bool prompt_pending_ = false;
    bool told_running_ = false;
    std::uint64_t generation_ = 0;  // of the latest job: an older job's outcome is dropped
    std::optional<task_dialog::RunRecord<transfer::TransferProgress>> task_;
    std::optional<std::string> error_;
    std::optional<MongoTransferDone> done_;
    std::optional<ImportReport> import_report_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* footer_ = nullptr;
};

// Builds the dialog for the target in `mode`, its filter input holding `initial_text`, and shows
// it over `window` as a modal dialog 520 px wide.
MongoTransferDialog* open_dialog(MongoTransferTarget target, MongoTransferMode mode,
                                 const QString& initial_text, TransferDone done, QWidget* window);
// The export of the target's collection (an empty name when it has none), its filter input
// holding `initial_text` (a table tab's filter).
MongoTransferDialog* open_export(MongoTransferTarget target, const QString& initial_text,
                                 QWidget* window);
// The backup of the target's database.
MongoTransferDialog* open_backup(MongoTransferTarget target, QWidget* window);

// The import mode of a new collection from `path`: the file's stem names it, "imported" when
// the stem is empty.
MongoTransferMode::Import import_new_mode(const std::string& path);
// The import of `path` into a new collection of the target's database, its name proposed by
// `import_new_mode` in an input the user can change.
MongoTransferDialog* open_import_new(MongoTransferTarget target, const std::string& path,
                                     NewCollectionDone done, QWidget* window);

// The welcome window's backup or restore pane of a MongoDB connection.
MongoTransferDialog* make_hosted(MongoTransferTarget target, bool restore, QWidget* parent);

}  // namespace velmo::ui::content::mongo_transfer_dialog
