/*
 * Drives the transfer dialog through export, backup, restore and import against live servers, then
 * checks the written files, the database and the texts on screen. Most tests run through one
 * fixture that holds a lock, empties one database before and after the test, and builds dialogs on
 * a target with a fixed version and name. Runs and prompts finish later than the click that starts
 * them, so a test waits for a condition before it reads a result. A smaller fixture checks the
 * pane that connects first and then embeds the dialog, and a last one draws the pages in light and
 * dark.
 */
#include "ui/redis/transfer/transfer_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/redis_databases.h"
#include "support/screenshots.h"
#include "support/server_lock.h"
#include "support/tab_walk.h"
#include "transfer/redis/backup_file.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/theme.h"
#include "ui/redis/server/redis_ui_fixture.h"
#include "ui/redis/transfer/transfer_pane.h"

namespace velmo::ui::redis::transfer_dialog {
namespace {

using testing::Product;

VELMO_QT_TEST_APPLICATION();

// The expected texts below spell this database as db14, and the tests flush it, so it must hold
// nothing worth keeping and cannot change without those texts.
constexpr std::uint32_t kDb = velmo::test::redis_db::kTransferDialog;

// The prompt's answer, as a click on its accept button gives it.
void answer(QFileDialog* prompt, const std::filesystem::path& path) {
    // The directory goes first because the selection that follows is a bare file name, which the
    // prompt resolves inside its current directory.
    prompt->setDirectory(QString::fromStdString(path.parent_path().string()));
    prompt->selectFile(QString::fromStdString(path.filename().string()));
    // The user confirms replacing a file that is there.
    prompt->setOption(QFileDialog::DontConfirmOverwrite);
    // What the user types over the proposed name.
    if (auto* name = prompt->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QString::fromStdString(path.filename().string()));
    // QFileDialog declares accept() protected while QDialog has it public. The call through the
    // base still reaches the file dialog's own override, because accept() is virtual.
    static_cast<QDialog*>(prompt)->accept();
}

// Reads in binary mode, so line ends and byte counts are compared exactly as written. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The parameter picks the product, which decides both the server used and the kind stored in the
// connection record.
class TransferDialogUi : public testing::RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(
            server, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        // The lock is taken before the first flush. Its name is built from the port, and the pages
        // test further down builds the same name, because both flush and fill the same database of
        // that server.
        lock_.emplace("redis-transfer-" + std::to_string(server.port));
        record_ = standalone_record(
            server, "transfer-ui",
            GetParam() == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
        save({record_.clone()});
        driver_ = driver_of(record_);
        ASSERT_TRUE(driver_);
        // Tests compare exact key counts, such as "Exported 120 keys", so keys left from an
        // earlier run would make them fail.
        ASSERT_TRUE(driver_->run_pipeline(kDb, {{"FLUSHDB"}}));
        window_ = std::make_unique<QWidget>();
        window_->resize(700, 500);
        window_->show();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an assertion ended SetUp early, so the driver may
        // still be null here. The result is dropped because the next SetUp flushes again.
        if (driver_) (void)driver_->run_pipeline(kDb, {{"FLUSHDB"}});
    }
    // The version is fixed instead of read from the server, so labels and version warnings read
    // the same whichever server and product the test runs on.
    RedisTransferTarget target() const { return {"7.0.15", "prod cache #2", driver_, kDb, false}; }
    // The caller owns the dialog as a local of the test body, so it is destroyed before the
    // fixture's window.
    std::unique_ptr<TransferDialog> dialog(TransferMode mode, bool embedded = false) {
        auto d = std::make_unique<TransferDialog>(target(), std::move(mode), window_.get());
        d->set_embedded(embedded);
        return d;
    }
    // Returns null when the page has no such button, and several tests use that as their check for
    // absence. Code that dereferences the result relies on the button being on the current page.
    static kit::Button* button(QWidget* dialog, const char* id) {
        return dialog->findChild<kit::Button*>(id);
    }
    // A missing label and an empty one both give an empty string, so an isEmpty() check passes for
    // either. Where presence itself matters the tests call findChild instead.
    static QString label(QWidget* dialog, const char* id) {
        auto* l = dialog->findChild<QLabel*>(id);
        return l ? l->text() : QString();
    }
    // A failed assertion returns from this helper only; the calling test carries on to its own
    // next check.
    static void click_start(TransferDialog& d) {
        auto* start = button(&d, "transfer-start");
        ASSERT_TRUE(start);
        ASSERT_TRUE(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
    }
    // Start, then the save prompt's answer.
    void save_as(TransferDialog& d, const std::filesystem::path& path) {
        click_start(d);
        ASSERT_TRUE(wait_for([&] { return d.save_prompt() != nullptr; }));
        auto* prompt = d.save_prompt();
        answer(prompt, path.string());
    }

    // Optional because the port in the lock's name is known only in SetUp. As the first member
    // declared here it is destroyed last, after the window and this fixture's hold on the driver,
    // and after the flush in TearDown.
    std::optional<test::ServerLock> lock_;
    storage::StoredConnectionConfig record_;
    std::shared_ptr<db::redis::KvDriver> driver_;
    std::unique_ptr<QWidget> window_;
    // Some tests count the entries in this folder to prove that no temporary file stays behind, so
    // helpers must not put files of their own in it.
    storage::testing::TempFolder temp_;
};

TEST_P(TransferDialogUi, ExportAsksForTheFileOnceThenWritesItAndCloses) {
    fill(driver_, kDb, "k", 120);
    auto d = dialog(mode::Export{{ExportScope::AllKeys{}}});
    EXPECT_EQ(d->title(), "Export Keys (db14)");
    const auto* icon = d->findChild<QLabel*>("redis-transfer-icon");
    ASSERT_TRUE(icon) << "the header shows the mode's icon beside its title";
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(label(d.get(), "redis-transfer-scope"), "Scope: All keys in the current database");
    // Each character that does not suit a file name becomes one underscore: in "prod cache #2" the
    // first blank gives one, and the second blank and the # give two in a row.
    EXPECT_TRUE(d->suggested_name().starts_with("prod_cache__2-db14-"));
    EXPECT_TRUE(d->suggested_name().ends_with(".redis"));

    click_start(*d);
    ASSERT_TRUE(wait_for([&] { return d->save_prompt() != nullptr; }));
    // While the prompt is open Start is off and a second Start asks nothing more.
    EXPECT_TRUE(d->start_disabled());
    EXPECT_FALSE(button(d.get(), "transfer-start")->isEnabled());
    auto* first = d->save_prompt();
    // Called directly because a click on the disabled button would do nothing and so would not
    // test the guard inside start().
    d->start();
    EXPECT_EQ(d->save_prompt(), first);
    EXPECT_EQ(d->findChildren<QFileDialog*>().size(), 1);

    // The spy is connected before the prompt is answered, so a close request sent as soon as the
    // export ends is still counted.
    QSignalSpy closing(d.get(), &TransferDialog::close_requested);
    const auto path = temp_ / "keys.redis";
    answer(first, path.string());
    ASSERT_TRUE(wait_for([&] { return closing.count() == 1; }));
    EXPECT_FALSE(d->running());
    EXPECT_FALSE(d->message());
    EXPECT_TRUE(has_toast(window_.get(), "Exported 120 keys"));
    const auto text = read_file(path);
    EXPECT_NE(text.find("UNLINK k0\nSET k0 v KEEPTTL\n"), std::string::npos);
    // Each key takes two lines, an UNLINK and a SET, so 120 keys give 240 line ends. The search
    // above accepts the pair anywhere in the text, as the order of the keys is not fixed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 240);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.path()), {}), 1);
}

TEST_P(TransferDialogUi, DismissingTheSavePromptLeavesTheFormAsItWas) {
    auto d = dialog(mode::Backup{});
    click_start(*d);
    ASSERT_TRUE(wait_for([&] { return d->save_prompt() != nullptr; }));
    // Rejecting the prompt must start no run and must also release Start, which was off while the
    // prompt was open; otherwise the form could not be used again.
    d->save_prompt()->reject();
    ASSERT_TRUE(wait_for([&] { return d->save_prompt() == nullptr; }));
    EXPECT_FALSE(d->running());
    EXPECT_FALSE(d->message());
    EXPECT_FALSE(d->start_disabled());
    EXPECT_TRUE(button(d.get(), "transfer-start")->isEnabled());
}

TEST_P(TransferDialogUi, FormatSwitchChangesOnlyTheDescription) {
    // The key's last byte is not valid UTF-8, so the label shows it as the four characters \xff
    // instead of losing it.
    auto d = dialog(mode::Export{{ExportScope::Keys{{"only\xff"}}}});
    EXPECT_EQ(label(d.get(), "redis-transfer-scope"), "Scope: Key only\\xff");
    auto* ttl = d->findChild<QCheckBox*>("transfer-ttl");
    ASSERT_TRUE(ttl);
    ttl->click();
    ASSERT_TRUE(wait_for([&] { return !d->include_ttl(); }));
    d->set_format(ExportFormat::Json);
    EXPECT_TRUE(label(d.get(), "redis-transfer-format-desc").startsWith("JSON array"));
    // Looked up again instead of reusing ttl, because changing the format rebuilds the page and
    // the earlier check box may be gone. The cleared choice has to survive that rebuild.
    ASSERT_TRUE(d->findChild<QCheckBox*>("transfer-ttl"));
    EXPECT_FALSE(d->findChild<QCheckBox*>("transfer-ttl")->isChecked());
    EXPECT_TRUE(d->suggested_name().ends_with(".json"));
    // One key is shown by its name, several by their number.
    auto two = dialog(mode::Export{{ExportScope::Keys{{"a", "b"}}}});
    EXPECT_EQ(label(two.get(), "redis-transfer-scope"), "Scope: 2 keys");
    auto pattern = dialog(mode::Export{{ExportScope::Pattern{"user:*"}}});
    EXPECT_EQ(label(pattern.get(), "redis-transfer-scope"), "Scope: Keys matching user:*");
}

// The dialog builds its page anew on each change; the keys stay on the control that made it.
TEST_P(TransferDialogUi, TheKeysStayOnTheChoiceTheyChanged) {
    auto d = dialog(mode::Export{{ExportScope::Keys{{"a"}}}});
    d->show();
    d->activateWindow();
    // Keyboard focus belongs to the active window, so the keys are sent only once the dialog is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    EXPECT_EQ(velmo::test::focus_after_rebuild(d.get(), "transfer-format-0", Qt::Key_Right),
              "transfer-format-1");
    EXPECT_EQ(velmo::test::focus_after_rebuild(d.get(), "transfer-ttl", Qt::Key_Space),
              "transfer-ttl");
    // Shows that the keys changed the choices and did not just move the focus: Right selected the
    // second format, whose files end in .json, and Space cleared the TTL box.
    EXPECT_TRUE(d->suggested_name().ends_with(".json"));
    EXPECT_FALSE(d->include_ttl());
}

TEST_P(TransferDialogUi, EmbeddedBackupThenRestoreShowTheirDonePages) {
    fill(driver_, kDb, "b", 1200);
    auto backup = dialog(mode::Backup{}, true);
    // An embedded dialog leaves out its own title and icon, and it ends on a done page where a
    // free-standing export asks to be closed.
    EXPECT_FALSE(backup->findChild<QLabel*>("redis-transfer-title"));
    EXPECT_FALSE(backup->findChild<QLabel*>("redis-transfer-icon"));
    const auto path = temp_ / "db.redisdump";
    save_as(*backup, path);
    ASSERT_TRUE(wait_for([&] { return backup->done().has_value(); }));
    EXPECT_EQ(backup->done()->key_count, 1200u);
    EXPECT_EQ(backup->done()->output_path, path.string());
    ASSERT_TRUE(backup->done()->file_size);
    EXPECT_EQ(*backup->done()->file_size, std::filesystem::file_size(path));
    ASSERT_TRUE(backup->findChild<QWidget*>("redis-done"));
    EXPECT_TRUE(button(backup.get(), "transfer-reveal"));
    EXPECT_TRUE(button(backup.get(), "transfer-done-close"));
    EXPECT_TRUE(wait_for([&] { return has_toast(window_.get(), "Backed up 1200 keys"); }));

    // Emptied so that the keys found after the restore can only have come from the backup file.
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"FLUSHDB"}}));
    auto restore = dialog(mode::Restore{}, true);
    EXPECT_TRUE(restore->findChild<QLabel*>("redis-restore-no-file"));
    EXPECT_TRUE(button(restore.get(), "redis-restore-choose-file"));
    // Without a chosen file there is nothing to restore, so Start stays off until the prompt below
    // is answered.
    EXPECT_FALSE(button(restore.get(), "transfer-start")->isEnabled());
    EXPECT_FALSE(restore->findChild<QLabel*>("redis-restore-source"));
    ASSERT_TRUE(restore->findChild<QCheckBox*>("transfer-replace"));

    auto* prompt = restore->choose_backup_file();
    ASSERT_TRUE(prompt);
    answer(prompt, path.string());
    ASSERT_TRUE(
        wait_for([&] { return restore->findChild<QLabel*>("redis-restore-source") != nullptr; }));
    // The version and database named as the source are those the backup above was made with:
    // 7.0.15 from target(), and db14.
    EXPECT_EQ(label(restore.get(), "redis-restore-source"),
              "From Redis 7.0.15 db14; will restore to current db14.");
    EXPECT_EQ(label(restore.get(), "redis-restore-file"), "db.redisdump");
    EXPECT_TRUE(button(restore.get(), "redis-restore-change-file"));
    // The shared backup file picker: size, modified time and the folder with its copy button.
    ASSERT_TRUE(restore->findChild<QWidget*>("backup-file-picker"));
    EXPECT_EQ(label(restore.get(), "backup-file-size"),
              QString::fromStdString(lib::format_byte_size(std::filesystem::file_size(path))));
    EXPECT_TRUE(label(restore.get(), "backup-file-modified").startsWith("Modified "))
        << label(restore.get(), "backup-file-modified").toStdString();
    EXPECT_EQ(label(restore.get(), "backup-file-folder"),
              QString::fromStdString(path.parent_path().string()));
    EXPECT_TRUE(restore->findChild<QWidget*>("redis-restore-file-dir"));
    click_start(*restore);
    ASSERT_TRUE(wait_for([&] { return restore->done().has_value(); }));
    EXPECT_EQ(restore->done()->key_count, 1200u);
    // The size and the reveal button belong to a written file, so a finished restore has neither.
    // The lookup of b1199, the last of the 1200 keys, shows that the run reached the end.
    EXPECT_FALSE(restore->done()->file_size);
    EXPECT_FALSE(button(restore.get(), "transfer-reveal"));
    EXPECT_TRUE(exists(driver_, kDb, "b1199"));

    QSignalSpy closing(restore.get(), &TransferDialog::close_requested);
    QTest::mouseClick(button(restore.get(), "transfer-done-close"), Qt::LeftButton);
    EXPECT_EQ(closing.count(), 1);
}

