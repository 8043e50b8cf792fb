/*
 * Decides what the dialog shows as plain functions of their arguments: nothing is stored between
 * calls and no widget is touched. Texts come back as translation keys, not as translated strings.
 * Where several flags can be true at once, the order of the tests settles which one wins, so
 * reordering them changes behaviour. The switches have no default; their last enumerator breaks
 * out to the final return, which therefore also catches any value added later without a case.
 */
#include "ui/content/mongo_transfer_dialog/dialog_state.h"

namespace velmo::ui::content::mongo_transfer_dialog {

// new_collection matters for an import alone. It selects a title with an empty placeholder, so no
// name is put into it.
HeaderLook header_look(ModeKind mode, bool new_collection) {
    switch (mode) {
        case ModeKind::Export:
            return {"icons/upload.svg", "admin.mongo_transfer_dialog.title_export", "collection"};
        case ModeKind::Import:
            if (new_collection)
                return {"icons/download.svg", "admin.mongo_transfer_dialog.title_import_new", ""};
            return {"icons/download.svg", "admin.mongo_transfer_dialog.title_import", "collection"};
        case ModeKind::Backup:
            return {"icons/hard-drive.svg", "admin.mongo_transfer_dialog.title_backup", "database"};
        case ModeKind::Restore:
            break;
    }
    return {"icons/rotate-ccw.svg", "admin.mongo_transfer_dialog.title_restore", "database"};
}

// The hosted completion page is tested first and wins even over running. A report is ignored when
// hosted: hosted, not done, not running, with a report gives Options, while the same flags
// unhosted give ImportReport. An unhosted finished job without a report also falls back to
// Options.
ContentPage content_page(bool hosted, bool done, bool running, bool import_report) {
    if (hosted && done) return ContentPage::Done;
    if (running) return ContentPage::Progress;
    if (import_report && !hosted) return ContentPage::ImportReport;
    return ContentPage::Options;
}

// Here running comes first, unlike in content_page(), and a report beats done: with both set and
// nothing running the result is ImportDone.
FooterKind footer_kind(bool running, bool import_report, bool done) {
    if (running) return FooterKind::Task;
    if (import_report) return FooterKind::ImportDone;
    if (done) return FooterKind::Done;
    return FooterKind::Task;
}

PrimaryLook primary_look(ModeKind mode, bool restore_file_chosen) {
    switch (mode) {
        case ModeKind::Export:
            return {"admin.mongo_transfer_dialog.primary_export", false};
        case ModeKind::Import:
            return {"admin.mongo_transfer_dialog.primary_import", false};
        case ModeKind::Backup:
            return {"admin.mongo_transfer_dialog.primary_backup", false};
        case ModeKind::Restore:
            break;
    }
    // The one mode that can come back disabled: without a chosen file the flag is true, and the
    // other modes ignore restore_file_chosen.
    return {"admin.mongo_transfer_dialog.primary_restore", !restore_file_chosen};
}

const char* export_format_description(MongoExportFormat format) {
    switch (format) {
        case MongoExportFormat::Csv:
            return "admin.mongo_transfer_dialog.csv_desc";
        case MongoExportFormat::JsonLines:
            return "admin.mongo_transfer_dialog.json_lines_desc";
        case MongoExportFormat::JsonArray:
            break;
    }
    return "admin.mongo_transfer_dialog.json_array_desc";
}

bool export_offers_json_options(MongoExportFormat format) {
    return format != MongoExportFormat::Csv;
}

const char* conflict_description(std::uint8_t conflict) {
    // The order of the entries is the contract, since the conflict number indexes them directly. 3
    // picks the replace text and 4 falls back to entry 0; a new entry needs the bound of 3 raised
    // with it.
    static constexpr const char* kDescriptions[] = {
        "admin.mongo_transfer_dialog.conflict_desc_fail",
        "admin.mongo_transfer_dialog.conflict_desc_skip",
        "admin.mongo_transfer_dialog.conflict_desc_update",
        "admin.mongo_transfer_dialog.conflict_desc_replace"};
    return kDescriptions[conflict > 3 ? 0 : conflict];
}

const char* on_error_description(bool skip_errors) {
    return skip_errors ? "admin.import_conflict.on_error_desc_skip"
                       : "admin.import_conflict.on_error_desc_stop_no_tx";
}

const char* done_title(bool backup) {
    return backup ? "admin.mongo_transfer_dialog.done_backup_title"
                  : "admin.mongo_transfer_dialog.done_restore_title";
}

// The end of the job is judged before the flags, so a failed import gives ShowFailure even if
// import_report is set. After success the report is tested before hosted, so a hosted import still
// leads to its report.
AfterJob after_job(JobEnd end, bool import_report, bool hosted) {
    switch (end) {
        case JobEnd::Failed:
            return AfterJob::ShowFailure;
        case JobEnd::Cancelled:
            return AfterJob::ShowCancelled;
        case JobEnd::Succeeded:
            break;
    }
    if (import_report) return AfterJob::ShowImportReport;
    return hosted ? AfterJob::ShowDone : AfterJob::Close;
}

double options_gap(ModeKind mode) {
    return mode == ModeKind::Export ? 0.75 : 0.5;
}

ImportNotice import_notice(const db::driver::ImportSummary& summary) {
    // A cancel outranks skipped documents: a summary that is cancelled with 5 skipped gives the
    // Info notice, not the Warning.
    if (summary.cancelled) return {kit::ToastKind::Info, ImportNotice::Text::Cancelled};
    if (summary.skipped != 0) return {kit::ToastKind::Warning, ImportNotice::Text::Skipped};
    return {kit::ToastKind::Success, ImportNotice::Text::Message};
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
