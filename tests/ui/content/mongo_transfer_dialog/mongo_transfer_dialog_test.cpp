// The MongoDB transfer dialog on the wire-protocol peer: what the user clicks, in each mode, and
// what reaches the file and the server.

#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/follows_language.h"
#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "ui/content/mongo_transfer_dialog/dialog_texts.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

// Drives the MongoDB transfer dialog through its widgets and checks its state, the files it writes
// and the documents left on the server. The fixture supplies a shown window that hosts dialogs and
// toasts, a temporary folder, and a target whose connect function wraps the test's pool. Transfers
// run in the background, so a test clicks, delivers the parked save answer by hand, then pumps
// events until the dialog is idle or a widget appears. The tests at the end check names, texts and
// the restore prompt without the server fixture.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::mongo_transfer_dialog {
namespace {

namespace fs = std::filesystem;
using velmo::test::process_events_until;
using Mode = MongoTransferMode;

// Binary mode keeps the line ends as the export wrote them, so byte counts and comparisons hold on
// every platform. A file that cannot be opened reads as an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Extended JSON for an ObjectId whose value is n, padded with zeros to 24 hex digits; the 25th
// byte of the buffer holds the terminating null. oid(100), for example, ends in 64. The same text
// serves in inserts, in queries and in the expected export lines.
std::string oid(int n) {
    char hex[25];
    std::snprintf(hex, sizeof hex, "%024x", n);
    return std::string(R"({"$oid":")") + hex + R"("})";
}

// The captions of the completion page `page_id`'s stat tiles, in order, and its Done button.
void expect_done_texts(QWidget* dialog, const char* page_id, const QStringList& captions) {
    auto* page = dialog->findChild<QWidget*>(page_id);
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(page) << page_id;
    QStringList shown;
    for (auto* caption : page->findChildren<QLabel*>("task-stat-label")) shown << caption->text();
    EXPECT_EQ(shown, captions) << page_id;
    auto* close = dialog->findChild<QPushButton*>("transfer-done-close");
    ASSERT_TRUE(close) << page_id;
    EXPECT_EQ(close->text(), kit::tr("admin.backup_dialog.done_close")) << page_id;
}

// Adds a scratch folder, a host window and a recorder for save prompts to the server fixture,
// which brings the pool and the database name.
class TransferDialog : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // With no pool the folder and the window stay unset, and TearDown still runs.
        if (!pool_) return;
        folder_ = fs::temp_directory_path() / db::mongo::test::unique_name("velmo-mongo-dialog");
        fs::create_directories(folder_);
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 700);
        window_->show();
    }
    // Open dialogs are cancelled while the window that hosts them still exists, and the files go
    // only after both. The error_code overload keeps a failed removal from throwing out of the
    // teardown.
    void TearDown() override {
        for (auto* dialog : kit::open_dialogs(window_.get())) dialog->cancel();
        window_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        PeerTest::TearDown();
    }

    // An empty `database` means the fixture's own. No collection means the whole database, or a
    // collection still to be named. The connect function captures its own copy of the pool handle
    // instead of the fixture, and each call wraps that pool in a new driver.
    MongoTransferTarget target(std::optional<std::string> collection, std::string database = {}) {
        auto pool = pool_;
        return {database.empty() ? database_ : database, "local test", std::move(collection),
                [pool]() -> std::expected<storage::MongoDriverHandle, std::string> {
                    return std::make_shared<db::mongo::MongoDriver>(pool, false);
                }};
    }
    // Every save prompt answers `path` and counts itself.
    void answer_saves(MongoTransferDialog* dialog, fs::path path) {
        // The answer is parked in pending_ instead of being given inside the prompt, as a real
        // file dialog also answers later. This lets a test look at the dialog while the prompt is
        // open. A later prompt replaces the parked answer.
        dialog->save_prompt = [this, path](QWidget*, const QString&, const QString& name,
                                           MongoTransferDialog::PathAnswer answer) {
            ++prompts_;
            proposed_ = name.toStdString();
            pending_ = [answer, path] { answer(path.string()); };
        };
    }
    // A mouse click on a disabled button does nothing, so this is asserted here, where the message
    // names the button, and not at some later wait.
    void click(QWidget* root, const char* id) {
        auto* button = root->findChild<QPushButton*>(id);
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Also true at once when nothing was started, so callers go on to check done(),
    // import_report() or error().
    bool finished(MongoTransferDialog* dialog) {
        return process_events_until([&] { return !dialog->running(); }, 20000);
    }
    // The overlay is looked up on each poll, because it may not exist before the first toast is
    // shown.
    bool toast(const QString& text) {
        return process_events_until([&] {
            auto* overlay = kit::ToastOverlay::find(window_.get());
            return overlay && overlay->toast_with_text(text);
        });
    }

    fs::path folder_;
    std::unique_ptr<QWidget> window_;
    // Zero after a press of Start shows that the input was refused before any file was asked for.
    int prompts_ = 0;
    std::string proposed_;
    // The last prompt's answer; calling it is the moment the user picks the file.
    std::function<void()> pending_;
};

