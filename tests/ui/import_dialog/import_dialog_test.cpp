// The import dialog against real engines: a file read, mapped and written by clicks, the skip
// mode that reads past a bad record, byte columns that come back as bytes, new tables, and the
// texts that tell whether a failure was rolled back.

#include "ui/import_dialog/import_dialog.h"

#include <duckdb.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <initializer_list>

#include "db/sql/quoting.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/field_shows_whole.h"
#include "support/postgres_long_names.h"
#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "transfer/export_file.h"
#include "ui/appearance/application_look.h"
#include "ui/import_dialog/import_dialog_fixture.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::import_dialog {
namespace {

using storage::DbKind;

using testing::ImportDialogTest;

// Each size, for a dialog opened at it and for one opened at 13 px and changed to it while open.
void expect_at_each_text_size(const test::ThemeFontSize& sizes, std::initializer_list<double> each,
                              const std::function<ImportDialog*()>& open,
                              const std::function<void(ImportDialog*, const std::string&)>& check) {
    for (const double size : each) {
        const std::string at = std::to_string(static_cast<int>(size)) + " px";
        sizes.set(size);
        auto* built = open();
        check(built, at);
        built->close();
        sizes.set(13);
        auto* changed = open();
        sizes.set(size);
        check(changed, at + ", changed while open");
        changed->close();
        test::process_events_until([] { return false; }, 100);  // the queued redraw
    }
}

TEST_F(ImportDialogTest, SqliteImportByHeaderWritesEveryRow) {
    auto r = sqlite_record("lite");
    first_cell(r, "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)");
    auto* dialog =
        open(r, "main", "people", write_file("people.csv", "NAME, Id \nann,1\n\"bo, b\",2\n"));
    EXPECT_EQ(dialog->mapping(), (ColumnMapping{1, 0, std::nullopt}));
    EXPECT_EQ(button(dialog, "import-ok")->text(), "Import 2 rows");
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2u);
    EXPECT_EQ(first_cell(r, "SELECT name FROM people WHERE id = 2"), "bo, b");
    EXPECT_EQ(done_tables, (std::vector<std::string>{"people"}));
    // The success toast is titled with the database.
    const auto toasts = window->findChildren<kit::ToastView*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.front()->notification().title, QStringLiteral("main"));
    EXPECT_EQ(toasts.front()->text(), QStringLiteral("Imported 2 rows"));
    auto* title = toasts.front()->findChild<QLabel*>("kit-toast-title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisibleTo(toasts.front()));
    QTest::mouseClick(button(dialog, "import-done-close"), Qt::LeftButton);
}

// A file whose empty cells mean empty texts, into a NOT NULL text column: with the dialog as it
// opens they are NULLs and the column refuses them with nothing written; unticked, they arrive.
TEST_F(ImportDialogTest, EmptyCellsInANotNullColumnNeedTheOptionUnticked) {
    auto r = sqlite_record("not-null");
    first_cell(r, "CREATE TABLE notes (id INTEGER, v TEXT NOT NULL)");
    const std::string file = write_file("notes.csv", "id,v\n1,\n2,x\n");
    auto* refused = open(r, "main", "notes", file);
    run(refused);
    EXPECT_FALSE(refused->outcome());
    EXPECT_NE(refused->error_text().value_or("").find("NOT NULL"), std::string::npos)
        << refused->error_text().value_or("");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM notes"), "0");
    refused->close();

    auto* dialog = open(r, "main", "notes", file);
    auto* empty_as_null = dialog->findChild<QCheckBox*>("import-empty-null");
    ASSERT_NE(empty_as_null, nullptr);
    EXPECT_TRUE(empty_as_null->isChecked());
    empty_as_null->click();
    EXPECT_FALSE(dialog->options().empty_as_null);
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(first_cell(r, "SELECT group_concat(id || '=' || quote(v), ' ') FROM notes"),
              "1='' 2='x'");
}

// A path longer than the dialog is wide shows on one line, cut with an ellipsis, whole in its
// tooltip; a short one shows whole.
TEST_F(ImportDialogTest, TheFilePathStaysOnOneLine) {
    auto r = sqlite_record("path");
    first_cell(r, "CREATE TABLE t (id INTEGER)");
    for (const std::size_t length : {std::size_t{5}, std::size_t{240}}) {
        SCOPED_TRACE(length);
        const std::string file = write_file(std::string(length, 'p') + ".csv", "id\n1\n");
        auto* dialog = open(r, "main", "t", file);
        settle();
        auto* path = dialog->findChild<QLabel*>("import-path");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(kit::to_utf8(path->toolTip()), file);
        EXPECT_LE(path->mapTo(dialog, QPoint(path->width(), 0)).x(), dialog->width());
        EXPECT_EQ(path->text().endsWith(QChar(0x2026)), length > 5) << kit::to_utf8(path->text());
        dialog->close();
    }
}

// At a larger text size the dialog and its CSV column cells widen with it, so a mapping button
// shows its whole choice, "not import (default)" included, opened at that size or changed to it
// while open.
TEST_F(ImportDialogTest, MappingChoicesReadWholeAtLargeTextSizes) {
    auto r = sqlite_record("sizes");
    first_cell(r, "CREATE TABLE t (id INTEGER, unmapped_column TEXT)");
    const std::string file = write_file("sizes.csv", "id\n1\n");
    const test::ThemeFontSize sizes;
    const auto expect_whole = [](ImportDialog* dialog, const std::string& at) {
        settle();
        for (int row = 0; row < 2; ++row) {
            auto* button =
                dialog->findChild<QPushButton*>(QStringLiteral("import-map-%1").arg(row));
            ASSERT_NE(button, nullptr) << row;
            const int label = button->fontMetrics().horizontalAdvance(button->text());
            EXPECT_GE(button->width(), label) << kit::to_utf8(button->text()) << " at " << at;
        }
    };
    expect_at_each_text_size(
        sizes, {13.0, 20.0}, [&] { return open(r, "main", "t", file); }, expect_whole);
}

// The preview's cells grow with the text and cut only what their shown font cannot fit: a
// header name and a date read whole at each size, a long note ends in an ellipsis, and every
// shown text fits its cell.
TEST_F(ImportDialogTest, PreviewCellsCutOnlyWhatTheirFontCannotFit) {
    auto r = sqlite_record("preview");
    first_cell(r, "CREATE TABLE t (id INTEGER)");
    const QString note = QStringLiteral("a note much longer than any preview cell has room for");
    const std::string file =
        write_file("preview.csv", "email_address,created_at\nann@example.com,2024-01-02T10:00\n" +
                                      kit::to_utf8(note) + ",2024-02-03T11:00\n");
    const test::ThemeFontSize sizes;
    const auto expect_fitted = [&](ImportDialog* dialog, const std::string& at) {
        settle();
        const auto cells = [&](const char* row) {
            auto* line = dialog->findChild<QWidget*>(QString::fromLatin1(row));
            return line ? line->findChildren<QLabel*>() : QList<QLabel*>();
        };
        const auto shown = [&](const char* row) {
            QStringList texts;
            for (QLabel* cell : cells(row)) {
                texts << cell->text();
                EXPECT_LE(cell->fontMetrics().horizontalAdvance(cell->text()),
                          cell->contentsRect().width())
                    << kit::to_utf8(cell->text()) << " at " << at;
            }
            return texts;
        };
        EXPECT_EQ(shown("import-preview-head"),
                  (QStringList{QString(), "email_address", "created_at"}))
            << at;
        EXPECT_EQ(shown("import-preview-row-0"),
                  (QStringList{"1", "ann@example.com", "2024-01-02T10:00"}))
            << at;
        const QStringList second = shown("import-preview-row-1");
        ASSERT_EQ(second.size(), 3) << at;
        EXPECT_TRUE(second[1].endsWith(QChar(0x2026))) << kit::to_utf8(second[1]) << " at " << at;
        EXPECT_EQ(second[2], "2024-02-03T11:00") << at;
    };
    expect_at_each_text_size(
        sizes, {13.0, 20.0}, [&] { return open(r, "main", "t", file); }, expect_fitted);
}