TEST_P(TransferDialogUi, RestoreWarnsOfANewerMajorVersionAndFailsOnAVanishedFile) {
    const auto path = temp_ / "new.redisdump";
    std::ofstream(path) << transfer::redis::header_line("8.0.1", 2);
    // The header line alone is enough for reading the file's information; no key is needed for the
    // version check.
    auto d = dialog(mode::Restore{read_backup_file_info(path.string()).value()});
    EXPECT_EQ(label(d.get(), "redis-transfer-file"), "File: new.redisdump");
    EXPECT_EQ(label(d.get(), "redis-restore-version-warning"),
              "Backup is from a newer Redis version (8.0.1); current server is 7.0.15. Restore may "
              "fail.");
    // Only the major version counts: 8.0.1 against 7.0.15 warns, while 7.2.4 does not although it
    // is newer. An empty version, as in the next dialog, cannot be compared and gives no warning
    // either.
    auto same = dialog(
        mode::Restore{BackupFileInfo{std::nullopt, path.string(), "7.2.4", std::nullopt, 0}});
    EXPECT_TRUE(label(same.get(), "redis-restore-version-warning").isEmpty());
    auto unknown =
        dialog(mode::Restore{BackupFileInfo{std::nullopt, path.string(), "", std::nullopt, 0}});
    EXPECT_TRUE(label(unknown.get(), "redis-restore-version-warning").isEmpty());

    // The file goes after the dialog has read its information, so the failure comes from the run
    // itself. Start is on again afterwards, since the same restore may be tried once more.
    std::filesystem::remove(path);
    click_start(*d);
    ASSERT_TRUE(wait_for([&] { return d->message().has_value(); }));
    EXPECT_EQ(*d->message(), "Failed to open file: No such file or directory");
    EXPECT_FALSE(d->running());
    EXPECT_TRUE(button(d.get(), "transfer-start")->isEnabled());
}