TEST_F(TransferDialog, AnExportAsksOnceForItsFileAndClosesWithItsCount) {
    insert("orders",
           {"{\"_id\": " + oid(1) + ", \"s\": \"a\"}", "{\"_id\": " + oid(2) + ", \"s\": \"b\"}",
            "{\"_id\": " + oid(3) + ", \"s\": \"a\"}"});
    // The filter lacks its closing brace, so the first start must fail. The QPointer turns null
    // when the dialog is destroyed, which the end of the test waits for.
    QPointer<MongoTransferDialog> dialog = open_export(target("orders"), "{s: 'a'", window_.get());
    ASSERT_TRUE(dialog);
    const auto path = folder_ / "orders.jsonl";
    answer_saves(dialog, path);

    click(dialog, "transfer-start");
    ASSERT_TRUE(dialog->error());
    EXPECT_TRUE(dialog->error()->starts_with("Filter syntax error: ")) << *dialog->error();
    EXPECT_EQ(prompts_, 0);
    // The error text is there right after the click, but its widget may come with a later redraw,
    // hence the wait.
    ASSERT_TRUE(process_events_until(
        [&] { return dialog->findChild<QWidget*>("transfer-error") != nullptr; }));

    dialog->filter_input()->setText("{s: 'a'}");
    // The format is set on the member and not through its control, so the form has to be redrawn
    // by hand.
    dialog->export_format = MongoExportFormat::JsonLines;
    dialog->redraw();
    click(dialog, "transfer-start");
    // A second press while the prompt waits starts nothing more.
    dialog->start();
    EXPECT_EQ(prompts_, 1);
    // The space of "local test" becomes an underscore. Only the two ends are compared, since the
    // date between them changes from day to day.
    EXPECT_TRUE(proposed_.starts_with("local_test-orders-")) << proposed_;
    EXPECT_TRUE(proposed_.ends_with(".jsonl")) << proposed_;
    // Giving the path starts the export within the call: running() is already true before any
    // event is processed.
    pending_();
    EXPECT_TRUE(dialog->running());
    ASSERT_TRUE(toast("Exported 2 documents"));
    EXPECT_TRUE(process_events_until([&] { return dialog.isNull(); }))
        << "a finished export closes the dialog";
    // Documents 1 and 3 match the filter. Each is written without spaces on a line of its own, and
    // the last line ends in a newline too.
    EXPECT_EQ(file_text(path),
              "{\"_id\":" + oid(1) + ",\"s\":\"a\"}\n{\"_id\":" + oid(3) + ",\"s\":\"a\"}\n");
}