// Where the screen holds the dialog narrower than a large text asks, the column mapping stands
// below the format and write cards rather than squeeze its table column names to a letter or two.
TEST_F(ImportDialogTest, ANarrowDialogStandsTheMappingBelowTheFormatCards) {
    auto r = sqlite_record("stack");
    first_cell(r, "CREATE TABLE t (id INTEGER, name TEXT, email TEXT, country TEXT)");
    const std::string file = write_file("stack.csv", "id\n1\n");
    const test::ThemeFontSize sizes;
    const auto expect_fitted = [](ImportDialog* dialog, const std::string& at) {
        settle();
        const auto names = dialog->findChildren<kit::ElidedLabel*>("import-row-name");
        ASSERT_EQ(names.size(), 4) << at;
        for (const kit::ElidedLabel* name : names)
            EXPECT_EQ(kit::to_utf8(name->shown_text()), kit::to_utf8(name->full_text())) << at;
        auto* format = dialog->findChild<QWidget*>("import-format");
        auto* mapping = dialog->findChild<QWidget*>("import-mapping-card");
        ASSERT_TRUE(format && mapping) << at;
        // Held by its screen to less than the text size asks.
        const bool narrow = dialog->width() < kit::scaled_px(860);
        const auto top_of = [&](const QWidget* w) { return w->mapTo(dialog, QPoint(0, 0)).y(); };
        EXPECT_EQ(top_of(mapping) > top_of(format), narrow) << at;
        EXPECT_LE(mapping->mapTo(dialog, QPoint(mapping->width(), 0)).x(), dialog->width()) << at;
    };
    expect_at_each_text_size(
        sizes, {13.0, 20.0}, [&] { return open(r, "main", "t", file); }, expect_fitted);
}

// Change file asks in a prompt over the window and returns at once; the chosen file replaces the
// dialog's, a cancelled prompt changes nothing, and closing the dialog takes the prompt with it.
TEST_F(ImportDialogTest, ChangeFileAsksWithoutBlockingTheWindow) {
    auto r = sqlite_record("change");
    first_cell(r, "CREATE TABLE t (id INTEGER)");
    const std::string first = write_file("first.csv", "id\n1\n");
    const std::string second = write_file("second.csv", "id\n1\n2\n");
    auto* dialog = open(r, "main", "t", first);
    const auto shown_path = [dialog] {
        auto* path = dialog->findChild<QLabel*>("import-path");
        return path ? kit::to_utf8(path->toolTip()) : std::string();
    };
    const auto ask = [&]() -> QFileDialog* {
        // A prompt that kept the click from returning is closed here, so the test ends anyway.
        struct Click {
            bool returned = false;
            bool blocked = false;
        };
        auto click = std::make_shared<Click>();
        QTimer::singleShot(0, dialog, [click] {
            if (click->returned) return;
            click->blocked = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* prompt = qobject_cast<QFileDialog*>(w)) prompt->reject();
        });
        QTest::mouseClick(button(dialog, "import-change-file"), Qt::LeftButton);
        click->returned = true;
        EXPECT_FALSE(click->blocked);
        auto* prompt = dialog->findChild<QFileDialog*>("import-file-prompt");
        if (!prompt) return nullptr;
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
        EXPECT_EQ(prompt->windowTitle(), "Choose CSV File");
        EXPECT_EQ(prompt->fileMode(), QFileDialog::ExistingFile);
        return prompt;
    };

    QFileDialog* prompt = ask();
    ASSERT_NE(prompt, nullptr);
    prompt->reject();
    settle();
    EXPECT_EQ(shown_path(), first);

    prompt = ask();
    ASSERT_NE(prompt, nullptr);
    // Chosen and confirmed with the prompt's Open button.
    prompt->selectFile(QString::fromStdString(second));
    auto* buttons = prompt->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] {
        const auto* preview = std::get_if<transfer::csv_import::CsvPreview>(&dialog->preview());
        return preview && preview->rows.size() == 2;
    }));
    settle();
    EXPECT_EQ(shown_path(), second);

    QPointer<QFileDialog> open_prompt = ask();
    ASSERT_FALSE(open_prompt.isNull());
    dialog->cancel();
    ASSERT_TRUE(test::process_events_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return open_prompt.isNull();
    }));
}

// A table without a primary key cannot detect existing rows: only Fail can be chosen, and the
// other policies say why. With a key every policy can be chosen and the line describes it.
TEST_F(ImportDialogTest, ConflictPoliciesNeedAKeyToDetectExistingRows) {
    auto r = sqlite_record("policies");
    first_cell(r, "CREATE TABLE loose (id INTEGER, v TEXT)");
    first_cell(r, "CREATE TABLE keyed (id INTEGER PRIMARY KEY, v TEXT)");
    const std::string file = write_file("pol.csv", "id,v\n1,a\n");
    const QString no_key = "The table has no primary key, so existing rows cannot be detected";
    struct Case {
        const char* table;
        bool others_enabled;
    };
    for (const Case c : {Case{"loose", false}, Case{"keyed", true}}) {
        SCOPED_TRACE(c.table);
        auto* dialog = open(r, "main", c.table, file);
        settle();
        auto* strip = dialog->findChild<kit::SegmentedStrip*>("import-conflict");
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(strip->count(), 4);
        EXPECT_FALSE(strip->segment(0)->spec().disabled_reason) << "Fail is always offered";
        for (int i = 1; i < 4; ++i) {
            const auto& reason = strip->segment(i)->spec().disabled_reason;
            EXPECT_EQ(!reason.has_value(), c.others_enabled) << i;
            if (!c.others_enabled) {
                EXPECT_EQ(reason.value_or(QString()), no_key) << i;
            }
        }
        auto* line = dialog->findChild<QLabel*>("import-conflict-desc");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text() == no_key, !c.others_enabled);
        // A click on Skip changes the policy only where it is offered.
        QTest::mouseClick(strip->segment(1), Qt::LeftButton, {},
                          strip->segment(1)->rect().center());
        settle();
        auto* now = dialog->findChild<kit::SegmentedStrip*>("import-conflict");
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->segment(1)->spec().chosen, c.others_enabled);
        dialog->close();
    }
}

// Each choice strip is one Tab stop on its chosen option, past the policies it cannot offer; the
// arrows change the choice and the keys stay on it though the form is built again.
TEST_F(ImportDialogTest, TheKeyboardReachesEveryChoiceAndSkipsTheOnesNotOffered) {
    auto r = sqlite_record("keys");
    first_cell(r, "CREATE TABLE loose (id INTEGER, v TEXT)");
    first_cell(r, "CREATE TABLE keyed (id INTEGER PRIMARY KEY, v TEXT)");
    const std::string file = write_file("keys.csv", "id,v\n1,a\n");
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed);
        auto* dialog = open(r, "main", keyed ? "keyed" : "loose", file);
        settle();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        const auto walk = [&] {
            EXPECT_EQ(test::strip_walk_faults(dialog).join("; ").toStdString(), "");
        };
        walk();
        auto* conflict = dialog->findChild<kit::SegmentedStrip*>("import-conflict");
        ASSERT_NE(conflict, nullptr);
        conflict->segment(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(conflict->segment(0), Qt::Key_Right);
        settle();
        auto* now = dialog->findChild<kit::SegmentedStrip*>("import-conflict");
        ASSERT_NE(now, nullptr);
        const int chosen = keyed ? 1 : 0;
        EXPECT_TRUE(now->segment(chosen)->spec().chosen);
        EXPECT_EQ(QApplication::focusWidget(), now->segment(chosen));
        walk();
        dialog->close();
    }
}