// The restore job reads the file's last bytes before its first key: a backup cut at a line end
// after two whole batches sends none of them.
TEST_P(TransferDialogUi, RestoreJobSendsNoKeyOfABackupCutAtALineEnd) {
    fill(driver_, kDb, "c", 1200);
    std::atomic<std::uint64_t> done{0}, total{0}, found{0};
    const std::atomic<bool> cancel{false};
    const auto path = temp_ / "whole.redisdump";
    FileJob job{mode::Backup{}, path.string(), "7.0.15", driver_, kDb};
    // The jobs are called directly on the test's thread, without a dialog, so each result is the
    // returned outcome. The cancel flag stays false throughout.
    ASSERT_TRUE(std::holds_alternative<outcome::Done>(file_job(job, {done, total, found}, cancel)));
    std::istringstream whole(read_file(path));
    std::string cut;
    std::string line;
    // Keeps the first 1001 lines, each whole and with its line end, so no single line looks
    // damaged. What is missing is the closing line, which the expected message names.
    for (int n = 0; n < 1001 && std::getline(whole, line); ++n) cut += line + "\n";
    const auto cut_path = temp_ / "cut.redisdump";
    std::ofstream(cut_path, std::ios::binary) << cut;
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"FLUSHDB"}}));

    const auto restored =
        restore_job(cut_path.string(), *driver_, kDb, false, {done, total, found}, cancel);
    ASSERT_TRUE(std::holds_alternative<outcome::Failed>(restored));
    EXPECT_EQ(std::get<outcome::Failed>(restored).text,
              "Invalid data format: The backup file does not end with the last line it promises: "
              "it was cut short, or text was added after that line (0 keys restored)");
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) names.push_back("c" + std::to_string(i));
    // Asks for all 1200 names in one call. A name without a key comes back as an empty entry, so a
    // count of zero filled entries proves that nothing was written.
    const auto details = driver_->key_details(kDb, names);
    ASSERT_TRUE(details);
    EXPECT_EQ(std::count_if(details->begin(), details->end(),
                            [](const auto& key) { return key.has_value(); }),
              0);
}