TEST_F(TransferDialog, TheCloseControlSitsInTheTitleRowAndClosesTheDialog) {
    QPointer<MongoTransferDialog> dialog = open_export(target("orders"), {}, window_.get());
    ASSERT_TRUE(dialog);
    // The dialog is the content; its top-level widget is the kit frame, which has a close button
    // of its own that must stay hidden.
    auto* frame = qobject_cast<kit::Dialog*>(dialog->window());
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->close_button()->isHidden()) << "no line of its own above the title";
    auto* close = dialog->findChild<QPushButton*>("mongo-transfer-close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->parentWidget()->objectName(), "mongo-transfer-header");
    QTest::mouseClick(close, Qt::LeftButton);
    // Closing is read from the frame's state right after the click, so the test does not depend on
    // when the dialog is destroyed.
    EXPECT_TRUE(frame->is_closing());
}

// The dialog is drawn again in a new interface language, the typed filter kept in its place.
TEST_F(TransferDialog, TheDialogFollowsTheInterfaceLanguage) {
    QPointer<MongoTransferDialog> dialog = open_export(target("orders"), "{s: 1}", window_.get());
    ASSERT_TRUE(dialog);
    // Looks the widget up by name on each call, because a redraw may replace it and a kept pointer
    // would dangle. A missing widget yields a marker text, so the failure names it instead of
    // crashing.
    const auto child_text = [&](const char* id) {
        auto* widget = dialog->findChild<QWidget*>(id);
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
        return QStringLiteral("<missing %1>").arg(id);
    };
    // Both the shown and the expected text are functions, so each can be read again after the
    // language has changed.
    velmo::test::expect_texts_follow_language({
        {"title", [&] { return child_text("mongo-transfer-title"); },
         [] {
             return kit::tr("admin.mongo_transfer_dialog.title_export", {{"collection", "orders"}});
         }},
        {"start", [&] { return child_text("transfer-start"); },
         [] { return kit::tr("admin.mongo_transfer_dialog.primary_export"); }},
        {"filter",
         [&] { return dialog->findChild<QLineEdit*>("mongo-export-filter")->placeholderText(); },
         [] { return kit::tr("admin.mongo_transfer_dialog.filter_placeholder"); }},
    });
    // Fetched after the language changes, when the form may hold a new input in place of the
    // first.
    auto* filter = dialog->findChild<QLineEdit*>("mongo-export-filter");
    EXPECT_EQ(filter->text(), "{s: 1}");
    EXPECT_TRUE(process_events_until([&] { return filter->isVisibleTo(dialog); }));
}

// The dialog builds its form anew on each change; the keys stay on the control that made it.
TEST_F(TransferDialog, TheKeysStayOnTheChoiceTheyChanged) {
    QPointer<MongoTransferDialog> dialog = open_export(target("orders"), {}, window_.get());
    dialog->activateWindow();
    // Only a widget in the active window can hold the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(velmo::test::focus_after_rebuild(dialog, "mongo-export-format-0", Qt::Key_Right),
              "mongo-export-format-1");
    EXPECT_EQ(velmo::test::focus_after_rebuild(dialog, "mongo-canonical", Qt::Key_Space),
              "mongo-canonical");
    // The right arrow moved the choice from format 0 to format 1, which is JSON Lines, and
    // toggling the canonical box afterwards left it there.
    EXPECT_EQ(dialog->export_format, MongoExportFormat::JsonLines);
}