// In the Write group every choice of "Existing rows" and "On error" shows its whole label.
TEST_F(ImportDialogTest, EveryChoiceOfTheWriteGroupShowsItsWholeLabel) {
    auto r = sqlite_record("fits");
    first_cell(r, "CREATE TABLE keyed (id INTEGER PRIMARY KEY, v TEXT)");
    auto* dialog = open(r, "main", "keyed", write_file("fits.csv", "id,v\n1,a\n"));
    settle();
    auto* group = dialog->findChild<QWidget*>("import-write");
    ASSERT_NE(group, nullptr);
    for (const char* id : {"import-conflict", "import-on-error"}) {
        auto* strip = dialog->findChild<kit::SegmentedStrip*>(id);
        ASSERT_NE(strip, nullptr) << id;
        for (int i = 0; i < strip->count(); ++i) {
            auto* option = strip->segment(i);
            SCOPED_TRACE(kit::to_utf8(option->spec().label));
            EXPECT_GE(option->width(), option->sizeHint().width());
            EXPECT_LE(option->mapTo(group, QPoint(option->width(), 0)).x(), group->width());
        }
    }
    dialog->close();
}

// Every option of the format and write groups reads whole inside its group at every text size,
// the dialog opened at it or the size changed while it is open.
TEST_F(ImportDialogTest, EveryChoiceShowsItsWholeLabelAtEveryTextSize) {
    auto r = sqlite_record("sized");
    first_cell(r, "CREATE TABLE keyed (id INTEGER PRIMARY KEY, v TEXT)");
    const auto path = write_file("sized.csv", "id,v\n1,a\n");
    const test::ThemeFontSize sizes;
    const auto expect_whole = [&](ImportDialog* dialog, const std::string& at) {
        settle();
        for (const char* id : {"import-delimiter", "import-conflict", "import-on-error"}) {
            auto* strip = dialog->findChild<kit::SegmentedStrip*>(id);
            ASSERT_NE(strip, nullptr) << id;
            QWidget* group = strip->parentWidget()->parentWidget();
            for (int i = 0; i < strip->count(); ++i) {
                auto* option = strip->segment(i);
                SCOPED_TRACE(kit::to_utf8(option->spec().label) + " " + at);
                EXPECT_EQ(option->shown_label(), option->spec().label);
                EXPECT_LE(option->mapTo(group, QPoint(option->width(), 0)).x(), group->width());
            }
        }
    };
    expect_at_each_text_size(
        sizes, {12.0, 13.0, 16.0, 20.0}, [&] { return open(r, "main", "keyed", path); },
        expect_whole);
}

// A form taller than the screen scrolls inside the dialog: the dialog fits the screen, Import
// stays in view, and the form's last line can be scrolled to. One that fits is shown whole. Alike
// when the text size is chosen while the dialog is open.
TEST_F(ImportDialogTest, AFormTallerThanTheScreenScrollsWithImportInView) {
    auto r = sqlite_record("tall");
    first_cell(r,
               "CREATE TABLE wide (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT, d TEXT, e TEXT, "
               "f TEXT, g TEXT)");
    const auto path = write_file("tall.csv", "id,a\n1,x\n");
    const test::ThemeFontSize sizes;
    // On the test platform's 800 px screen the form fits at 13 px, not at 20.
    struct Case {
        double opened_at;
        double size;
        bool scrolls;
    };
    for (const auto& [opened_at, size, scrolls] :
         {Case{13, 13, false}, Case{20, 20, true}, Case{13, 20, true}, Case{20, 13, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(opened_at)) + " px, then " +
                     std::to_string(static_cast<int>(size)) + " px");
        sizes.set(opened_at);
        auto* dialog = open(r, "main", "wide", path);
        sizes.set(size);
        settle();
        // Under load the new size's layout passes can outlast the settle: wait for the fit, not for
        // a time.
        test::process_events_until(
            [&] { return dialog->height() <= dialog->screen()->availableGeometry().height(); });
        settle();
        EXPECT_LE(dialog->height(), dialog->screen()->availableGeometry().height());
        auto* ok = button(dialog, "import-ok");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isVisibleTo(dialog));
        EXPECT_LE(ok->mapTo(dialog, QPoint(0, ok->height())).y(), dialog->height());
        auto* scroll = dialog->findChild<QScrollArea*>("import-page-scroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                  scroll->widget()->height() - scroll->viewport()->height());
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        dialog->close();
        settle();
    }
}

// The lines that describe the chosen policy and the choice on error are 0.875 rem muted text.
TEST_F(ImportDialogTest, TheChoicesAreDescribedInSmallMutedText) {
    auto r = sqlite_record("described");
    first_cell(r, "CREATE TABLE keyed (id INTEGER PRIMARY KEY, v TEXT)");
    auto* dialog = open(r, "main", "keyed", write_file("described.csv", "id,v\n1,a\n"));
    settle();
    for (const char* id : {"import-conflict-desc", "import-on-error-desc"}) {
        auto* line = dialog->findChild<QLabel*>(id);
        ASSERT_NE(line, nullptr) << id;
        line->ensurePolished();
        EXPECT_EQ(line->font().pixelSize(), kit::rem_px(0.875)) << id;
        EXPECT_EQ(line->palette().color(QPalette::WindowText),
                  kit::Theme::global().color("muted.foreground"))
            << id;
    }
    dialog->close();
}

// Every wrapped line of the form gets the height its text needs: the dialog grows to its page
// rather than pressing the descriptions onto the controls above them.
TEST_F(ImportDialogTest, TheFormGivesEveryWrappedLineItsHeight) {
    auto r = sqlite_record("lite");
    first_cell(r, "CREATE TABLE wide (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT)");
    auto* dialog = open(r, "main", "wide", write_file("wide.csv", "id,a,b,c\n1,x,y,z\n"));
    settle();
    const auto squeezed = [dialog] {
        std::vector<std::string> out;
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && label->wordWrap() && label->hasHeightForWidth() &&
                label->height() < label->heightForWidth(label->width()))
                out.push_back(kit::to_utf8(label->text()));
        return out;
    };
    test::process_events_until([&] { return squeezed().empty(); }, 2000);
    EXPECT_EQ(squeezed(), std::vector<std::string>{});
}