TEST_P(TransferDialogUi, ImportWithFailuresShowsTheSummaryAndCannotRunAgain) {
    ASSERT_TRUE(driver_->run_pipeline(kDb, {{"SET", "str", "x"}}));
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += "LPUSH str x" + std::to_string(i) + "\nSET ok" + std::to_string(i) + " 1\n";
    const auto path = temp_ / "cmds.redis";
    std::ofstream(path) << text;
    auto commands = read_command_file(path.string());
    ASSERT_TRUE(commands);
    auto d = dialog(mode::Import{path.string()});
    d->set_commands(
        std::make_shared<const std::vector<transfer::redis::ParsedCommand>>(std::move(*commands)));
    EXPECT_EQ(label(d.get(), "redis-transfer-count"),
              "50 commands will be executed in order on db14");
    EXPECT_EQ(label(d.get(), "redis-transfer-file"), "File: cmds.redis");
    QSignalSpy changed(d.get(), &TransferDialog::database_changed);
    click_start(*d);
    ASSERT_TRUE(wait_for([&] { return d->message().has_value(); }));
    EXPECT_TRUE(
        d->message()->starts_with("Succeeded 25, failed 25:\nLine 1  LPUSH str x0\n    WRONGTYPE"))
        << *d->message();
    // The bytes are the UTF-8 form of an ellipsis: the message lists the first failures and is
    // then cut short.
    EXPECT_TRUE(d->message()->ends_with("\n\xE2\x80\xA6"));
    // The run gives up its commands, and without them Start stays off. A second run would repeat
    // the 25 commands that already took effect.
    EXPECT_FALSE(d->commands());
    EXPECT_FALSE(button(d.get(), "transfer-start")->isEnabled());
    // The commands that succeeded are in the database: its views reload.
    EXPECT_EQ(changed.count(), 1);
    // Goes past the disabled button to show that start() itself refuses when there are no
    // commands.
    d->start();
    EXPECT_FALSE(d->running());
    EXPECT_TRUE(exists(driver_, kDb, "ok24"));
}

