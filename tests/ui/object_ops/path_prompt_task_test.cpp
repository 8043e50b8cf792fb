/*
 * Drives the file prompts without a user: a test starts one, picks a path in the returned dialog,
 * accepts it and looks at what the callback received. The plain prompt passes on the path alone;
 * the backup prompt adds the dump header it read from the file, or the reason it could not. Each
 * prompt takes a view object besides its window, and the second test shows the plain one dropping
 * its callback once that view is gone.
 */
#include "ui/object_ops/path_prompt_task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileDialog>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>

#include "storage/temp_folder.h"
#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::object_ops {
namespace {

class PathPromptTask : public ::testing::Test {
  protected:
    void SetUp() override { window_.show(); }
    std::string write(const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a dialog or reader opens the file. Each call writes the same path and replaces
        // the bytes of the one before.
        std::ofstream(file_, std::ios::binary) << bytes;
        return file_.string();
    }
    static void choose(QFileDialog* dialog, const std::string& path) {
        dialog->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still reaches the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();  // the dialog's own check of the choice runs
    }

    QWidget window_;
    storage::testing::TempFolder scratch_;
    // Built from scratch_, so it has to stay declared after it: members are initialized in
    // declaration order.
    std::filesystem::path file_ = scratch_ / "prompt.jsonl";
};

TEST_F(PathPromptTask, ContinuesWithTheChosenFileOnly) {
    QObject view;
    const auto path = write("x");
    std::optional<std::string> chosen;
    auto* dialog = start_path_prompt(&window_, &view, {"Pick", "Import", false},
                                     [&](const std::string& p) { chosen = p; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Import");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    choose(dialog, path);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::filesystem::path(*chosen), std::filesystem::path(path));

    // Cancelling continues with nothing.
    chosen.reset();
    dialog = start_path_prompt(&window_, &view, {"Pick", "Import", false},
                               [&](const std::string& p) { chosen = p; });
    dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chosen);

    // Folders are asked for as folders.
    dialog =
        start_path_prompt(&window_, &view, {"Pick", "Restore", true}, [](const std::string&) {});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
}

TEST_F(PathPromptTask, AReleasedViewEndsSilently) {
    auto view = std::make_unique<QObject>();
    const auto path = write("x");
    bool called = false;
    auto* dialog = start_path_prompt(&window_, view.get(), {"Pick", "Import", false},
                                     [&](const std::string&) { called = true; });
    // The view goes away while the dialog is still open. The flag belongs to the test and not to
    // the view, so a callback that ran anyway would be noticed.
    view.reset();
    choose(dialog, path);
    EXPECT_FALSE(called);
}

TEST_F(PathPromptTask, TheBackupPromptReadsTheHeaderFirst) {
    QObject view;
    struct Case {
        std::string bytes;
        std::optional<std::string> database;  // nothing: the header is refused
    };
    const Case cases[] = {
        {"{\"format\":\"velmo-mongo-dump\",\"version\":1,\"database\":\"shop\"}\n{\"doc\":{}}\n",
         "shop"},
        {"not json\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto path = write(c.bytes);
        // Empty until the callback runs, so the wait below can tell "no answer yet" from an answer
        // that is a refusal.
        std::optional<OperationOutcome<transfer::mongo::DumpHeader>> got;
        auto* dialog = start_backup_header_prompt(
            &window_, &view, {"Restore Database", "Restore", false},
            [&](const std::string&, const OperationOutcome<transfer::mongo::DumpHeader>& header) {
                got = header;
            });
        choose(dialog, path);
        ASSERT_TRUE(test::process_events_until([&] { return got.has_value(); }));
        if (c.database) {
            ASSERT_TRUE(*got) << got->error();
            EXPECT_EQ((*got)->database, *c.database);
        } else {
            ASSERT_FALSE(*got);
            // With start position 0, rfind can match only at the beginning, so this checks the
            // prefix and leaves the rest of the parser's message open.
            EXPECT_EQ(got->error().rfind("Header is not valid JSON: ", 0), 0u) << got->error();
        }
    }
}

}  // namespace
}  // namespace velmo::ui::object_ops
