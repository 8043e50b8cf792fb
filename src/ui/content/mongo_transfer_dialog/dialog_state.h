#pragma once

// What the MongoDB transfer dialog shows for its mode and state, decided without a window: the
// header, which page and which footer, the option texts, the primary button and what a finished
// import tells the user.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/import_request.h"
#include "ui/content/mongo_transfer_dialog/job_runs.h"
#include "ui/kit/toast_kind.h"

namespace velmo::ui::content::mongo_transfer_dialog {

enum class ModeKind : std::uint8_t { Import, Export, Backup, Restore };

// The header's icon and title; the title names `name` (the collection or the database) as
// `placeholder`, or nothing when `placeholder` is empty.
struct HeaderLook {
    const char* icon = "";
    const char* title_key = "";
    const char* placeholder = "";
};
HeaderLook header_look(ModeKind mode, bool new_collection);

enum class ContentPage : std::uint8_t { Options, Progress, ImportReport, Done };
// The hosted pane shows its completion page in place of everything; a dialog of its own shows its
// import report until it is closed.
ContentPage content_page(bool hosted, bool done, bool running, bool import_report);
inline bool shows_header(bool hosted) {
    return !hosted;
}

enum class FooterKind : std::uint8_t { Task, ImportDone, Done };
FooterKind footer_kind(bool running, bool import_report, bool done);

// The primary button's text, and whether it waits for something (a restore without its file).
struct PrimaryLook {
    const char* label_key = "";
    bool disabled = false;
};
PrimaryLook primary_look(ModeKind mode, bool restore_file_chosen);

// The text under the export format choice; JSON formats also offer canonical Extended JSON and
// the filter, which CSV does not read.
const char* export_format_description(MongoExportFormat format);
bool export_offers_json_options(MongoExportFormat format);
// The text under the conflict choice; a value past the four choices reads as "fail".
const char* conflict_description(std::uint8_t conflict);
const char* on_error_description(bool skip_errors);

const char* done_title(bool backup);

// Where a finished job leads: a failure or a cancel shows its error over the options; an import
// shows its report; a hosted backup or restore its completion page; any other job closes the
// dialog.
enum class AfterJob : std::uint8_t {
    ShowFailure,
    ShowCancelled,
    ShowImportReport,
    ShowDone,
    Close
};
enum class JobEnd : std::uint8_t { Succeeded, Failed, Cancelled };
AfterJob after_job(JobEnd end, bool import_report, bool hosted);

// The gap between the option rows, in rem: an export's rows stand further apart.
double options_gap(ModeKind mode);

// The toast after an import: the job's own message, or the cancel or skip text in its place.
struct ImportNotice {
    kit::ToastKind kind = kit::ToastKind::Success;
    enum class Text : std::uint8_t { Message, Cancelled, Skipped } text = Text::Message;
};
ImportNotice import_notice(const db::driver::ImportSummary& summary);

}  // namespace velmo::ui::content::mongo_transfer_dialog