TEST_P(TransferDialogUi, WorkspaceImportOfAFileThatIsNotTextOpensWithTheReason) {
    const auto path = temp_ / "binary.redis";
    // The bytes FF and FE cannot occur in UTF-8, so reading the file as commands fails before
    // anything is parsed.
    std::ofstream(path, std::ios::binary) << "SET a \xff\xfe\n";
    auto* prompt = open_import(target(), window_.get());
    answer(prompt, path.string());
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(window_.get()) != nullptr; }));
    // The workspace opens the transfer dialog inside a kit::Dialog, so it is found as a child of
    // the topmost one.
    auto* d = top_dialog<kit::Dialog>(window_.get())->findChild<TransferDialog*>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->message(), "Failed to read file: stream did not contain valid UTF-8");
    EXPECT_FALSE(d->commands());
    EXPECT_FALSE(button(d, "transfer-start")->isEnabled());
    EXPECT_TRUE(label(d, "redis-transfer-count").isEmpty());
    // With no run going, Cancel closes the dialog; during a run the same button stops the run and
    // leaves the dialog open.
    QTest::mouseClick(button(d, "transfer-cancel"), Qt::LeftButton);
    EXPECT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(window_.get()) == nullptr; }));
}

TEST_P(TransferDialogUi, WorkspaceRestoreOfAnEmptyFileToastsAndOpensNothing) {
    const auto path = temp_ / "empty.redisdump";
    std::ofstream(path) << "";
    bool changed = false;
    // The callback reports a changed database. It captures a local by reference, which holds
    // because the test waits for the outcome before it returns.
    auto* prompt = open_restore(target(), window_.get(), [&changed] { changed = true; });
    answer(prompt, path.string());
    ASSERT_TRUE(wait_for([&] {
        return has_toast(window_.get(),
                         "Failed to restore: Invalid data format: Backup file is empty");
    }));
    // The empty file is refused while its information is being read, so the reason has no dialog
    // to appear in and is shown as a toast on the window.
    EXPECT_FALSE(top_dialog<kit::Dialog>(window_.get()));
    EXPECT_FALSE(changed);
}

