// The ClickHouse forms of the structure view on the test server: Table Options stages the
// comment, TTL and SETTINGS into the draft and reopens with them; the Indexes section's add opens
// New Skip Index, whose statement goes to the preview.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/structure/key_summary.h"
#include "ui/content/structure/structure_view.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/object_ops/form_blocks.h"
#include "ui/object_ops/skip_index_form.h"
#include "ui/object_ops/table_options_form.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::structure {
namespace {

// Only top-level windows are searched, and a hidden one counts as absent, so a dialog that was
// closed but not yet destroyed is no longer found. The null result lets the tests poll both for a
// dialog to open and for it to go away.
QWidget* dialog_named(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
}

TEST(StructureClickHouseForms, TableOptionsStageIntoTheDraftAndSkipIndexesGoToThePreview) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    kit::init_icons();
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    // The name is fixed, so the drop before the CREATE clears what an earlier run left behind: a
    // failed ASSERT returns from the test before the drop at its end.
    const std::string table = "structure_forms";
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
    // The statement names no comment, TTL or SETTINGS, so the setting the form lists further down
    // comes from the server and not from here.
    ASSERT_TRUE((*driver)->execute(ch.database,
                                   "CREATE TABLE " + table +
                                       " (id UInt64, day Date) ENGINE = MergeTree PARTITION BY "
                                       "toYYYYMM(day) ORDER BY id",
                                   1));
    StructureView view;
    view.resize(900, 500);
    view.show();
    bool read_only = false;
    // The lambda reads the local by reference, so flipping read_only later changes the view's
    // answer without setting the source again.
    view.set_read_only_source([&] { return read_only; });
    view.set_target(*driver, std::string("ch"), ch.database, table);
    // Until the options are read the form could not open: no button.
    EXPECT_FALSE(view.table_options_button()->isVisible());
    // The spy must exist before the load starts. wait() counts only a signal emitted while it
    // waits, so the test also relies on the load not finishing inside ensure_loaded().
    QSignalSpy loaded(&view, &StructureView::loaded);
    view.ensure_loaded();
    EXPECT_FALSE(view.table_options_button()->isVisible());
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(view.state(), StructureLoadState::Loaded) << view.failure().toStdString();
    ASSERT_TRUE(view.table_options_button()->isVisible());

    QTest::mouseClick(view.table_options_button(), Qt::LeftButton);
    // The click returns with the dialog already open and not blocking, so it can be looked up at
    // once.
    QWidget* dialog = dialog_named("table-options-dialog");
    ASSERT_TRUE(dialog);
    auto* form = dialog->findChild<object_ops::TableOptionsForm*>();
    ASSERT_TRUE(form);
    // The size is asserted because rows()[0] is used directly below. Only the setting's name is
    // locked; its value stays editable.
    ASSERT_EQ(form->rows().size(), 1u);  // index_granularity = 8192, locked
    EXPECT_FALSE(form->rows()[0].name->isEnabled());
    // The trailing space is deliberate: with the inserted letter the comment becomes "visits ü", a
    // text with a space and a non-ASCII character to carry through the draft.
    QTest::keyClicks(form->comment_input(), "visits ");
    form->comment_input()->insert("ü");  // QTest types ASCII only
    // Emptying the settings is refused by the draft; the form keeps what was typed.
    form->rows()[0].value->clear();
    QTest::mouseClick(form->footer()->ok_button(), Qt::LeftButton);
    EXPECT_EQ(form->footer()->error_line()->text(), "Setting index_granularity is missing a value");
    // The field is still empty after the refusal, so typing gives exactly "4096"; had 8192 been
    // put back, the keys would have been added to it.
    QTest::keyClicks(form->rows()[0].value, "4096");
    QTest::mouseClick(form->footer()->ok_button(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog_named("table-options-dialog") == nullptr; }, 15000));
    // The comment and the settings count as one change each. The TTL was left alone and adds
    // nothing.
    EXPECT_EQ(view.change_count(), 2u);
    ASSERT_TRUE(view.draft().table_options);
    EXPECT_EQ(view.draft().table_options->comment, "visits ü");
    EXPECT_EQ(view.draft().table_options->settings, "index_granularity = 4096");

    // Reopened, the staged values come back with no change counted.
    QTest::mouseClick(view.table_options_button(), Qt::LeftButton);
    // The first dialog has closed, so both pointers are looked up again before use.
    dialog = dialog_named("table-options-dialog");
    ASSERT_TRUE(dialog);
    form = dialog->findChild<object_ops::TableOptionsForm*>();
    EXPECT_EQ(form->comment_input()->text(), "visits ü");
    EXPECT_EQ(form->change_count(), 0u);
    // Calling stage_table_options() directly goes past the form, which shows that the view itself
    // refuses on a read-only connection. The refusal is its returned text. The flag is reset so
    // that the index steps below can run.
    read_only = true;
    EXPECT_EQ(view.stage_table_options("x", "", "index_granularity = 1"),
              "Read-only connection. Table structure can't be changed.");
    read_only = false;
    static_cast<kit::Dialog*>(dialog)->cancel();

    view.set_section(StructureSection::Indexes);
    // In this section adding a row opens a dialog instead of putting an empty row in the grid.
    view.add_row();
    QWidget* skip = dialog_named("skip-index-dialog");
    ASSERT_TRUE(skip);
    auto* skip_form = skip->findChild<object_ops::SkipIndexForm*>();
    ASSERT_TRUE(skip_form);
    EXPECT_EQ(view.change_count(), 2u);  // never a draft row
    QTest::keyClicks(skip_form->name_input(), "ix_day");
    QTest::keyClicks(skip_form->expression_input(), "day");
    QTest::mouseClick(skip_form->footer()->ok_button(), Qt::LeftButton);
    // The form's dialog has its own object name, so waiting for "kit-dialog" can't match the form
    // that is still open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_named("kit-dialog") != nullptr; }, 15000));
    auto* preview = dialog_named("kit-dialog");
    // "kit-dialog" is a general name, so the child named "structure-preview" is what tells that
    // this dialog is the structure preview.
    bool shown = false;
    for (auto* label : preview->findChildren<QWidget*>())
        if (label->objectName() == "structure-preview") shown = true;
    EXPECT_TRUE(shown);
    // The preview is cancelled first, then the form that opened it, which is still there behind
    // it.
    static_cast<kit::Dialog*>(preview)->cancel();
    static_cast<kit::Dialog*>(skip)->cancel();
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
}