// The mapping's parts stand in columns under their headers, whatever the names and types of the
// rows, also when the list scrolls.
TEST_F(ImportDialogTest, TheMappingPartsStandInColumnsUnderTheirHeaders) {
    struct Case {
        const char* name;
        int columns;
    };
    for (const Case c : {Case{"short list", 3}, Case{"scrolling list", 14}}) {
        SCOPED_TRACE(c.name);
        auto r = sqlite_record(std::string("align") + std::to_string(c.columns));
        std::string create = "CREATE TABLE t (id INTEGER PRIMARY KEY";
        std::string header = "id";
        std::string line = "1";
        for (int i = 1; i < c.columns; ++i) {
            const std::string name =
                i % 2 ? "c" + std::to_string(i) : "a_rather_long_column_name_" + std::to_string(i);
            create += ", " + name + (i % 3 ? " TEXT" : " VARCHAR(255) NOT NULL");
            header += "," + name;
            line += ",v" + std::to_string(i);
        }
        first_cell(r, create + ")");
        auto* dialog = open(r, "main", "t", write_file("align.csv", header + "\n" + line + "\n"));
        settle();
        const auto x_of = [dialog](QWidget* widget) {
            return widget ? widget->mapTo(dialog, QPoint(0, 0)).x() : -1;
        };
        const int source_x = x_of(dialog->findChild<QLabel*>("import-mapping-source-header"));
        const int example_x = x_of(dialog->findChild<QLabel*>("import-mapping-example-header"));
        ASSERT_GT(source_x, 0);
        for (int i = 0; i < c.columns; ++i) {
            SCOPED_TRACE(i);
            auto* row = dialog->findChild<QWidget*>(QStringLiteral("import-row-%1").arg(i));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(x_of(row->findChild<QPushButton*>(QStringLiteral("import-map-%1").arg(i))),
                      source_x);
            EXPECT_EQ(x_of(row->findChild<QLabel*>("import-row-example")), example_x);
        }
        // The example value is one line, cut with an ellipsis where the row ends.
        auto* example = dialog->findChild<kit::ElidedLabel*>("import-row-example");
        ASSERT_NE(example, nullptr);
        EXPECT_FALSE(example->wordWrap());
        QTest::keyClick(dialog, Qt::Key_Escape);
        settle();
    }
}

// A column's name shows on one line at its own width, at most 60 % of its part and cut with an
// ellipsis past that; the type chip beside it takes the rest, down to nothing, and never reaches
// past the first column. The example is one line cut where the row ends.
TEST_F(ImportDialogTest, TheMappingCutsLongNamesAtTheirShare) {
    auto r = sqlite_record("names");
    first_cell(r,
               "CREATE TABLE t (label character varying with a type name far longer than the "
               "first column of the list, id INTEGER, "
               "a_name_longer_than_the_first_column_of_the_list_is character varying(255))");
    const std::string example(300, 'e');
    auto* dialog = open(r, "main", "t", write_file("names.csv", "label,id\n" + example + ",1\n"));
    settle();
    struct Case {
        int row;
        const char* name;
        bool cut;
        bool whole_type;
        const char* type;
    };
    const char* long_type =
        "character varying with a type name far longer than the first column of the list";
    for (const Case c :
         {Case{0, "label", false, false, long_type}, Case{1, "id", false, true, "integer"},
          Case{2, "a_name_longer_than_the_first_column_of_the_list_is", true, false,
               "character varying"}}) {
        SCOPED_TRACE(c.row);
        auto* row = dialog->findChild<QWidget*>(QStringLiteral("import-row-%1").arg(c.row));
        ASSERT_NE(row, nullptr);
        auto* target = row->findChild<QWidget*>("import-row-target");
        auto* name = row->findChild<kit::ElidedLabel*>("import-row-name");
        auto* type = row->findChild<QLabel*>("import-row-type");
        auto* source = row->findChild<QPushButton*>(QStringLiteral("import-map-%1").arg(c.row));
        ASSERT_TRUE(target && name && type && source);
        EXPECT_EQ(name->full_text(), QString::fromUtf8(c.name));
        EXPECT_LE(name->width(), target->width() * 3 / 5);
        EXPECT_EQ(name->shown_text().endsWith(QChar(0x2026)), c.cut)
            << kit::to_utf8(name->shown_text());
        // Neither grown past its text nor shrunk by a long type.
        if (!c.cut) {
            EXPECT_EQ(name->width(), name->sizeHint().width());
        }
        // The type ends inside the first column, left of the arrow and the source button.
        EXPECT_LE(type->geometry().right(), target->width() - 1);
        EXPECT_LE(target->mapTo(row, QPoint(target->width(), 0)).x(),
                  source->mapTo(row, QPoint(0, 0)).x());
        // A type too long for its room keeps its start and ends in an ellipsis, the whole
        // name in its tooltip; text clipped at both sides read "tamp with time" for
        // "timestamp with time zone".
        const QString whole = QString::fromUtf8(c.type);
        const QString shown = type->text();
        if (c.whole_type) {
            EXPECT_GE(type->width(), type->sizeHint().width());
            EXPECT_EQ(shown, whole);
            EXPECT_TRUE(type->toolTip().isEmpty());
        } else {
            EXPECT_LT(type->width(), type->sizeHint().width());
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << kit::to_utf8(shown);
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << kit::to_utf8(shown);
            EXPECT_LE(type->fontMetrics().horizontalAdvance(shown), type->contentsRect().width());
            EXPECT_EQ(type->toolTip(), whole);
        }
    }
    auto* first = dialog->findChild<QWidget*>("import-row-0");
    auto* value = first ? first->findChild<kit::ElidedLabel*>("import-row-example") : nullptr;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->full_text(), QString::fromStdString(example));
    EXPECT_TRUE(value->shown_text().endsWith(QChar(0x2026)));
    EXPECT_LE(value->mapTo(first, QPoint(value->width(), 0)).x(), first->width());
}

// A field of millions of characters reaches the preview and the mapping's example as its start
// only: Qt's text layout of a field of 2 GB took the window down. A header name is shown so too:
// in the preview's head, on the mapping's source button and in its menu.
TEST_F(ImportDialogTest, AHugeFieldIsShownByItsStart) {
    auto r = sqlite_record("huge");
    const std::string name(5000, 'n');
    first_cell(r, "CREATE TABLE t (id INTEGER, \"" + name + "\" TEXT)");
    std::string field = "start\n";
    field.append(std::size_t{4} << 20, 'x');
    auto* dialog =
        open(r, "main", "t", write_file("huge.csv", "id," + name + "\n1,\"" + field + "\"\n"));
    QWidget* cells = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        cells = dialog->findChild<QWidget*>("import-preview-row-0");
        return cells != nullptr;
    }));
    const auto bounded = [](const QString& text) { return text.size() <= 1003; };
    auto* row = dialog->findChild<QWidget*>("import-row-1");
    auto* example = row ? row->findChild<kit::ElidedLabel*>("import-row-example") : nullptr;
    ASSERT_NE(example, nullptr);
    EXPECT_TRUE(bounded(example->full_text())) << example->full_text().size();
    EXPECT_TRUE(example->full_text().startsWith(QStringLiteral("start\u23cexxx")));
    const auto labels = cells->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    for (const QLabel* label : labels) {
        EXPECT_TRUE(bounded(label->toolTip())) << label->toolTip().size();
        EXPECT_TRUE(bounded(label->text())) << label->text().size();
    }
    EXPECT_TRUE(labels[2]->toolTip().startsWith(QStringLiteral("start\u23cexxx")));
    auto* head = dialog->findChild<QWidget*>("import-preview-head");
    ASSERT_NE(head, nullptr);
    const auto names = head->findChildren<QLabel*>();
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(bounded(names[2]->toolTip())) << names[2]->toolTip().size();
    EXPECT_TRUE(names[2]->toolTip().startsWith(QStringLiteral("nnn")));
    auto* source = row->findChild<QPushButton*>("import-map-1");
    auto* menu = row->findChild<QMenu*>("import-map-menu-1");
    ASSERT_TRUE(source && menu);
    EXPECT_TRUE(source->text().startsWith(QStringLiteral("nnn")));
    EXPECT_TRUE(bounded(source->text())) << source->text().size();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(bounded(menu->actions()[2]->text())) << menu->actions()[2]->text().size();
    // The import itself writes the whole field.
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(first_cell(r, "SELECT length(\"" + name + "\") FROM t"),
              std::to_string(field.size()));
}