// An unclosed filter stops a JSON export at once; here the same kind of text must neither block
// the prompt nor narrow the rows. The two documents have different fields, so the header must be
// the union of both.
TEST_F(TransferDialog, ACsvExportIgnoresTheFilterAndWritesTheWholeCollection) {
    insert("orders",
           {"{\"_id\": " + oid(1) + ", \"s\": \"a\"}", "{\"_id\": " + oid(2) + ", \"t\": 2}"});
    QPointer<MongoTransferDialog> dialog = open_export(target("orders"), "{broken", window_.get());
    const auto path = folder_ / "orders.csv";
    answer_saves(dialog, path);
    dialog->export_format = MongoExportFormat::Csv;
    dialog->redraw();
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("mongo-canonical"))
        << "CSV has no Extended JSON choice";
    click(dialog, "transfer-start");
    ASSERT_EQ(prompts_, 1);
    pending_();
    ASSERT_TRUE(toast("Exported 2 rows"));
    const auto text = file_text(path);
    const auto header = text.substr(0, text.find('\n'));
    // The order of the fields after _id is left open.
    EXPECT_TRUE(header == "_id,s,t" || header == "_id,t,s") << header;
    // Three newlines are the header and two rows, each with its line end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "every document, the filter unused";
}

// Three documents from two collections go into a backup file and from there into a second
// database, and the counts must agree at every stage.
TEST_F(TransferDialog, AHostedBackupAndRestoreShowTheirCompletionPages) {
    insert("orders",
           {"{\"_id\": " + oid(1) + ", \"n\": 1}", "{\"_id\": " + oid(2) + ", \"n\": 2}"});
    insert("people", {"{\"_id\": " + oid(3) + ", \"name\": \"Ada\"}"});
    // The flag picks the pane: false for backup, true for restore. Without a collection the target
    // is the whole database.
    auto* backup = make_hosted(target(std::nullopt), false, window_.get());
    window_->setLayout(new QVBoxLayout);
    window_->layout()->addWidget(backup);
    const auto path = folder_ / "shop.velmo-mongo.jsonl";
    answer_saves(backup, path);
    EXPECT_FALSE(backup->findChild<QLabel*>("mongo-transfer-title")) << "the pane draws no header";
    // The welcome window's host keeps its connection select disabled while this is true.
    QSignalSpy running(backup, &MongoTransferDialog::running_changed);
    click(backup, "transfer-start");
    ASSERT_EQ(prompts_, 1);
    EXPECT_TRUE(proposed_.ends_with(".velmo-mongo.jsonl")) << proposed_;
    pending_();
    ASSERT_TRUE(finished(backup));
    // done() is set only on success, so on failure the message shows the dialog's error.
    ASSERT_TRUE(backup->done()) << backup->error().value_or("");
    EXPECT_EQ(backup->done()->documents, 3u);
    EXPECT_EQ(backup->done()->size, fs::file_size(path));
    // One signal as the task starts and one as it ends, in this order; a missing second one would
    // leave the host's select disabled.
    ASSERT_EQ(running.count(), 2);
    EXPECT_TRUE(running[0][0].toBool());
    EXPECT_FALSE(running[1][0].toBool());
    ASSERT_TRUE(
        process_events_until([&] { return backup->findChild<QWidget*>("mongo-done") != nullptr; }));
    EXPECT_TRUE(backup->findChild<QPushButton*>("transfer-copy-path"));
    // The completion page speaks with the backup dialogs' own texts.
    expect_done_texts(backup, "mongo-done",
                      {kit::tr("admin.mongo_transfer_dialog.done_stat_documents"),
                       kit::tr("admin.backup_dialog.done_stat_elapsed"),
                       kit::tr("admin.backup_dialog.done_stat_size")});
    auto* reveal = backup->findChild<QPushButton*>("transfer-reveal");
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->text(), kit::tr("admin.backup_dialog.show_in_finder_windows"));

    // Restoring under another name leaves the source alone, so documents found in the copy can
    // only come from the file.
    std::string copy = database_ + "_copy";
    auto* restore = make_hosted(target(std::nullopt, copy), true, window_.get());
    window_->layout()->addWidget(restore);
    auto* start = restore->findChild<QPushButton*>("transfer-start");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled()) << "no backup file chosen yet";
    // A file whose first line is no backup header keeps the dialog as it was.
    std::ofstream(folder_ / "bad.jsonl") << "hello\n";
    restore->load_restore_file((folder_ / "bad.jsonl").string());
    ASSERT_TRUE(process_events_until([&] {
        auto* overlay = kit::ToastOverlay::find(window_.get());
        return overlay && !overlay->toasts().empty();
    }));
    // The refused file left no trace in the mode, so Start has nothing to run with.
    EXPECT_FALSE(std::get<Mode::Restore>(restore->mode().value).file);
    restore->load_restore_file(path.string());
    ASSERT_TRUE(process_events_until(
        [&] { return std::get<Mode::Restore>(restore->mode().value).file.has_value(); }));
    // The header names the database the backup was taken from, not the one it is about to be
    // restored into.
    EXPECT_EQ(std::get<Mode::Restore>(restore->mode().value).file->header.database, database_);
    ASSERT_TRUE(process_events_until(
        [&] { return restore->findChild<QLabel*>("mongo-restore-file") != nullptr; }));
    // The shared backup-file section: the name, the size beside it, the folder with its copy
    // button.
    EXPECT_EQ(restore->findChild<QLabel*>("mongo-restore-file")->toolTip(),
              QString::fromStdString(path.filename().string()));
    EXPECT_TRUE(restore->findChild<QLabel*>("backup-file-size"));
    auto* folder = restore->findChild<kit::CopyButton*>("mongo-restore-file-dir");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(restore->findChild<QPushButton*>("mongo-restore-change-file"));
    click(restore, "transfer-start");
    ASSERT_TRUE(finished(restore));
    ASSERT_TRUE(restore->done()) << restore->error().value_or("");
    EXPECT_EQ(restore->done()->documents, 3u);
    // stored() reads from database_, so the two names trade places for the counts and are swapped
    // back afterwards. `copy` then names the restored database again, which is the one dropped
    // below.
    std::swap(database_, copy);
    EXPECT_EQ(stored("orders").size(), 2u);
    EXPECT_EQ(stored("people").size(), 1u);
    std::swap(database_, copy);
    auto lease = pool_->lease();
    // The copy is dropped by hand. mongoc_database_destroy frees only the client-side handle, and
    // a failed drop is ignored, as no error struct is passed.
    mongoc_database_t* db = mongoc_client_get_database(lease.get(), copy.c_str());
    mongoc_database_drop(db, nullptr);
    mongoc_database_destroy(db);
}