TEST(StructureClickHouseForms, TheToolbarSummarisesTheTablesKeys) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    kit::init_icons();
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "structure_key_summary";
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
    // Five sorting columns are more than the summary spells out, and no PRIMARY KEY is written, so
    // that line of the tooltip has to come from what the server reports.
    ASSERT_TRUE((*driver)->execute(ch.database,
                                   "CREATE TABLE " + table +
                                       " (a UInt8, b UInt8, c UInt8, d UInt8, e UInt8, day Date) "
                                       "ENGINE = MergeTree PARTITION BY toYYYYMM(day) "
                                       "ORDER BY (a, b, c, d, e)",
                                   1));
    StructureView view;
    view.resize(900, 500);
    view.show();
    view.set_target(*driver, std::string("ch"), ch.database, table);
    // Until the options are read the form could not open: no button.
    EXPECT_FALSE(view.table_options_button()->isVisible());
    QSignalSpy loaded(&view, &StructureView::loaded);
    view.ensure_loaded();
    EXPECT_FALSE(view.table_options_button()->isVisible());
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(view.state(), StructureLoadState::Loaded) << view.failure().toStdString();
    KeySummaryView* summary = view.key_summary_view();
    ASSERT_TRUE(summary->isVisible());
    // Three columns get a pill and the rest are counted: 5 - 3 gives "+2".
    EXPECT_EQ(summary->pill_texts(), (QStringList{"a", "b", "c", "+2"}));
    const QStringList lines = summary->toolTip().split('\n');
    // The server reports the sorting key as the primary key too.
    ASSERT_EQ(lines.size(), 3) << summary->toolTip().toStdString();
    EXPECT_TRUE(lines[0].startsWith("ORDER BY ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("PRIMARY KEY ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "PARTITION BY toYYYYMM(day)");
    // The DDL section hides both the key summary and the button, though the table stays loaded.
    view.set_section(StructureSection::Ddl);
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(view.table_options_button()->isVisible());
    // A read-only connection shows Table Options disabled.
    view.set_read_only_source([] { return true; });
    view.set_section(StructureSection::Columns);
    EXPECT_TRUE(view.table_options_button()->isVisible());
    EXPECT_FALSE(view.table_options_button()->isEnabled());
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
}

}  // namespace
}  // namespace velmo::ui::content::structure