TEST_P(TransferDialogUi, StoppingABackupLeavesNoFileAndSaysCancelled) {
    // So many keys keep the backup busy long enough for the wait below to see it running and for
    // Cancel to arrive before it ends.
    fill(driver_, kDb, "s", 20000);
    auto d = dialog(mode::Backup{});
    const auto path = temp_ / "stopped.redisdump";
    std::ofstream(path) << "the old file";
    save_as(*d, path);
    ASSERT_TRUE(wait_for([&] { return d->running(); }));
    QTest::mouseClick(button(d.get(), "transfer-cancel"), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !d->running(); }, 60000));
    EXPECT_EQ(d->message(), "Cancelled");
    // A stopped backup must not touch the file it was to replace: the old text is intact, and the
    // single folder entry counted next is that old file, with no partial one beside it.
    EXPECT_EQ(read_file(path), "the old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.path()), {}), 1);
}

// Runs every TEST_P above once for each product, with the product's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Products, TransferDialogUi,
                         ::testing::Values(Product::Redis, Product::Valkey), testing::product_name);

}  // namespace
}  // namespace velmo::ui::redis::transfer_dialog

namespace velmo::ui::redis::transfer_dialog {
namespace {

// Takes no lock and flushes nothing, because its test opens dialogs without starting any transfer.
class TransferPaneUi : public testing::RedisUi {};

TEST_F(TransferPaneUi, EmbedsTheDialogOnceConnectedAndSaysWhyNot) {
    VELMO_REQUIRE_SERVER(server, test_servers::redis());
    auto good = standalone_record(server, "pane-good");
    auto bad = standalone_record(server, "pane-bad");
    // No Redis server is expected on port 1, so connecting with this record fails.
    bad.port = 1;
    save({good.clone(), bad.clone()});
    QWidget window;
    // The database arrives as text and becomes a number in the target, "14" to 14. The flag after
    // it chooses the mode: true gives a restore, false a backup.
    TransferPane restore(shared_manager(), good, "14", true, &window);
    ASSERT_TRUE(wait_for([&] { return restore.dialog() != nullptr; }));
    EXPECT_TRUE(restore.dialog()->embedded());
    EXPECT_TRUE(std::holds_alternative<mode::Restore>(restore.dialog()->mode()));
    EXPECT_EQ(restore.dialog()->target().db, 14u);
    // Here the version comes from the connected server and not from a fixed target, so the test
    // needs a Redis 7 server.
    EXPECT_TRUE(restore.dialog()->target().server_version.starts_with("7."));
    EXPECT_TRUE(restore.dialog()->findChild<kit::Button*>("redis-restore-choose-file"));

    TransferPane backup(shared_manager(), good, "3", false, &window);
    ASSERT_TRUE(wait_for([&] { return backup.dialog() != nullptr; }));
    EXPECT_TRUE(std::holds_alternative<mode::Backup>(backup.dialog()->mode()));
    EXPECT_EQ(backup.dialog()->title(), "Backup db3");

    TransferPane failing(shared_manager(), bad, "0", false, &window);
    // Only the start of the text is compared, because the reason after it depends on the system.
    ASSERT_TRUE(wait_for([&] {
        return failing.status_label()->text().startsWith(
            QString::fromUtf8("Couldn\u2019t connect: "));
    }));
    EXPECT_FALSE(failing.dialog());
}

}  // namespace
}  // namespace velmo::ui::redis::transfer_dialog