TEST_F(TransferDialog, AnImportIntoANewCollectionChecksItsNameAndListsSkippedDocuments) {
    // The blanks around the stem are deliberate: the proposed collection name must be "fresh",
    // trimmed and without the extension.
    const auto file = folder_ / " fresh .jsonl";
    // Three lines, of which the middle one is valid JSON but no document. With errors skipped that
    // makes two written and one skipped.
    std::ofstream(file) << "{\"_id\": " << oid(1) << "}\n5\n{\"_id\": " << oid(2) << "}\n";
    // Stays empty until the callback runs, which tells "not called" from "called with false".
    std::optional<std::pair<std::string, bool>> imported;
    QPointer<MongoTransferDialog> dialog = open_import_new(
        target(std::nullopt), file.string(),
        [&](const std::string& name, bool ok) { imported = std::make_pair(name, ok); },
        window_.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->name_input()->text(), "fresh");
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("mongo-import-clear-box"))
        << "a new collection has nothing to empty";

    struct Case {
        const char* typed;
        const char* message;
    };
    // Each name is refused on its text alone, with no task started, so the form stays and the next
    // name can be typed. Three blanks trim to nothing and count as missing.
    for (const Case& c : {Case{"   ", "Collection name is required"},
                          Case{"a$b", "Collection name cannot contain $"},
                          Case{"system.users", "Collection name cannot start with system."}}) {
        dialog->name_input()->setText(c.typed);
        click(dialog, "transfer-start");
        EXPECT_EQ(dialog->error().value_or(""), c.message) << c.typed;
        EXPECT_FALSE(dialog->running());
    }
    dialog->name_input()->setText("  orders2 ");
    dialog->skip_errors = true;
    click(dialog, "transfer-start");
    ASSERT_TRUE(finished(dialog));
    ASSERT_TRUE(dialog->import_report()) << dialog->error().value_or("");
    EXPECT_EQ(dialog->import_report()->summary.written, 2u);
    EXPECT_EQ(dialog->import_report()->summary.skipped, 1u);
    ASSERT_TRUE(imported);
    // The callback gets the trimmed name, and a skipped document does not turn success into
    // failure.
    EXPECT_EQ(*imported, std::make_pair(std::string("orders2"), true));
    EXPECT_EQ(stored("orders2").size(), 2u);
    ASSERT_TRUE(toast("Import finished, skipped 1 documents"));
    ASSERT_TRUE(process_events_until(
        [&] { return dialog->findChild<QWidget*>("mongo-import-issues") != nullptr; }));
    expect_done_texts(dialog, "mongo-import-done",
                      {kit::tr("admin.mongo_transfer_dialog.done_stat_documents"),
                       kit::tr("admin.import_dialog.done_stat_skipped"),
                       kit::tr("admin.backup_dialog.done_stat_elapsed")});

    // A second import into the same new name is refused before the file is read.
    QPointer<MongoTransferDialog> again = open_import_new(
        target(std::nullopt), file.string(),
        [&](const std::string& name, bool ok) { imported = std::make_pair(name, ok); },
        window_.get());
    // Whether a name is taken is known to the server, not from its text, so this error is read
    // after the task has ended.
    again->name_input()->setText("orders2");
    click(again, "transfer-start");
    ASSERT_TRUE(finished(again));
    EXPECT_EQ(again->error().value_or(""), "Collection \"orders2\" already exists");
    // The second callback overwrote the first pair, with the same name but false.
    EXPECT_EQ(*imported, std::make_pair(std::string("orders2"), false));
}

