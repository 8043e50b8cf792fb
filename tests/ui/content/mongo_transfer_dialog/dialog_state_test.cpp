// What the MongoDB transfer dialog shows for its mode and state, without a window.
#include "ui/content/mongo_transfer_dialog/dialog_state.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace velmo::ui::content::mongo_transfer_dialog {
namespace {

// Checks the functions that turn a transfer dialog's mode, job state and options into what it
// shows: icons, pages, footers, button states and notices. They take plain values and return plain
// values, so the tests walk tables of inputs and expected results and need no running application.
// Texts are compared as translation keys rather than as translated sentences, which keeps the
// results independent of the locale.
TEST(TransferDialogState, TheHeaderNamesWhatEachModeWorksOn) {
    struct Case {
        ModeKind mode;
        bool new_collection;
        std::string icon;
        std::string title;
        std::string placeholder;
    };
    const Case cases[] = {
        {ModeKind::Export, false, "icons/upload.svg", "title_export", "collection"},
        {ModeKind::Import, false, "icons/download.svg", "title_import", "collection"},
        // A new collection's name is in the input below, not the title.
        {ModeKind::Import, true, "icons/download.svg", "title_import_new", ""},
        {ModeKind::Backup, false, "icons/hard-drive.svg", "title_backup", "database"},
        {ModeKind::Restore, false, "icons/rotate-ccw.svg", "title_restore", "database"},
    };
    for (const auto& c : cases) {
        const auto look = header_look(c.mode, c.new_collection);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.title_key, "admin.mongo_transfer_dialog." + c.title);
        EXPECT_EQ(look.placeholder, c.placeholder);
    }
}

// The page and the footer are decided separately. A running job always gets the Task footer here,
// even over a report or a finished job. The page depends on hosting: a hosted dialog that is done
// stays on Done while a job runs, whereas one that is not hosted shows Progress.
TEST(TransferDialogState, ThePageAndTheFooterFollowTheJobAndWhereTheDialogIsHosted) {
    using P = ContentPage;
    using F = FooterKind;
    // hosted, done, running, import report.
    struct Case {
        bool hosted, done, running, report;
        ContentPage page;
        FooterKind footer;
    };
    // The last row has a finished job in a dialog that is not hosted: the footer says Done, but
    // the page stays on Options, because the Done page appears only in the hosted rows.
    const Case cases[] = {
        {false, false, false, false, P::Options, F::Task},
        {false, false, true, false, P::Progress, F::Task},
        {false, false, false, true, P::ImportReport, F::ImportDone},
        // A job started again from the report shows its progress and its Stop.
        {false, false, true, true, P::Progress, F::Task},
        {true, false, false, true, P::Options, F::ImportDone},
        {true, true, false, false, P::Done, F::Done},
        {true, true, true, false, P::Done, F::Task},
        {false, true, false, false, P::Options, F::Done},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_page(c.hosted, c.done, c.running, c.report), c.page)
            << c.hosted << c.done << c.running << c.report;
        // footer_kind takes running, report, done, while content_page starts with hosted, done,
        // running. All of them are bool, so a swapped pair would still compile.
        EXPECT_EQ(footer_kind(c.running, c.report, c.done), c.footer)
            << c.hosted << c.done << c.running << c.report;
    }
    EXPECT_TRUE(shows_header(false));
    EXPECT_FALSE(shows_header(true));
}

// The flag for a chosen file matters only to Restore: false disables its button and true enables
// it. The other modes are enabled with the flag at false.
TEST(TransferDialogState, ThePrimaryButtonNamesTheJobAndARestoreWaitsForItsFile) {
    const std::tuple<ModeKind, bool, std::string, bool> cases[] = {
        {ModeKind::Export, false, "primary_export", false},
        {ModeKind::Import, false, "primary_import", false},
        {ModeKind::Backup, false, "primary_backup", false},
        {ModeKind::Restore, false, "primary_restore", true},
        {ModeKind::Restore, true, "primary_restore", false},
    };
    for (const auto& [mode, chosen, label, disabled] : cases) {
        const auto look = primary_look(mode, chosen);
        EXPECT_EQ(look.label_key, "admin.mongo_transfer_dialog." + label);
        EXPECT_EQ(look.disabled, disabled);
    }
}