namespace velmo::ui::redis::transfer_dialog {
namespace {

// The dialog's pages as the program draws them, in light and dark; with VELMO_SCREENSHOT_DIR set
// each is saved as a picture (and, on a real display, the screen too).
class TransferDialogPages : public testing::RedisUi {
  protected:
    // The theme is global to the process, so it goes back to light here, also when a failed
    // assertion ended the test during the dark pass. The look is refreshed after the switch so
    // that it follows the theme.
    void TearDown() override {
        kit::Theme::global().set_dark(false);
        appearance::refresh_application_look();
        kit::wait_for_background_jobs();
    }
    static void picture(QWidget* widget, const std::string& name) {
        velmo::test::save_screenshot(widget, name);
    }
};

TEST_F(TransferDialogPages, FormsProgressAndDonePagesInLightAndDark) {
    VELMO_REQUIRE_SERVER(server, test_servers::redis());
    test::ServerLock lock("redis-transfer-" + std::to_string(server.port));
    auto r = standalone_record(server, "pages");
    save({r.clone()});
    auto driver = driver_of(r);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->run_pipeline(kDb, {{"FLUSHDB"}}));
    fill(driver, kDb, "page:", 3000);
    storage::testing::TempFolder temp;
    const RedisTransferTarget target{"7.0.15", "prod cache", driver, kDb, false};
    for (const bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        appearance::refresh_application_look();
        // This string has the same name as the namespace. The mode:: names below still compile
        // because lookup before :: passes over variables.
        const std::string mode = dark ? "dark" : "light";
        QWidget window;
        window.resize(900, 700);
        window.show();

        auto* exporting = open_dialog(target, mode::Export{{ExportScope::AllKeys{}}}, &window);
        ASSERT_TRUE(exporting->isVisible());
        picture(exporting->window(), "redis-export-" + mode);
        // Closed before the next page opens, so that each picture shows one dialog. window() is
        // the top-level window around the dialog.
        exporting->window()->close();

        const auto backup = temp / ("b-" + mode + ".redisdump");
        // The newer major version makes the restore page show its warning, so the picture includes
        // it.
        std::ofstream(backup) << transfer::redis::header_line("8.0.1", 3);
        auto* restoring = open_dialog(
            target, mode::Restore{read_backup_file_info(backup.string()).value()}, &window);
        ASSERT_FALSE(
            restoring->findChild<QLabel*>("redis-restore-version-warning")->text().isEmpty());
        picture(restoring->window(), "redis-restore-" + mode);
        restoring->window()->close();

        // Declared after window and therefore destroyed before it, so the window does not try to
        // delete a dialog that lives on the stack.
        TransferDialog embedded(target, mode::Backup{}, &window, &window);
        embedded.set_embedded(true);
        embedded.resize(600, 360);
        embedded.show();
        // Starts the run with a given path, without the save prompt that Start would open.
        embedded.start_file_run((temp / ("done-" + mode + ".redisdump")).string());
        ASSERT_TRUE(wait_for([&] { return embedded.done().has_value(); }));
        picture(&embedded, "redis-backup-done-" + mode);
        // Background jobs finish here, before the dialog and the window go out of scope at the end
        // of the pass.
        kit::wait_for_background_jobs();
    }
}

}  // namespace
}  // namespace velmo::ui::redis::transfer_dialog