TEST_F(TransferDialog, EmptyingFirstAsksAndStopEndsARunningImport) {
    insert("orders", {"{\"_id\": " + oid(1) + "}"});
    const auto file = folder_ / "many.jsonl";
    {
        // The stream lives in its own block, so it is flushed and closed before the import opens
        // the file. The ids start at 100 and cannot meet oid(1), which is already stored.
        std::ofstream out(file);
        for (int i = 100; i < 5100; ++i)
            out << "{\"_id\": " << oid(i) << ", \"pad\": \"" << std::string(200, 'x') << "\"}\n";
    }
    QPointer<MongoTransferDialog> dialog = open_dialog(
        target("orders"), {Mode::Import{"orders", file.string()}}, {}, {}, window_.get());
    dialog->clear_before_import = true;
    dialog->redraw();
    click(dialog, "transfer-start");
    // Found by its title, since the transfer dialog itself may be among the open dialogs.
    kit::Dialog* confirm = nullptr;
    ASSERT_TRUE(process_events_until([&] {
        for (auto* open : kit::open_dialogs(window_.get()))
            if (open->title() == "Empty collection \"orders\" and import?") confirm = open;
        return confirm != nullptr;
    }));
    dialog->start();
    EXPECT_FALSE(dialog->running()) << "nothing starts while the confirmation waits";
    // The old document is still there: emptying waits for the answer too.
    EXPECT_EQ(stored("orders").size(), 1u);
    confirm->confirm();
    ASSERT_TRUE(dialog->running());
    // Stopped once the first batch is in: the collection was emptied before it.
    ASSERT_TRUE(process_events_until(
        [&] { return !dialog->task() || dialog->task()->progress->done.load() > 0; }));
    // The wait above also ends when the task is already gone, so a very quick import does not hold
    // it up to its limit.
    click(dialog, "transfer-cancel");
    ASSERT_TRUE(finished(dialog));
    EXPECT_EQ(dialog->error().value_or(""), "Cancelled");
    // Batches written before the stop may remain, so only the upper bound is checked.
    const auto kept = stored("orders").size();
    EXPECT_LT(kept, 5000u) << "stopped before the end";
    // The file does not contain this id, so its absence can only come from the emptying.
    EXPECT_EQ(stored("orders", "{\"_id\": " + oid(1) + "}").size(), 0u) << "emptied first";
    EXPECT_TRUE(dialog->findChild<QPushButton*>("transfer-start")) << "the form is back";
}