TEST_F(ImportDialogTest, SkipModeReadsPastBadRecords) {
    auto r = sqlite_record("skip");
    first_cell(r, "CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)");
    std::string csv = "id,data\n";
    for (int i = 1; i <= 10; ++i) {
        if (i == 5)
            csv += "5\n";  // too narrow
        else if (i == 7)
            csv += "7,0xCAF\n";  // odd hex digits
        else
            csv += std::to_string(i) + ",0xcafe\n";
    }
    auto* dialog = open(r, "main", "t", write_file("skip.csv", csv));
    dialog->set_on_error(OnErrorChoice::SkipAndContinue);
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 8u);
    EXPECT_EQ(dialog->outcome()->skipped, 2u);
    ASSERT_EQ(dialog->outcome()->issues.size(), 2u);
    EXPECT_EQ(dialog->outcome()->issues[0].number, 5u);
    EXPECT_EQ(dialog->outcome()->issues[1].number, 7u);
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM t"), "8");
    EXPECT_EQ(first_cell(r, "SELECT max(id) FROM t"), "10");
    EXPECT_NE(dialog->findChild<QWidget*>("import-issues"), nullptr);

    // Stop mode: the first bad record ends the import and nothing of it stays.
    first_cell(r, "DELETE FROM t");
    auto* stopping = open(r, "main", "t", write_file("skip.csv", csv));
    run(stopping);
    ASSERT_TRUE(stopping->error_text());
    EXPECT_EQ(*stopping->error_text(),
              "Invalid data format: Line 6 has 1 columns, which differs from the first row's 2 "
              "columns. All changes "
              "rolled back");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM t"), "0");
}

TEST_F(ImportDialogTest, InvalidTextEndsTheImportAfterTheRowsBeforeIt) {
    auto r = sqlite_record("bad-text");
    first_cell(r, "CREATE TABLE t (id INTEGER, v TEXT)");
    // Past the preview and past the first batch, so only the import meets it, with rows of it
    // still waiting to be written.
    std::string csv = "id,v\n";
    for (int i = 1; i <= 2510; ++i) csv += std::to_string(i) + ",a\n";
    csv += "2511,caf\xff\n";
    for (int i = 2512; i <= 2520; ++i) csv += std::to_string(i) + ",b\n";
    const std::string undecodable =
        "Line 2512: not valid UTF-8 text. Choose the file's actual encoding under Encoding.";

    // Skipping: every row before the line is written, the line is the one skipped row.
    auto* dialog = open(r, "main", "t", write_file("bad.csv", csv));
    ASSERT_TRUE(std::holds_alternative<transfer::csv_import::CsvPreview>(dialog->preview()));
    dialog->set_on_error(OnErrorChoice::SkipAndContinue);
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2510u);
    EXPECT_EQ(dialog->outcome()->skipped, 1u);
    ASSERT_EQ(dialog->outcome()->issues.size(), 1u);
    EXPECT_EQ(dialog->outcome()->issues[0].number, 2511u);
    EXPECT_EQ(dialog->outcome()->issues[0].message, undecodable);
    EXPECT_EQ(first_cell(r, "SELECT count(*) || '/' || max(id) FROM t"), "2510/2510");

    // Stopping: the import fails at the line and nothing of it stays.
    first_cell(r, "DELETE FROM t");
    auto* stopping = open(r, "main", "t", write_file("bad.csv", csv));
    run(stopping);
    EXPECT_FALSE(stopping->outcome());
    ASSERT_TRUE(stopping->error_text());
    EXPECT_EQ(*stopping->error_text(), undecodable + " All changes rolled back");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM t"), "0");
}

TEST_F(ImportDialogTest, ByteColumnsReadTheirLiteralsOnEveryEngineSpelling) {
    auto lite = sqlite_record("blob");
    first_cell(lite, "CREATE TABLE b (id INTEGER, data BLOB, other VARBINARY(16))");
    auto* dialog = open(lite, "main", "b",
                        write_file("b.csv", "id,data,other\n1,0xcafe,\\xbeef\n2,X'00FF',plain\n"));
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(first_cell(lite, "SELECT hex(data) || '/' || hex(other) FROM b WHERE id = 1"),
              "CAFE/BEEF");
    EXPECT_EQ(
        first_cell(lite,
                   "SELECT typeof(data) || hex(data) || '/' || hex(other) FROM b WHERE id = 2"),
        "blob00FF/706C61696E");

    auto duck = record("duck", DbKind::DuckDb);
    duck.path = folder / "b.duckdb";
    duckdb_database db = nullptr;
    ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &db), DuckDBSuccess);
    duckdb_close(&db);
    first_cell(duck, "CREATE TABLE b (id INTEGER, data BLOB)");
    auto* on_duck = open(duck, "main", "b", write_file("d.csv", "id,data\n1,0xcafe\n"));
    run(on_duck);
    ASSERT_TRUE(on_duck->outcome()) << on_duck->error_text().value_or("");
    EXPECT_EQ(first_cell(duck, "SELECT hex(data) FROM b"), "CAFE");
}

TEST_F(ImportDialogTest, NewSqliteTableFromEditedDefinitions) {
    auto r = sqlite_record("new");
    auto* dialog = open(r, "main", "",
                        write_file("sales 2024.csv",
                                   "id,when,amount,skip\n1,2024-01-31,2.5,x\n2,0000-01-01,3,y\n"));
    auto* state = dialog->new_table();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    EXPECT_EQ(kit::to_utf8(state->table_name_input->text()), "sales 2024");
    ASSERT_EQ(state->columns.size(), 4u);
    EXPECT_EQ(kit::to_utf8(state->columns[0].type_input->text()), "INTEGER");
    EXPECT_EQ(kit::to_utf8(state->columns[2].type_input->text()), "REAL");
    // Year 0 is no date: the column stays text.
    EXPECT_EQ(kit::to_utf8(state->columns[1].type_input->text()), "TEXT");
    // Each narrow header shows its whole text, and its checkboxes stand under it at its width.
    for (const auto& [header_id, box_id] :
         {std::pair{"import-new-include-header", "new-col-include-0"},
          std::pair{"import-new-nullable-header", "new-col-nullable-0"},
          std::pair{"import-new-primary-header", "new-col-primary-0"}}) {
        SCOPED_TRACE(header_id);
        auto* header = dialog->findChild<QLabel*>(header_id);
        auto* box = dialog->findChild<QCheckBox*>(box_id);
        ASSERT_NE(header, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_GE(header->width(), header->fontMetrics().horizontalAdvance(header->text()));
        EXPECT_EQ(box->width(), header->width());
        EXPECT_EQ(box->mapTo(dialog, QPoint(0, 0)).x(), header->mapTo(dialog, QPoint(0, 0)).x());
    }
    // The include column's header is an empty 24-pixel cell.
    EXPECT_EQ(dialog->findChild<QLabel*>("import-new-include-header")->text(), "");
    EXPECT_EQ(dialog->findChild<QLabel*>("import-new-include-header")->width(), 24);
    // The type's preset chevron is its only arrow, in either theme: no menu arrow of the button
    // beside it takes room from the type field.
    auto* preset = dialog->findChild<kit::Button*>("new-col-type-preset-0");
    ASSERT_NE(preset, nullptr);
    kit::Button plain(kit::ButtonStyle::Ghost, QString());
    plain.set_icon_path("icons/chevron-down.svg");
    plain.set_compact(true);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        kit::Theme::global().set_dark(dark);
        EXPECT_EQ(preset->sizeHint().width(), plain.sizeHint().width());
    }

    // Edits by clicking into a field and typing, each key going where the focus is, as a
    // user's keys do: every key redraws the form, and the field keeps the focus across it.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const auto type_into = [&](QLineEdit* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->selectAll();
        for (const QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, c.toLatin1());
            settle();
        }
        EXPECT_EQ(field->text(), text);
    };
    type_into(state->table_name_input, "sales");
    type_into(state->columns[1].name_input, "sold_on");
    type_into(state->columns[2].type_input, "NUMERIC");
    auto* include = dialog->findChild<QCheckBox*>("new-col-include-3");
    ASSERT_NE(include, nullptr);
    QTest::mouseClick(include, Qt::LeftButton, {}, QPoint(4, include->height() / 2));
    test::process_events_until([&] { return !state->columns[3].include; }, 1000);
    auto* primary = dialog->findChild<QCheckBox*>("new-col-primary-0");
    QTest::mouseClick(primary, Qt::LeftButton, {}, QPoint(4, primary->height() / 2));
    test::process_events_until([&] { return state->columns[0].primary_key; }, 1000);
    EXPECT_FALSE(state->columns[0].nullable);
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(first_cell(r,
                         "SELECT group_concat(name || ':' || type || ':' || pk, ',') FROM "
                         "pragma_table_info('sales')"),
              "id:INTEGER:1,sold_on:TEXT:0,amount:NUMERIC:0");
    EXPECT_EQ(first_cell(r, "SELECT sold_on FROM sales WHERE id = 2"), "0000-01-01");
}