// Both JSON formats offer the JSON options and CSV does not.
TEST(TransferDialogState, TheOptionTextsFollowTheChoices) {
    const std::tuple<MongoExportFormat, std::string, bool> formats[] = {
        {MongoExportFormat::JsonArray, "json_array_desc", true},
        {MongoExportFormat::JsonLines, "json_lines_desc", true},
        {MongoExportFormat::Csv, "csv_desc", false},
    };
    for (const auto& [format, text, json] : formats) {
        EXPECT_EQ(export_format_description(format), "admin.mongo_transfer_dialog." + text);
        EXPECT_EQ(export_offers_json_options(format), json);
    }
    // The conflict choice arrives as a plain byte. Values 0 to 3 each have a name and the rest
    // fall back to fail, tried here with 4, the first one past the range, and 255, the largest.
    const std::pair<std::uint8_t, std::string> conflicts[] = {
        {0, "fail"}, {1, "skip"}, {2, "update"}, {3, "replace"}, {4, "fail"}, {255, "fail"}};
    for (const auto& [conflict, name] : conflicts)
        EXPECT_EQ(conflict_description(conflict),
                  "admin.mongo_transfer_dialog.conflict_desc_" + name);
    // Wrapping the expected key in std::string makes the comparison look at the characters.
    // Between two C strings EXPECT_EQ would compare addresses.
    EXPECT_EQ(on_error_description(true), std::string("admin.import_conflict.on_error_desc_skip"));
    EXPECT_EQ(on_error_description(false),
              std::string("admin.import_conflict.on_error_desc_stop_no_tx"));
    EXPECT_EQ(done_title(true), std::string("admin.mongo_transfer_dialog.done_backup_title"));
    EXPECT_EQ(done_title(false), std::string("admin.mongo_transfer_dialog.done_restore_title"));
}

// How the job ended is looked at first, so a failure or a cancel gives the same answer hosted or
// not. After a success a report comes before hosting. Without a report, a hosted dialog shows its
// Done page and any other closes.
TEST(TransferDialogState, AFinishedJobShowsItsErrorItsReportOrItsPageOrCloses) {
    struct Case {
        JobEnd end;
        bool report;
        bool hosted;
        AfterJob after;
    };
    const Case cases[] = {
        {JobEnd::Failed, false, false, AfterJob::ShowFailure},
        {JobEnd::Failed, false, true, AfterJob::ShowFailure},
        {JobEnd::Cancelled, false, false, AfterJob::ShowCancelled},
        {JobEnd::Cancelled, false, true, AfterJob::ShowCancelled},
        {JobEnd::Succeeded, true, false, AfterJob::ShowImportReport},
        {JobEnd::Succeeded, true, true, AfterJob::ShowImportReport},
        {JobEnd::Succeeded, false, true, AfterJob::ShowDone},
        {JobEnd::Succeeded, false, false, AfterJob::Close},
    };
    for (const auto& c : cases)
        EXPECT_EQ(after_job(c.end, c.report, c.hosted), c.after)
            << static_cast<int>(c.end) << c.report << c.hosted;
    // Export has the wider gap of 0.75, and the other three modes share 0.5.
    EXPECT_DOUBLE_EQ(options_gap(ModeKind::Export), 0.75);
    for (const auto mode : {ModeKind::Import, ModeKind::Backup, ModeKind::Restore})
        EXPECT_DOUBLE_EQ(options_gap(mode), 0.5);
}

// A cancel outranks skipped documents: 3 skipped gives a warning after a full run, but only the
// informing Cancelled notice after a cancelled one.
TEST(TransferDialogState, AFinishedImportWarnsOfSkippedDocumentsAndACancelOnlyInforms) {
    using Text = ImportNotice::Text;
    struct Case {
        std::uint64_t skipped;
        bool cancelled;
        kit::ToastKind kind;
        Text text;
    };
    const Case cases[] = {
        {0, false, kit::ToastKind::Success, Text::Message},
        {3, false, kit::ToastKind::Warning, Text::Skipped},
        {0, true, kit::ToastKind::Info, Text::Cancelled},
        {3, true, kit::ToastKind::Info, Text::Cancelled},
    };
    for (const auto& c : cases) {
        // The other fields keep their defaults, so the skipped count and the cancel flag alone
        // decide the notice.
        db::driver::ImportSummary summary;
        summary.skipped = c.skipped;
        summary.cancelled = c.cancelled;
        const auto notice = import_notice(summary);
        EXPECT_EQ(notice.kind, c.kind) << c.skipped << c.cancelled;
        EXPECT_EQ(notice.text, c.text) << c.skipped << c.cancelled;
    }
}

}  // namespace
}  // namespace velmo::ui::content::mongo_transfer_dialog
