// The table tab's Export… button on SQLite: the dialog opens on the tab's table with its filter
// and sort as "Current Filtered Results", and writes those rows, or all of them when asked.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "table_tab/filter_bar_testing.h"
#include "ui/content/table_export_opener.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/table_tab_fixture.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/card.h"

// Drives an export from the tab's button to the finished file. The fixture opens the tab, two
// filter rows and a sort narrow it to three rows, and run_export then clicks the button, picks a
// scope, writes a CSV and returns the scope label's text from before and after the choice. The
// filter and sort stay applied for both runs, so the second one shows that All Rows leaves them
// out of the file.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using testing::TableTabView;
using velmo::test::process_events_until;

// Binary mode keeps the line ends as written, so the comparison is byte for byte. A file that
// can't be opened reads as an empty text.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TableTabView, ExportWritesTheTabsFilteredAndSortedRowsOrAllRows) {
    install_table_export();
    open(10);
    auto* button = tab_->findChild<QPushButton*>("btn-export");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());

    ASSERT_TRUE(process_events_until(
        [&] { return tab_->model().structure_state() == StructureState::Loaded; }));
    click("btn-toggle-filter");
    testing::fill_row(tab_->filter_bar(), 0, "grp", db::driver::FilterOperator::Eq, "a");
    // No column makes this a raw row. Its input is kept because the key press that applies the
    // filter goes to it.
    auto* raw = testing::fill_row(tab_->filter_bar(), 1, std::nullopt,
                                  db::driver::FilterOperator::Raw, "id < 6");
    QTest::keyClick(raw, Qt::Key_Return, Qt::ControlModifier);
    wait_page();
    tab_->set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
    wait_page();
    ASSERT_EQ(ids(), (std::vector<std::string>{"5", "3", "1"}));

    // The lambda returns a value, so the ASSERT macros can't be used in it. A missing widget comes
    // back as a bracketed text instead, which fails the caller's comparison and says what was
    // lacking.
    const auto run_export = [&](bool all_rows, const std::filesystem::path& path) -> std::string {
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = tab_->window()->findChild<export_dialog::ExportDialog*>();
        if (!dialog) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<export_dialog::ExportDialog*>(top)) dialog = found;
        }
        if (!dialog) return "<no dialog>";
        const std::string scope = dialog->scope_label()->text().toStdString();
        EXPECT_TRUE(dialog->filtered_scope());
        if (all_rows) {
            // Several widgets may bear this name, and only a visible one can take the click.
            QWidget* all = nullptr;
            for (auto* button : dialog->findChildren<QWidget*>("export-scope-1"))
                if (button->isVisible()) all = button;
            if (!all) return "<no scope choice>";
            // A widget that is not laid out yet has an empty rectangle, and its centre would be no
            // place to click.
            process_events_until([&] { return !all->rect().isEmpty(); });
            QTest::mouseClick(all, Qt::LeftButton, {}, all->rect().center());
            process_events_until(
                [&] { return dialog->scope_label()->text().endsWith("All Rows"); });
            EXPECT_FALSE(dialog->filtered_scope());
        }
        const std::string after = dialog->scope_label()->text().toStdString();
        // The guard turns null if the dialog is destroyed during the export, so the wait ends on
        // either outcome without touching a dead pointer.
        QPointer<export_dialog::ExportDialog> guard(dialog);
        dialog->start_export(path.string());
        EXPECT_TRUE(process_events_until([&] { return !guard || !guard->running(); }, 15000));
        // A dialog left behind could be found by the next run in place of its own.
        if (guard) delete guard.data();
        return scope + " | " + after;
    };
    EXPECT_EQ(run_export(false, dir_ / "filtered.csv"),
              "main.t \u00b7 Current Filtered Results | main.t \u00b7 Current Filtered Results");
    EXPECT_EQ(file_text(dir_ / "filtered.csv"), "id,grp,note\n5,a,\n3,a,n3\n1,a,n1\n");
    EXPECT_EQ(run_export(true, dir_ / "all.csv"),
              "main.t \u00b7 Current Filtered Results | main.t \u00b7 All Rows");
    const auto all = file_text(dir_ / "all.csv");
    // One header line and 25 rows make 26 line ends, although the tab still shows three rows.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 26) << all;
    EXPECT_TRUE(all.starts_with("id,grp,note\n1,a,n1\n2,b,n2\n")) << all;
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