// A new column's name and type inputs are grid cells: no border line while another input has
// the focus, a border in the primary colour around the one being typed in.
TEST_F(ImportDialogTest, NewColumnInputsAreGridCells) {
    auto r = sqlite_record("cells");
    auto* dialog = open(r, "main", "", write_file("cells.csv", "id,name\n1,x\n"));
    auto* state = dialog->new_table();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->columns.size(), 2u);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const QColor primary = kit::Theme::global().color("primary.background");
    // The colours just above the input's top edge, on it and just inside, clear of corner and
    // text.
    struct Edge {
        QColor outside, line, inside;
    };
    const auto edge = [dialog](QLineEdit* input) {
        const QImage shot = dialog->grab().toImage();
        const QPoint top = input->mapTo(dialog, QPoint(input->width() - 12, 0));
        const qreal ratio = shot.devicePixelRatio();
        const auto at = [&](int dy) {
            return shot.pixelColor((QPointF(top.x(), top.y() + dy) * ratio).toPoint());
        };
        return Edge{at(-1), at(0), at(3)};
    };
    for (QLineEdit* input : {state->columns[1].name_input, state->columns[1].type_input}) {
        SCOPED_TRACE(kit::to_utf8(input->text()));
        state->table_name_input->setFocus();
        settle();
        // Unfocused, the edge is only the fill's smoothed rim, between the colours around it.
        const Edge unfocused = edge(input);
        EXPECT_GE(unfocused.line.lightness(),
                  std::min(unfocused.outside.lightness(), unfocused.inside.lightness()))
            << kit::to_utf8(unfocused.line.name());
        input->setFocus();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), input);
        EXPECT_EQ(edge(input).line, primary);
    }
}

// A new table's Write group holds only its name and the on-error choice, and a blank name
// blocks the import with the note that asks for one.
TEST_F(ImportDialogTest, ANewTableNeedsItsName) {
    auto r = sqlite_record("named");
    auto* dialog = open(r, "main", "", write_file("named.csv", "id\n1\n"));
    auto* state = dialog->new_table();
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    EXPECT_EQ(dialog->findChild<QWidget*>("import-conflict"), nullptr);
    EXPECT_EQ(dialog->findChild<QWidget*>("import-clear"), nullptr);
    EXPECT_NE(dialog->findChild<QWidget*>("import-on-error"), nullptr);
    EXPECT_TRUE(button(dialog, "import-ok")->isEnabled());
    state->table_name_input->setText(" \t ");
    settle();
    auto* note = dialog->findChild<QLabel*>("import-note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Enter a table name");
    EXPECT_FALSE(button(dialog, "import-ok")->isEnabled());
}

TEST_F(ImportDialogTest, ANewTableLeftBehindIsReusedUnderItsName) {
    auto r = sqlite_record("kept");
    // The second record clashes on the key: the table stays, the rows go.
    auto* dialog = open(r, "main", "", write_file("dup.csv", "id\n1\n1\n"));
    auto* state = dialog->new_table();
    ASSERT_EQ(state->status, NewTableState::Status::Ready);
    state->columns[0].primary_key = true;
    run(dialog);
    ASSERT_TRUE(dialog->error_text());
    EXPECT_TRUE(dialog->error_text()->ends_with(
        "All changes rolled back. Table dup was created and was not dropped automatically."))
        << *dialog->error_text();
    EXPECT_EQ(state->created_table, "dup");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM dup"), "0");
    EXPECT_NE(dialog->findChild<QLabel*>("import-created-hint"), nullptr);
}

TEST_F(ImportDialogTest, PostgresPoliciesAndPositions) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = postgres_record(pg, "pg");
    const std::string table = own_table("imp_pol");
    const auto dropped = dropped_now_and_at_end(r, table);
    first_cell(
        r, "CREATE TABLE " + table + " (id integer PRIMARY KEY, v text, note text DEFAULT 'dflt')");
    first_cell(r, "INSERT INTO " + table + " VALUES (1, 'old', 'kept')");
    const std::string file = write_file("pol.csv", "1,new\n2,two\n");
    struct Case {
        ConflictPolicy policy;
        const char* row_1;
    };
    const Case cases[] = {{ConflictPolicy::Skip, "old/kept"},
                          {ConflictPolicy::Update, "new/kept"},
                          {ConflictPolicy::Replace, "new/dflt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(policy_label(c.policy));
        first_cell(r, "DELETE FROM " + table + " WHERE id <> 1");
        first_cell(r, "UPDATE " + table + " SET v = 'old', note = 'kept'");
        auto* dialog = open(r, "public", table, file, false, pg.database);
        // The connection line names the database, not the schema.
        auto* database = dialog->findChild<QLabel*>("task-database-name");
        ASSERT_NE(database, nullptr);
        EXPECT_EQ(kit::to_utf8(database->toolTip()), pg.database);
        auto* header = dialog->findChild<QCheckBox*>("import-header");
        ASSERT_NE(header, nullptr);
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(4, header->height() / 2));
        ASSERT_TRUE(test::process_events_until([&] {
            return dialog->mapping() == ColumnMapping{0, 1, std::nullopt};
        }));
        dialog->set_policy(c.policy);
        run(dialog);
        ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
        EXPECT_EQ(first_cell(r, "SELECT v || '/' || note FROM " + table + " WHERE id = 1"),
                  c.row_1);
        EXPECT_EQ(first_cell(r, "SELECT count(*) FROM " + table), "2");
        dialog->close();
    }
}

TEST_F(ImportDialogTest, PostgresNewTableWithYearZeroKeepsEveryRow) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = postgres_record(pg, "pg-new");
    const std::string table = own_table("imp_dates");
    const auto dropped = dropped_now_and_at_end(r, table);
    auto* dialog =
        open(r, "public", "",
             write_file(table + ".csv", "d,e\n2024-01-31,2024-02-29\n0000-01-01,2000-02-29\n"));
    ASSERT_EQ(dialog->new_table()->status, NewTableState::Status::Ready);
    EXPECT_EQ(kit::to_utf8(dialog->new_table()->columns[0].type_input->text()), "TEXT");
    EXPECT_EQ(kit::to_utf8(dialog->new_table()->columns[1].type_input->text()), "DATE");
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM " + table), "2");
}