// Under the import's two choices, the line that describes the choice is 0.875 rem muted text.
TEST_F(TransferDialog, AnImportDescribesItsChoicesInSmallMutedText) {
    const auto file = folder_ / "one.jsonl";
    std::ofstream(file) << "{\"n\": 1}\n";
    QPointer<MongoTransferDialog> dialog = open_dialog(
        target("orders"), {Mode::Import{"orders", file.string()}}, {}, {}, window_.get());
    ASSERT_TRUE(dialog);
    // The descriptions of the two choices as they stand when the dialog opens, the stop-on-error
    // one in its variant without a transaction.
    for (const char* key : {"admin.mongo_transfer_dialog.conflict_desc_fail",
                            "admin.import_conflict.on_error_desc_stop_no_tx"}) {
        QLabel* line = nullptr;
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->text() == kit::tr(key)) line = label;
        ASSERT_NE(line, nullptr) << key;
        // Polishing applies the style sheet; before it the font and the palette may still be the
        // defaults.
        line->ensurePolished();
        EXPECT_EQ(line->font().pixelSize(), kit::rem_px(0.875)) << key;
        EXPECT_EQ(line->palette().color(QPalette::WindowText),
                  kit::Theme::global().color("muted.foreground"))
            << key;
    }
}

// The restore pane's "Choose Backup File…" asks for one existing file and confirms it with
// "Restore", as the other restore panes do.
TEST(TransferDialogTexts, TheRestoreFilePromptConfirmsWithRestore) {
    // No fixture sets the language here, and the button is compared with its English text.
    lib::i18n::set_locale("en");
    QWidget window;
    window.setLayout(new QVBoxLayout);
    // The connect function only returns an error, as choosing a file must not need a server.
    MongoTransferTarget target{"shop", "local test", std::nullopt,
                               []() -> std::expected<storage::MongoDriverHandle, std::string> {
                                   return std::unexpected(std::string("not used"));
                               }};
    auto* restore = make_hosted(std::move(target), true, &window);
    window.layout()->addWidget(restore);
    window.show();
    ASSERT_TRUE(process_events_until(
        [&] { return restore->findChild<QPushButton*>("mongo-restore-choose-file") != nullptr; }));
    QTest::mouseClick(restore->findChild<QPushButton*>("mongo-restore-choose-file"),
                      Qt::LeftButton);
    QFileDialog* prompt = nullptr;
    ASSERT_TRUE(process_events_until([&] {
        // The prompt is a child of the window under a fixed name, which is how the test reaches it
        // without clicking through it.
        prompt = window.findChild<QFileDialog*>("mongo-transfer-open-prompt");
        return prompt != nullptr;
    }));
    EXPECT_EQ(prompt->labelText(QFileDialog::Accept), "Restore");
    EXPECT_EQ(prompt->fileMode(), QFileDialog::ExistingFile);
    prompt->reject();
}

// The completion pages borrow the backup dialogs' keys, so no language keeps copies that could
// drift from them.
TEST(TransferDialogTexts, TheCompletionPagesKeepNoCopiesOfTheBackupTexts) {
    for (const char* locale : {"en", "zh-CN", "ja"})
        for (const char* name :
             {"done_stat_elapsed", "done_stat_size", "done_close", "show_in_finder_windows"}) {
            const std::string key = std::string("admin.mongo_transfer_dialog.") + name;
            // A lookup in exactly this language must find nothing, for each of the four names in
            // all three languages.
            EXPECT_FALSE(lib::i18n::try_translate_in(locale, key)) << locale << " " << key;
        }
}