// PostgreSQL cuts a longer name to 63 bytes of the database's encoding with no more than a
// notice: an import into a new table whose name, or a column's, the server would cut is refused
// before the table is made, in a UTF-8 and in a LATIN1 database alike.
TEST_F(ImportDialogTest, PostgresNewTableNamesTheServerWouldCutAreRefused) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const test::Latin1Database latin1(pg, "import");
    const std::string prefix = test::run_prefix();
    const std::string s = prefix + "_imp";
    // Tables under the name as the server would keep it.
    const auto tables_named = [&](const storage::StoredConnectionConfig& r,
                                  const std::string& name) {
        return first_cell(r,
                          "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                          "c.relnamespace WHERE n.nspname = " +
                              db::sql::quote_string_literal(s) + " AND c.relname = " +
                              db::sql::quote_string_literal(name) + "::text::name");
    };
    for (const bool in_latin1 : {false, true}) {
        auto r = postgres_record(pg, in_latin1 ? "pg-cut-l1" : "pg-cut");
        if (in_latin1) r.database = latin1.name();
        // The run's own schema, dropped also when a check fails half way.
        const auto drop_schema = [&] {
            first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
        };
        drop_schema();
        const test::Cleanup cleanup(drop_schema);
        first_cell(r, "CREATE SCHEMA " + db::sql::quote_ident(1, s));
        int n = 0;
        for (const auto& name : test::long_names(prefix)) {
            const bool kept = in_latin1 ? name.kept_in_latin1 : name.kept_in_utf8;
            const std::string short_table = "imp_cut_" + std::to_string(n++);
            for (const bool column : {false, true}) {
                SCOPED_TRACE(std::string(in_latin1 ? "LATIN1 " : "UTF8 ") +
                             (column ? "column " : "table ") + name.name);
                const std::string table = column ? short_table : name.name;
                auto* dialog = open(r, s, "", write_file("cut.csv", "id\n1\n"), false, *r.database);
                auto* state = dialog->new_table();
                ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
                state->table_name_input->setText(QString::fromStdString(table));
                if (column)
                    state->columns[0].name_input->setText(QString::fromStdString(name.name));
                run(dialog);
                if (kept) {
                    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
                    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM " +
                                                db::sql::qualified_name(1, s, table)),
                              "1");
                    first_cell(r, "DROP TABLE " + db::sql::qualified_name(1, s, table));
                    continue;
                }
                const std::string error = dialog->error_text().value_or("");
                EXPECT_FALSE(dialog->outcome());
                EXPECT_NE(error.find(test::refusal_start(column ? "Column name" : "Table name",
                                                         name.name)),
                          std::string::npos)
                    << error;
                EXPECT_NE(error.find("PostgreSQL keeps at most 63 bytes"), std::string::npos)
                    << error;
                EXPECT_EQ(tables_named(r, table), "0");
            }
        }
    }
}

// A new table takes every inferred class in the engine's own type, and every cell of the file
// arrives in it: numbers, words true and false, dates, date-times and long texts.
TEST_F(ImportDialogTest, NewTablesTakeEveryClassOnEachEngine) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto duck = record("duck-new", DbKind::DuckDb);
    duck.path = folder / "new.duckdb";
    duckdb_database db = nullptr;
    ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &db), DuckDBSuccess);
    duckdb_close(&db);
    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        const char* types;
    };
    const Case cases[] = {
        {mariadb_record(maria, "maria-new"), maria.database,
         "BIGINT,DOUBLE,VARCHAR(5),DATE,DATETIME(6),VARCHAR(255),LONGTEXT"},
        {postgres_record(pg, "pg-classes"), "public",
         "BIGINT,DOUBLE PRECISION,BOOLEAN,DATE,TIMESTAMP,TEXT,TEXT"},
        {duck, "main", "BIGINT,DOUBLE,BOOLEAN,DATE,TIMESTAMP,VARCHAR,VARCHAR"},
    };
    const std::string long_text(300, 'x');
    const std::string csv =
        "n,d,b,day,at,word,essay\n1,2.5,true,2024-02-29,2024-01-31 10:00:00,ann," + long_text +
        "\n-7,1e3,False,2000-01-01,2024-01-31T23:59:59,bo,y\n";
    const std::string table = own_table("imp_classes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        const auto dropped = dropped_now_and_at_end(c.record, table);
        auto* dialog = open(c.record, c.schema, "", write_file(table + ".csv", csv));
        auto* state = dialog->new_table();
        ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
        std::string types;
        for (const auto& column : state->columns)
            types += (types.empty() ? "" : ",") + kit::to_utf8(column.type_input->text());
        EXPECT_EQ(types, c.types);
        // Each type shows from its start: the field is not scrolled past its first letters.
        settle();
        for (const auto& column : state->columns) {
            QLineEdit* input = column.type_input;
            const QRect inside = input->contentsRect();
            EXPECT_EQ(input->cursorPositionAt(QPoint(inside.left() + 2, inside.center().y())), 0)
                << kit::to_utf8(input->text()) << " in " << input->width() << " px";
        }
        run(dialog);
        ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
        EXPECT_EQ(dialog->outcome()->rows, 2u);
        EXPECT_EQ(first_cell(c.record, "SELECT count(*) FROM " + table + " WHERE n = -7"), "1");
        EXPECT_EQ(first_cell(c.record, "SELECT length(essay) FROM " + table + " WHERE n = 1"),
                  "300");
        dialog->close();
    }
}

// Under the program's own look, whose sheet pads every field, each suggested type shows from its
// first letter at the usual text size and at 20 px: the field is as wide as its text needs, not
// scrolled to its end.
TEST_F(ImportDialogTest, SuggestedTypesShowWholeUnderTheProgramsLook) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const auto record = mariadb_record(maria, "maria-look");
    const auto csv = write_file("look.csv", "n,d,at,word\n1,2.5,2024-01-31 10:00:00,ann\n");
    for (const double size : {13.0, 20.0}) {
        SCOPED_TRACE(size);
        sizes.set(size);
        auto* dialog = open(record, maria.database, "", csv);
        auto* state = dialog->new_table();
        ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
        settle();
        for (const auto& column : state->columns) {
            QLineEdit* input = column.type_input;
            EXPECT_NEAR(test::drawn_text_span(input),
                        input->fontMetrics().horizontalAdvance(input->text()), 1)
                << kit::to_utf8(input->text()) << " in " << input->width() << " px";
        }
        dialog->close();
    }
}

// The program's own CSV export of a text column holding '', '1' and NULL, read into a new table
// with the dialog as it opens: the quoted "" is a text, so the column stays text and every row
// comes back as it was.
TEST_F(ImportDialogTest, ANewTableFromTheOwnExportKeepsEmptyTextsAndNulls) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        const char* text_type;
    };
    const Case cases[] = {
        {sqlite_record("own-export"), "main", "TEXT"},
        {mariadb_record(maria, "maria-own-export"), maria.database, "VARCHAR(255)"},
    };
    const std::string table = own_table("imp_own");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_type);
        const auto dropped = dropped_now_and_at_end(c.record, table);
        ASSERT_EQ(first_cell(c.record, "CREATE TABLE " + table + "_src (id int, v varchar(10))"),
                  "no rows");
        ASSERT_EQ(first_cell(c.record,
                             "INSERT INTO " + table + "_src VALUES (1, ''), (2, '1'), (3, NULL)"),
                  "no rows");
        auto driver = storage::open_logged_driver(manager(), c.record);
        ASSERT_TRUE(driver) << driver.error().display();
        db::driver::PageRequest page;
        page.page_size = 100;
        auto read = (*driver)->fetch_rows(c.schema, table + "_src", page);
        ASSERT_TRUE(read && read->first_rows());
        const auto& rows = *read->first_rows();
        transfer::ExportFormat format;
        format.csv.dialect = (*driver)->dialect();
        transfer::ExportWriter writer(format, transfer::column_names(rows));
        ASSERT_TRUE(writer.write_rows(rows, 0, rows.row_count()));
        writer.finish();
        auto* dialog = open(c.record, c.schema, "", write_file(table + ".csv", writer.pending()));
        auto* state = dialog->new_table();
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
        ASSERT_EQ(state->columns.size(), 2u);
        EXPECT_EQ(kit::to_utf8(state->columns[1].type_input->text()), c.text_type);
        run(dialog);
        ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
        EXPECT_EQ(dialog->outcome()->rows, 3u);
        EXPECT_EQ(first_cell(c.record, "SELECT count(*) FROM " + table + "_src s JOIN " + table +
                                           " d ON s.id = d.id "
                                           "WHERE s.v = d.v OR (s.v IS NULL AND d.v IS NULL)"),
                  "3");
        dialog->close();
    }
}

TEST_F(ImportDialogTest, MariaDbFailuresSayWhetherTheyWereRolledBack) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto r = mariadb_record(maria, "maria");
    const std::string file = write_file("clash.csv", "id\n1\n2\n2\n3\n");
    struct Case {
        const char* engine;
        bool undone;
        const char* rows_after;
    };
    const Case cases[] = {{"InnoDB", true, "0"}, {"MyISAM", false, "2"}};
    const std::string table = own_table("imp_clash");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        const auto dropped = dropped_now_and_at_end(r, table);
        first_cell(r, "CREATE TABLE " + table + " (id INT PRIMARY KEY) ENGINE=" + c.engine);
        auto* dialog = open(r, maria.database, table, file);
        EXPECT_EQ(dialog->engine_transactional(), c.undone);
        auto* note = dialog->findChild<QLabel*>("import-note");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text().contains("storage engine does not support transactions"), !c.undone);
        run(dialog);
        ASSERT_TRUE(dialog->error_text());
        if (c.undone)
            EXPECT_TRUE(dialog->error_text()->ends_with("All changes rolled back"))
                << *dialog->error_text();
        else
            EXPECT_TRUE(dialog->error_text()->starts_with("Import failed: "))
                << *dialog->error_text();
        EXPECT_EQ(first_cell(r, "SELECT count(*) FROM " + table), c.rows_after);
        dialog->close();
    }
}

TEST_F(ImportDialogTest, StopEndsTheRunAndRollsItBack) {
    auto r = sqlite_record("stop");
    first_cell(r, "CREATE TABLE big (id INTEGER, note TEXT)");
    std::string csv = "id,note\n";
    for (int i = 0; i < 400000; ++i) csv += std::to_string(i) + ",some text of the row\n";
    const std::string file = write_file("big_new.csv", csv);
    struct Case {
        const char* table;  // empty: a new table
        const char* toast;
        std::vector<std::string> refreshed;
    };
    const Case cases[] = {
        {"big", "Import cancelled. No data was written", {}},
        {"",
         "Import cancelled. No data was written. Table big_new was created and was not dropped "
         "automatically.",
         {"big_new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        done_tables.clear();
        for (auto* toast : window->findChildren<kit::ToastView*>()) delete toast;
        auto* dialog = open(r, "main", c.table, file);
        QTest::mouseClick(button(dialog, "import-ok"), Qt::LeftButton);
        ASSERT_TRUE(dialog->running());
        auto* stop = button(dialog, "import-cancel");
        ASSERT_NE(stop, nullptr);
        QTest::mouseClick(stop, Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([dialog] { return !dialog->running(); }, 60000));
        // A stop in stop mode is no failure: back to the form, nothing written, and a toast
        // saying so; a new table left behind is named and its opener told of it.
        EXPECT_FALSE(dialog->error_text()) << *dialog->error_text();
        EXPECT_FALSE(dialog->outcome());
        const auto toasts = window->findChildren<kit::ToastView*>();
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(kit::to_utf8(toasts.front()->text()), c.toast);
        EXPECT_EQ(done_tables, c.refreshed);
        EXPECT_EQ(
            first_cell(r, std::string("SELECT count(*) FROM ") + (*c.table ? c.table : "big_new")),
            "0");
        dialog->close();
    }
}

// The NULL options read nothing again and keep a mapping made by hand; a delimiter, header or
// encoding change reads the file again and maps it anew; an encoding already chosen does nothing.
TEST_F(ImportDialogTest, OnlyReadingOptionsReadTheFileAgain) {
    auto r = sqlite_record("opts");
    first_cell(r, "CREATE TABLE t (a TEXT, b TEXT)");
    auto* dialog = open(r, "main", "t", write_file("opts.csv", "a;b\n1;2\n"));
    // Read with commas, the one column "a;b" feeds nothing.
    EXPECT_EQ(dialog->mapping(), (ColumnMapping{std::nullopt, std::nullopt}));
    dialog->set_mapping(1, 0);
    settle();
    const auto generation = dialog->preview_generation();
    const auto redraws = dialog->redraws();
    dialog->on_encoding_changed("UTF-8");
    settle();
    EXPECT_EQ(dialog->redraws(), redraws);
    auto options = dialog->options();
    options.empty_as_null = false;
    options.null_text_as_null = false;
    dialog->set_format(options);
    settle();
    EXPECT_EQ(dialog->preview_generation(), generation);
    EXPECT_EQ(dialog->mapping(), (ColumnMapping{std::nullopt, 0}));
    options.delimiter = U';';
    dialog->set_format(options);
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return dialog->mapping() == ColumnMapping{0, 1};
        },
        5000));
    EXPECT_EQ(dialog->preview_generation(), generation + 1);
}

// A long type typed in a new column's field widens the type cells at the form's next redraw only
// so far: the check boxes after them stay inside the rows' visible area.
TEST_F(ImportDialogTest, ALongTypedTypeKeepsTheChecksInSight) {
    auto r = sqlite_record("lite-long-type");
    auto* dialog = open(r, "main", "", write_file("long-type.csv", "a,b\n1,x\n2,y\n"));
    auto* state = dialog->new_table();
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    state->columns[0].type_input->setText(
        "TEXT CHECK (a IN ('draft', 'in review', 'published', 'archived', 'withdrawn', "
        "'deleted'))");
    settle();
    auto* nullable = dialog->findChild<QCheckBox*>("new-col-nullable-1");
    ASSERT_NE(nullable, nullptr);
    nullable->click();
    settle();
    nullable = dialog->findChild<QCheckBox*>("new-col-nullable-1");
    ASSERT_NE(nullable, nullptr);
    auto* area = dialog->findChild<QScrollArea*>("import-new-columns");
    ASSERT_NE(area, nullptr);
    const QRect box(nullable->mapTo(area->viewport(), QPoint(0, 0)), nullable->size());
    EXPECT_TRUE(area->viewport()->rect().contains(box))
        << "box at " << box.x() << "+" << box.width() << ", viewport " << area->viewport()->width();
}

TEST_F(ImportDialogTest, FooterChecksBlockWhatCannotRun) {
    auto r = sqlite_record("checks");
    first_cell(r,
               "CREATE TABLE k (id INTEGER, code TEXT, name TEXT NOT NULL, email TEXT NOT NULL, "
               "PRIMARY KEY (id, code))");
    auto* dialog = open(r, "main", "k", write_file("k.csv", "other\nx\n"));
    auto* note = dialog->findChild<QLabel*>("import-note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Required columns not mapped: name, email");
    EXPECT_FALSE(button(dialog, "import-ok")->isEnabled());
    dialog->set_policy(ConflictPolicy::Update);
    test::process_events_until([&] {
        auto* n = dialog->findChild<QLabel*>("import-note");
        return n && n->text().startsWith("Handling");
    });
    EXPECT_EQ(dialog->findChild<QLabel*>("import-note")->text(),
              "Handling existing rows needs primary key columns: id, code");
}

}  // namespace
}  // namespace velmo::ui::import_dialog