TEST(TransferDialogTexts, FileNamesFiltersSizesAndTimes) {
    // Blanks and slashes become underscores, here in both the connection and the collection name.
    EXPECT_EQ(default_export_file_name("local test", "a b/c", MongoExportFormat::Csv, "20240131"),
              "local_test-a_b_c-20240131.csv");
    EXPECT_EQ(
        default_export_file_name("Sales 2024/Q1", "", MongoExportFormat::JsonArray, "20240131"),
        "Sales_2024_Q1--20240131.json");
    // Only separators are replaced: letters outside ASCII and the dash are kept.
    EXPECT_EQ(default_backup_file_name("数据-x", "shop", "20240131"),
              "数据-x-shop-20240131.velmo-mongo.jsonl");
    using namespace std::chrono;
    // This is 23:59:59 UTC on 31 January 2024, so a date taken in a zone east of UTC would already
    // read 1 February. A time before 1970 is held at the first day of the epoch.
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(1706745599))), "20240131");
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(-5))), "19700101");

    // An empty result means the filter can be used. Blank text passes as no filter, while an array
    // parses but is no document.
    EXPECT_FALSE(check_export_filter("   "));
    EXPECT_FALSE(check_export_filter("{status: 'a'}"));
    EXPECT_TRUE(check_export_filter("{status: 'a'")->starts_with("Filter syntax error: "));
    EXPECT_EQ(*check_export_filter("[1, 2]"),
              "Filter syntax error: Expected a document { ... } (at character 1)");

    // One decimal with ties to even: 1280 bytes are 1.25 KB and read "1.2 KB". 2007 bytes are just
    // under 1.96 KB and keep the decimal as "2.0 KB". 102912 bytes are 100.5 KB and show none. TB
    // is the largest unit, so 2 to the 50th reads "1024 TB".
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},         {1023, "1023 B"},    {1024, "1 KB"},         {1536, "1.5 KB"},
        {1075, "1 KB"},     {1280, "1.2 KB"},    {2007, "2.0 KB"},       {102400, "100 KB"},
        {102912, "100 KB"}, {1572864, "1.5 MB"}, {1ull << 50, "1024 TB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(file_size_text(bytes), text) << bytes;
    // The unit is chosen before rounding, so 59.96 seconds read "60.0s" and not "1m 0s". From a
    // minute up the two largest units are shown and the rest is cut: 90061 seconds are 1 day, 1
    // hour, 1 minute and 1 second, which gives "1d 1h".
    const std::pair<nanoseconds, const char*> times[] = {
        {milliseconds(420), "0.4s"}, {milliseconds(250), "0.2s"}, {milliseconds(59960), "60.0s"},
        {seconds(60), "1m 0s"},      {seconds(3600), "1h 0m"},    {seconds(86400), "1d 0h"},
        {seconds(90061), "1d 1h"}};
    for (const auto& [elapsed, text] : times) EXPECT_EQ(elapsed_text(elapsed), text) << text;

    transfer::TransferProgress progress;
    progress.done = 3;
    progress.total = 10;
    EXPECT_EQ(progress_line(progress).status, "3 / 10 documents");
    // With no document total the status only counts, and the fraction comes from the bytes read.
    // 100 of 100 bytes is held at 0.99, since documents may still be on their way to the server.
    progress.total = 0;
    progress.bytes_total = 100;
    progress.bytes_done = 100;
    EXPECT_EQ(progress_line(progress).status, "Completed 3");
    EXPECT_FLOAT_EQ(*progress_line(progress).fraction, 0.99f) << "reading never shows complete";
    // With neither total known there is no fraction at all, which is not the same as zero.
    progress.bytes_total = 0;
    EXPECT_FALSE(progress_line(progress).fraction);
}

}  // namespace
}  // namespace velmo::ui::content::mongo_transfer_dialog
