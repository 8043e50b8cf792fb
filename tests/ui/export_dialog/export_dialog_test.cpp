// The export of a query result: the file text of each format and option, the write that only
// replaces its target when complete, and the dialog with its cards, options, progress and Stop.

#include "ui/export_dialog/export_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/set_aside_env.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/segmented.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

// Checks the export from the inside out. The first tests compare the text built in memory with
// literal strings, the next writes that text to disk with a progress counter and a cancel flag,
// and the rest drive the dialog with mouse and key events and then look at its labels, its file
// and the window's toast. ExportTarget supplies a scratch folder and ExportDialogView adds a
// parent window on top of it. The dialog rebuilds its widgets and writes its file while events are
// processed, so its tests wait for a condition instead of reading the state straight after an
// action, and look a rebuilt control up again by object name.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::export_dialog {
namespace {

namespace fs = std::filesystem;
using db::driver::CellValue;

// The small result most tests share. Its cells are picked to need quoting in some formats and not
// in others: a semicolon in a column name, double quotes in one text and a comma in the other. The
// last column holds null in row 1 and an empty text in row 2, so a format that mixes the two up
// gives a different string.
db::driver::ResultSet sample() {
    db::driver::ResultSet rows(std::vector<db::driver::ResultColumn>{
        {"id", std::nullopt}, {"name; full", std::nullopt}, {"note", std::nullopt}});
    rows.append_row(std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text("a \"b\""),
                                           CellValue::null()});
    rows.append_row(std::vector<CellValue>{CellValue::from_int(2), CellValue::from_text("x,y"),
                                           CellValue::from_text("")});
    return rows;
}

// The braces fill the CSV options by position: delimiter, header, null_text, bom. The defaults
// give a header line, nulls as empty fields and no byte order mark.
transfer::ExportFormat csv(char delimiter, bool header = true, bool null_text = false,
                           bool bom = false) {
    transfer::ExportFormat format;
    format.csv = {delimiter, header, null_text, bom};
    return format;
}

// Binary mode keeps the bytes as they are, so the byte order mark and line ends can be compared. A
// file that cannot be opened reads as an empty string, which is why a test that expects no file
// checks for its existence instead.
std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ExportFile, EachFormatAndOptionWritesItsText) {
    const auto rows = sample();
    // Pairs a format with the whole text expected for the sample, so a stray separator or a
    // missing final newline fails too.
    struct Case {
        transfer::ExportFormat format;
        std::string text;
    };
    transfer::ExportFormat json;
    json.kind = transfer::FormatKind::Json;
    // In CSV a null is an empty field and an empty text is a pair of quotes. With a comma, row 1
    // is 1, then "a ""b""" with its inner quotes doubled, then nothing after the last comma; row 2
    // quotes x,y. With a semicolon the comma needs no quotes, but the column name; full with its
    // semicolon does.
    const Case cases[] = {
        {csv(','), "id,name; full,note\n1,\"a \"\"b\"\"\",\n2,\"x,y\",\"\"\n"},
        {csv(';'), "id;\"name; full\";note\n1;\"a \"\"b\"\"\";\n2;x,y;\"\"\n"},
        // A double quote is quoted whatever the delimiter; a comma is plain text in a TSV file.
        {csv('\t', false, true), "1\t\"a \"\"b\"\"\"\tNULL\n2\tx,y\t\"\"\n"},
        {csv(',', true, false, true),
         "\xEF\xBB\xBFid,name; full,note\n1,\"a \"\"b\"\"\",\n2,\"x,y\",\"\"\n"},
        {json,
         "[\n  {\n    \"id\": 1,\n    \"name; full\": \"a \\\"b\\\"\",\n    \"note\": null\n  },\n"
         "  {\n    \"id\": 2,\n    \"name; full\": \"x,y\",\n    \"note\": \"\"\n  }\n]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer::export_text(rows, c.format), c.text);
    // A result with a column but no rows is still a valid export: an empty array in JSON, nothing
    // at all in CSV without a header, and just the mark and the header line when both are asked
    // for.
    const db::driver::ResultSet empty(std::vector<db::driver::ResultColumn>{{"x", std::nullopt}});
    EXPECT_EQ(transfer::export_text(empty, json), "[]\n");
    EXPECT_EQ(transfer::export_text(empty, csv(',', false)), "");
    EXPECT_EQ(transfer::export_text(empty, csv(',', true, false, true)), "\xEF\xBB\xBFx\n");

    // The extension follows the kind and, for CSV, the delimiter: a tab turns it into tsv, while a
    // semicolon stays csv.
    EXPECT_EQ(transfer::default_file_name("query_result", csv(',')), "query_result.csv");
    EXPECT_EQ(transfer::default_file_name("query_result", csv(';')), "query_result.csv");
    EXPECT_EQ(transfer::default_file_name("query_result", csv('\t')), "query_result.tsv");
    EXPECT_EQ(transfer::default_file_name("query_result", json), "query_result.json");
}

// Builds an SQL format for the table name query_result, with the remaining fields left empty. The
// dialect number decides the quoting and the preamble, as the expected scripts below show.
transfer::ExportFormat sql(std::uint8_t dialect, std::uint64_t per_insert = 100, bool drop = false,
                           bool overriding = false) {
    transfer::ExportFormat format;
    format.kind = transfer::FormatKind::Sql;
    format.sql = {"query_result", per_insert,   drop, overriding, dialect, {},
                  std::nullopt,   std::nullopt, {}};
    return format;
}

// Counts the statements of a script by their opening words. The search goes on one character after
// the last hit, so it moves forward and ends at npos; a script without rows gives 0.
std::size_t inserts(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("INSERT INTO"); at != std::string::npos;
         at = text.find("INSERT INTO", at + 1))
        ++count;
    return count;
}

TEST(ExportFile, SqlScriptsSpeakTheEnginesDialect) {
    const auto rows = sample();
    // Both rows fit in one statement at 100 rows per INSERT. The script saves the session's SQL
    // mode before changing it and puts it back at the end, so running it leaves the session's mode
    // as it was.
    EXPECT_EQ(
        transfer::export_text(rows, sql(0, 100, true)),
        "SET NAMES utf8mb4;\nSET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n\n"
        "DROP TABLE IF EXISTS `query_result`;\n"
        "INSERT INTO `query_result` (`id`, `name; full`, `note`) VALUES\n"
        "(1, 'a \"b\"', NULL),\n(2, 'x,y', '');\n"
        "\nSET SQL_MODE=@OLD_SQL_MODE;\n");
    // One row per INSERT splits the two rows into two statements, each repeating the column list.
    // This dialect has no SET lines, so the script starts with the blank line that would follow
    // them.
    EXPECT_EQ(transfer::export_text(rows, sql(2, 1)),
              "\nINSERT INTO \"query_result\" (\"id\", \"name; full\", \"note\") VALUES\n(1, 'a "
              "\"b\"', NULL);\n"
              "INSERT INTO \"query_result\" (\"id\", \"name; full\", \"note\") VALUES\n(2, 'x,y', "
              "'');\n\n");
    // The overriding flag is set for two dialects: this one writes the clause between the column
    // list and VALUES, the other below leaves it out although it was asked for.
    const std::string pg = transfer::export_text(rows, sql(1, 100, false, true));
    EXPECT_TRUE(
        pg.starts_with("SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n\n"))
        << pg;
    EXPECT_NE(pg.find(") OVERRIDING SYSTEM VALUE VALUES\n"), std::string::npos);
    EXPECT_EQ(transfer::export_text(rows, sql(0, 100, false, true)).find("OVERRIDING"),
              std::string::npos);
    // Only the start is compared: the three SET lines and the bracketed names.
    EXPECT_TRUE(
        transfer::export_text(rows, sql(5))
            .starts_with(
                "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n\nINSERT INTO "
                "[query_result] ([id]"));
    // No rows: the preamble and the closing part only.
    const db::driver::ResultSet empty(std::vector<db::driver::ResultColumn>{{"x", std::nullopt}});
    EXPECT_EQ(transfer::export_text(empty, sql(0)),
              "SET NAMES utf8mb4;\nSET @OLD_SQL_MODE=@@SQL_MODE, "
              "SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n\n\nSET SQL_MODE=@OLD_SQL_MODE;\n");

    // Enough rows to show how they are shared out between statements.
    db::driver::ResultSet many(std::vector<db::driver::ResultColumn>{{"n", std::nullopt}});
    for (int i = 0; i < 5000; ++i) many.append_row(std::vector<CellValue>{CellValue::from_int(i)});
    struct Case {
        std::uint8_t dialect;
        std::uint64_t per_insert;
        std::size_t statements;
    };
    // The last number is the count of INSERT statements for 5000 rows. Dialect 5 is asked for 5000
    // rows a statement but still gives 5 statements, so 1000 rows each, while dialect 1 puts them
    // all in one. A request for 0 counts as one row a statement and gives 5000. The last two
    // follow the request: 5000 / 1000 = 5 and 5000 / 100 = 50.
    const Case cases[] = {{5, 5000, 5}, {1, 5000, 1}, {2, 0, 5000}, {3, 1000, 5}, {0, 100, 50}};
    // On a mismatch the dialect is printed as an int, because a uint8_t would be streamed as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(inserts(transfer::export_text(many, sql(c.dialect, c.per_insert))), c.statements)
            << int(c.dialect);
    EXPECT_EQ(transfer::default_file_name("query_result", sql(0)), "query_result.sql");
}

// Gives a test its own folder, so that counting the folder's entries tells whether an export left
// anything beside its target.
class ExportTarget : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests compare messages and labels with English text, so the locale is fixed before
        // anything is built.
        lib::i18n::set_locale("en");
        dir_ = scratch_.path();
    }
    // Counts what lies directly in the folder, subfolders included as one entry each. The empty
    // braces make the end iterator of the directory walk.
    std::size_t files() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    storage::testing::TempFolder scratch_;
    // The path of scratch_, kept for building targets; it is empty until SetUp has run.
    std::filesystem::path dir_;
};

TEST_F(ExportTarget, OnlyACompleteExportReplacesTheTarget) {
    const auto rows = sample();
    const auto target = dir_ / "out";  // no extension: written as chosen
    // The stream is a temporary, closed at the end of this statement, so the old content is on
    // disk before the export starts.
    std::ofstream(target) << "old";
    std::atomic<std::uint64_t> progress{0};
    // The flag is already set when the write starts, so the cancelled path is taken without any
    // timing.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(std::holds_alternative<transfer::outcome::Cancelled>(
        transfer::write_export(rows, csv(','), target, progress, cancel)));
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(files(), 1u);  // no temporary file left behind

    // The same flag serves the next calls and has to be cleared first, or they would end as
    // cancelled too.
    cancel = false;
    const auto written = transfer::write_export(rows, csv(','), target, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(written));
    EXPECT_EQ(std::get<transfer::outcome::Done>(written).rows, 2u);
    // The counter ends at the number of rows written, the same 2 that the outcome reports.
    EXPECT_EQ(progress.load(), 2u);
    EXPECT_EQ(read(target), transfer::export_text(rows, csv(',')));
    EXPECT_EQ(files(), 1u);

    // The parent folder does not exist. The export does not create it but reports a failure with a
    // message for the user.
    const auto failed =
        transfer::write_export(rows, csv(','), dir_ / "missing" / "x.csv", progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(failed));
    EXPECT_TRUE(
        std::get<transfer::outcome::Failed>(failed).message.starts_with("Cannot create file: "));
}

// Clicks an option of a choice strip once it is laid out.
void click_segment(QWidget* segment) {
    // The assertions here leave this helper and not the calling test, so a caller waits for the
    // effect of the click with an assertion of its own.
    ASSERT_TRUE(segment);
    // Before layout the strip's buttons have an empty rectangle, and a click at its centre would
    // not land on the option.
    ASSERT_TRUE(test::process_events_until([&] { return !segment->rect().isEmpty(); }));
    QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
}

// Adds the window that the dialogs open on and in which the toasts appear. The toasts are looked
// up in the window because they outlast the dialog.
class ExportDialogView : public ExportTarget {
  protected:
    void SetUp() override {
        // The base runs first: it sets the locale and the folder that the dialog's texts and
        // targets depend on.
        ExportTarget::SetUp();
        window_.resize(900, 700);
        window_.show();
    }
    // Opens the dialog for a result held in memory, with the other source fields at their
    // defaults. The dialog can be destroyed by closing or by a finished export, so callers keep
    // the pointer in a QPointer and see it turn null.
    ExportDialog* open(std::shared_ptr<const db::driver::ResultSet> rows, bool truncated) {
        RowsSource source;
        source.rows = std::move(rows);
        source.truncated = truncated;
        return open_for_rows(std::move(source), &window_);
    }
    // As a member of the derived fixture it is destroyed before the scratch folder of the base.
    QWidget window_;
};

TEST_F(ExportDialogView, CardsAndOptionsChooseTheFormatAndTheFileName) {
    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), true);
    // The source was given no name here, so query_result is what the dialog uses for a plain
    // result, in the title as in the file name.
    EXPECT_EQ(dialog->title(), "Export \"query_result\"");
    EXPECT_EQ(dialog->scope_label()->text(), "Query results \u00b7 2 rows (truncated)");
    EXPECT_EQ(dialog->status_label()->text(), "Will be saved as query_result.csv");
    ASSERT_NE(dialog->findChild<QWidget*>("export-format1"), nullptr);
    ASSERT_NE(dialog->findChild<QWidget*>("export-format2"),
              nullptr);  // SQL for a connection with SQL
    // Option 1 of the delimiter strip is the tab, which the change of the file name to tsv
    // confirms.
    click_segment(dialog->findChild<kit::SegmentButton*>("export-delimiter-1"));
    // A choice rebuilds the options, and for a while the old header checkbox can exist beside the
    // new one. Waiting for exactly one makes sure the next line finds the box that is in use and
    // not one about to be deleted.
    ASSERT_TRUE(test::process_events_until([&] {
        return dialog->default_file_name() == "query_result.tsv" &&
               dialog->findChildren<QCheckBox*>("export-header").size() == 1;
    })) << dialog->default_file_name();
    // Setting the box from code has to reach the format as a click does; the wait below reads it
    // back from there.
    dialog->findChild<QCheckBox*>("export-header")->setChecked(false);
    EXPECT_TRUE(test::process_events_until([&] { return !dialog->format().csv.header; }));
    // JSON has no options; going back to CSV finds tab and no header again.
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format1"), Qt::LeftButton);
    // The options are rebuilt once the old ones are gone.
    EXPECT_TRUE(test::process_events_until([&] {
        return dialog->default_file_name() == "query_result.json" &&
               dialog->findChild<QCheckBox*>("export-header") == nullptr;
    })) << dialog->default_file_name();
    // Waits for tsv again, which shows that the tab outlived the visit to JSON, and once more for
    // a single header box before its state is read.
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format0"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] {
        return dialog->default_file_name() == "query_result.tsv" &&
               dialog->findChildren<QCheckBox*>("export-header").size() == 1;
    })) << dialog->default_file_name();
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("export-header")->isChecked());

    // From here the same dialog runs the export with the tab and no header chosen above.
    const auto target = dir_ / "picked.tsv";
    dialog->start_export(target.string());
    ASSERT_TRUE(
        test::process_events_until([&] { return dialog.isNull(); }, 5000));  // closed on success
    // The file starts with row 1, as the header is off, and that row ends in a tab with nothing
    // after it, since the null is written as an empty field.
    EXPECT_EQ(read(target), "1\t\"a \"\"b\"\"\"\t\n2\tx,y\t\"\"\n");
    // The window tells it, with a button that shows the file in its folder.
    auto* toast = window_.findChild<kit::ToastView*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), "Exported 2 rows to picked.tsv");
    auto* reveal = toast->findChild<kit::Button*>("reveal-export");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), "Show in File Explorer");
    EXPECT_TRUE(reveal->isVisibleTo(toast));
    // It hands the file's folder to the desktop, then the toast goes.
    const auto bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    const auto asked = dir_ / "asked";
    // The script writes its first argument to a .part file and then renames it. The test waits for
    // the final name to exist, so it cannot read a half-written answer.
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s' \"$1\" > '" << asked.string() << ".part' && mv '"
        << asked.string() << ".part' '" << asked.string() << "'\n";
    // Without the execute permission the script would be passed over in the PATH search.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    // The click may delete the toast, so it is watched through a QPointer; gone and hidden are
    // both accepted below.
    QPointer<kit::ToastView> shown(toast);
    QTest::mouseClick(reveal, Qt::LeftButton);
    // PATH is put back straight after the click, so the changed value is in force for the click
    // alone.
    setenv("PATH", saved_path.c_str(), 1);
    // Gone at once, not when its display time runs out.
    EXPECT_TRUE(!shown || shown->isHidden());
    // The script runs as a separate process and answers in its own time, hence the longer limit.
    EXPECT_TRUE(test::process_events_until([&] { return std::filesystem::exists(asked); }, 5000));
    EXPECT_EQ(read(asked), dir_.string());
}

// An unchosen format card takes the kit's hover fill under the pointer and loses it when the
// pointer leaves; the chosen card keeps its own look.
// Each option strip is one Tab stop on its chosen option, in reading order; the arrows change the
// choice and the keys stay on it though the options are built again.
TEST_F(ExportDialogView, TheKeyboardReachesAndChangesEachOptionStrip) {
    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    ASSERT_TRUE(test::process_events_until([&] {
        auto* option = dialog->findChild<QWidget*>("export-delimiter-0");
        return option && option->isVisible();
    }));
    // Key presses and focus changes need an active window, so the test waits for the activation
    // before the walk.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Checks the Tab order of the option strips and expects no faults. The count must be above
    // zero, or a dialog without a strip would pass as faultless.
    const auto walk = [&] {
        int strips = 0;
        EXPECT_EQ(test::strip_walk_faults(dialog, &strips).join("; ").toStdString(), "");
        EXPECT_GT(strips, 0);
    };
    walk();
    auto* comma = dialog->findChild<kit::SegmentButton*>("export-delimiter-0");
    // The starting point of the arrow key: from option 0 the right arrow leads to option 1, the
    // tab.
    ASSERT_TRUE(comma->spec().chosen);
    comma->setFocus(Qt::TabFocusReason);
    QTest::keyClick(comma, Qt::Key_Right);
    // The focused button is replaced in the rebuild, so for a moment there may be no focus widget
    // at all; the null check lets the wait go on until the new button has the keys.
    EXPECT_TRUE(test::process_events_until([&] {
        return dialog->default_file_name() == "query_result.tsv" && QApplication::focusWidget() &&
               QApplication::focusWidget()->objectName() == "export-delimiter-1";
    }));
    // Walks once more, because the strips are now different widgets from those checked before.
    walk();
    dialog->close();
}

// The format cards are Tab stops in reading order, chosen by Space or Enter as by a click; the
// dialog builds its cards and options anew on each change, and the keys stay on the control that
// made it.
TEST_F(ExportDialogView, TheKeysChooseAFormatAndStayOnWhatTheyChanged) {
    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    ASSERT_TRUE(test::process_events_until([&] {
        auto* card = dialog->findChild<QWidget*>("export-format0");
        return card && card->isVisible();
    }));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const auto stops = test::tab_walk(dialog);
    QStringList names;
    for (auto* stop : stops) names << test::stop_name(stop);
    // Keeps the stops whose name contains export-format. Sorting them makes this check about which
    // cards are stops; their order is judged apart from it, on the unsorted walk.
    QStringList cards = names.filter("export-format");
    cards.sort();
    EXPECT_EQ(cards.join(",").toStdString(), "export-format0,export-format1,export-format2")
        << names.join(", ").toStdString();
    EXPECT_EQ(test::out_of_reading_order(stops, dialog).join("; ").toStdString(), "")
        << names.join(", ").toStdString();
    // The steps build on each other: export-drop belongs to the SQL page, so it is there only
    // after the second step has chosen that card. It changes an option and not the format, so the
    // file name stays the same.
    const struct {
        const char* control;
        Qt::Key key;
        const char* file;  // the default file name after the key
    } steps[] = {{"export-format1", Qt::Key_Space, "query_result.json"},
                 {"export-format2", Qt::Key_Return, "query_result.sql"},
                 {"export-drop", Qt::Key_Space, "query_result.sql"}};
    for (const auto& step : steps) {
        // The name of the focused control after the rebuild is compared, not its pointer, since
        // the control is a new widget by then.
        EXPECT_EQ(test::focus_after_rebuild(dialog, step.control, step.key), step.control);
        EXPECT_EQ(dialog->default_file_name(), step.file) << step.control;
    }
    // Looked up after the last step, as the rebuild replaced the checkbox that took the key.
    auto* drop = dialog->findChild<QCheckBox*>("export-drop");
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->isChecked());
    dialog->close();
}

TEST_F(ExportDialogView, AnUnchosenCardLightsUpUnderThePointer) {
    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    auto* csv_card = dialog->findChild<QWidget*>("export-format0");
    auto* json_card = dialog->findChild<QWidget*>("export-format1");
    ASSERT_TRUE(csv_card && json_card);
    ASSERT_TRUE(test::process_events_until([&] { return json_card->isVisible(); }));
    // Inside the card's top padding, clear of its icon and texts.
    const auto fill = [](QWidget* card) {
        return card->grab().toImage().pixelColor(card->width() / 2, 4);
    };
    // The expected colour comes from the theme, so the test holds for whichever theme is in use.
    const QColor hover = kit::Theme::global().color("secondary.hover.background");
    // Both colours are taken before any pointer event, as the state that Leave has to bring back
    // and that Enter must not change on the chosen card.
    const QColor resting = fill(json_card);
    const QColor chosen = fill(csv_card);
    // If the card looked the same at rest as under the pointer, the checks below would prove
    // nothing.
    ASSERT_NE(resting, hover);
    // Sends the events straight to the card, so the real pointer's position does not matter. Enter
    // needs its own event class with the position in the card and on the screen; Leave is a plain
    // event.
    const auto point = [](QWidget* card, QEvent::Type type) {
        if (type == QEvent::Enter) {
            const QPointF at = QRectF(card->rect()).center();
            QEnterEvent enter(at, at, card->mapToGlobal(at));
            QApplication::sendEvent(card, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(card, &leave);
        }
    };
    point(json_card, QEvent::Enter);
    EXPECT_EQ(fill(json_card), hover);
    point(json_card, QEvent::Leave);
    EXPECT_EQ(fill(json_card), resting);
    point(csv_card, QEvent::Enter);
    EXPECT_EQ(fill(csv_card), chosen);
    dialog->cancel();
}

TEST_F(ExportDialogView, AMongoDbResultOffersNoScriptAndSqlHasItsOwnOptions) {
    RowsSource mongo;
    mongo.rows = std::make_shared<db::driver::ResultSet>(sample());
    // With this dialect the dialog offers CSV and JSON and builds no third card.
    mongo.dialect = 255;
    QPointer<ExportDialog> documents = open_for_rows(mongo, &window_);
    EXPECT_EQ(
        documents->offered_formats(),
        (std::vector<transfer::FormatKind>{transfer::FormatKind::Csv, transfer::FormatKind::Json}));
    EXPECT_EQ(documents->findChild<QWidget*>("export-format2"), nullptr);
    documents->cancel();

    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format2"), Qt::LeftButton);
    // As with the header checkbox, one single button means that the SQL page is in place and no
    // old copy can be clicked.
    ASSERT_TRUE(test::process_events_until([&] {
        return dialog->default_file_name() == "query_result.sql" &&
               dialog->findChildren<kit::SegmentButton*>("export-per-insert-0").size() == 1;
    })) << dialog->default_file_name();
    EXPECT_EQ(dialog->findChild<QCheckBox*>("export-create"),
              nullptr);  // a result has no table to create
    // The first option of the strip stands for one row per INSERT, as the wait below reads from
    // the format. It also waits for the rebuilt drop checkbox, which is used next.
    click_segment(dialog->findChild<kit::SegmentButton*>("export-per-insert-0"));
    ASSERT_TRUE(test::process_events_until([&] {
        return dialog->format().sql.rows_per_insert == 1u &&
               dialog->findChildren<QCheckBox*>("export-drop").size() == 1;
    })) << dialog->format().sql.rows_per_insert;
    dialog->findChild<QCheckBox*>("export-drop")->setChecked(true);
    ASSERT_TRUE(test::process_events_until([&] { return dialog->format().sql.drop_table; }));
    const auto target = dir_ / "script.sql";
    dialog->start_export(target.string());
    // The target gets its name only once the export is complete, so its existence is enough to
    // read it. The wait for the dialog to go is not asserted, as it is not what this test is
    // about.
    ASSERT_TRUE(test::process_events_until([&] { return std::filesystem::exists(target); }, 5000));
    test::process_events_until([&] { return dialog.isNull(); }, 2000);
    const std::string script = read(target);
    // The two sample rows at one row per INSERT make two statements, so the option did reach the
    // file.
    EXPECT_EQ(inserts(script), 2u);
    EXPECT_NE(script.find("DROP TABLE IF EXISTS `query_result`;"), std::string::npos);
}

TEST_F(ExportDialogView, StopCancelsAndAFailureStaysInTheDialog) {
    // Large enough for the run to be still going when Stop is clicked: a line is 24 characters and
    // a newline, so the whole file would be about 300000 * 25 = 7.5 million bytes.
    auto big = std::make_shared<db::driver::ResultSet>(
        std::vector<db::driver::ResultColumn>{{"n", std::nullopt}});
    for (int i = 0; i < 300000; ++i)
        big->append_row(std::vector<CellValue>{CellValue::from_text("a fairly long text value")});
    QPointer<ExportDialog> dialog = open(big, false);
    const auto target = dir_ / "big.csv";
    dialog->start_export(target.string());
    // The run is marked as started on return from start_export, so the footer and cards can be
    // checked at once, before any waiting.
    ASSERT_TRUE(dialog->running());
    ASSERT_NE(dialog->footer_button("export-cancel"), nullptr);
    EXPECT_EQ(dialog->footer_button("export-cancel")->text(), "Stop");
    EXPECT_EQ(dialog->footer_button("export-ok"), nullptr) << "no second start while running";
    // The fade is a graphics effect on the card, and the pointer is null when no such effect is
    // set.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(
        dialog->findChild<QWidget*>("export-format0")->graphicsEffect());
    ASSERT_NE(fade, nullptr) << "the cards are faded while the export runs";
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.5);
    // Every option is disabled with an empty reason while the export runs.
    auto* tab = dialog->findChild<kit::SegmentButton*>("export-delimiter-1");
    ASSERT_NE(tab, nullptr);
    // An optional that holds an empty text means disabled without a reason to show; an optional
    // without a value would mean enabled. The comparison therefore needs the wrapped empty string.
    EXPECT_EQ(tab->spec().disabled_reason, std::optional<QString>(QString()));
    EXPECT_FALSE(tab->look().clickable);
    QTest::mouseClick(dialog->footer_button("export-cancel"), Qt::LeftButton);  // Stop, not close
    // The line changes with the click, while the run itself is still winding down; running() turns
    // false only later.
    EXPECT_EQ(dialog->status_label()->text(), "Canceling\u2026");
    auto* spinner = dialog->findChild<QWidget*>("task-spinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isHidden()) << "the spinner turns while the export runs";
    ASSERT_TRUE(test::process_events_until([&] { return !dialog->running(); }, 10000));
    // Neither the target nor a partly written temporary file is left, so the folder is empty
    // again.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(files(), 0u);
    // The dialog stays open after a stop, and its left button has a new object name with the text
    // Cancel: it closes the dialog now instead of stopping a run.
    ASSERT_NE(dialog->footer_button("export-close"), nullptr);
    EXPECT_EQ(dialog->footer_button("export-close")->text(), "Cancel");
    // The status line stands at the footer's left, beside its buttons.
    QWidget* footer_row = dialog->footer_button("export-close")->parentWidget()->parentWidget();
    // Goes two parents up from the button to the row that holds both the button group and the
    // status line.
    EXPECT_TRUE(footer_row->isAncestorOf(dialog->status_label()));

    // The same dialog can start again after a stop. This run fails because the folder of its
    // target is missing.
    dialog->start_export((dir_ / "missing" / "x.csv").string());
    ASSERT_TRUE(test::process_events_until([&] { return !dialog->running(); }, 10000));
    // The failure is kept in the dialog and does not close it, so the user can read it and choose
    // again.
    ASSERT_TRUE(dialog->error().has_value());
    auto* error_text = dialog->findChild<QLabel*>("transfer-error-text");
    ASSERT_NE(error_text, nullptr);
    EXPECT_TRUE(error_text->text().startsWith("Cannot create file: "))
        << error_text->text().toStdString();
    EXPECT_FALSE(dialog->status_label()->isVisibleTo(dialog))
        << "the error box takes the place of the will-be-saved line";
    // Another format is another export: the failed run's error does not speak for it.
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format1"), Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until(
        [&] { return dialog->status_label()->text() == "Will be saved as query_result.json"; }));
    EXPECT_FALSE(dialog->error().has_value());
    EXPECT_TRUE(dialog->status_label()->isVisibleTo(dialog));
    // An old label may still be waiting for its deletion, so it can be found by name; what counts
    // is that none of them is visible.
    for (auto* left : dialog->findChildren<QLabel*>("transfer-error-text"))
        EXPECT_FALSE(left->isVisibleTo(dialog)) << "the old error box is gone";
    dialog->cancel();
    ASSERT_TRUE(test::process_events_until(
        [&] {
            // Carries out pending deleteLater calls. The QPointer turns null when the dialog is
            // really destroyed, not when it is closed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        },
        2000));
}

// Closing the dialog while it exports, by Escape or by its window's close control, closes it and
// cancels the export: the target is never written and the window says the export was canceled.
TEST_F(ExportDialogView, ClosingTheDialogDuringARunCancelsTheExport) {
    // One large result serves both cases, shared with each dialog through the shared_ptr. Its size
    // keeps the export running until the dialog is closed.
    auto big = std::make_shared<db::driver::ResultSet>(
        std::vector<db::driver::ResultColumn>{{"n", std::nullopt}});
    for (int i = 0; i < 300000; ++i)
        big->append_row(std::vector<CellValue>{CellValue::from_text("a fairly long text value")});
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*close)(ExportDialog*);
    };
    const Case cases[] = {
        {"Escape", [](ExportDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"close control", [](ExportDialog* dialog) { dialog->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<ExportDialog> dialog = open(big, false);
        const auto target = dir_ / "closed.csv";
        dialog->start_export(target.string());
        ASSERT_TRUE(dialog->running());
        // The dialog goes while its export is still under way. The wait below is for the dialog
        // alone and may end before the export has.
        c.close(dialog);
        ASSERT_TRUE(test::process_events_until(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull();
            },
            2000));
        // Searches the window anew at each call, because the toast appears later and is deleted
        // after its dismissal, so a kept pointer could dangle.
        const auto canceled = [&]() -> kit::ToastView* {
            for (auto* toast : window_.findChildren<kit::ToastView*>())
                if (toast->text() == "Export canceled") return toast;
            return nullptr;
        };
        // The toast comes once the run has ended, so after it the folder can be checked for
        // leftovers without a race.
        ASSERT_TRUE(test::process_events_until([&] { return canceled() != nullptr; }, 10000));
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(files(), 0u);
        // Dismissed, so the next case's toast is its own.
        QTest::mouseClick(canceled()->close_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return canceled() == nullptr;
            },
            2000));
    }
}

// A table from the tree comes without the tab's filter: all rows and no scope choice; with a
// filter the choice is there and starts at the filtered rows.
TEST_F(ExportDialogView, OnlyATableWithAFilterOffersTheScope) {
    // The dialog needs an opener to be built for a table, but no export is started here, so this
    // one just returns an error.
    const storage::DriverOpener none = []() -> std::expected<storage::DriverHandle, std::string> {
        return std::unexpected(std::string("unused"));
    };
    QPointer<ExportDialog> tree = open_for_object("main", "orders", 2, none, &window_);
    // Opened by schema and table name alone, there is no filter to choose, so the scope strip is
    // not built either.
    EXPECT_FALSE(tree->filtered_scope());
    EXPECT_EQ(tree->scope_label()->text(), "main.orders \u00b7 All Rows");
    EXPECT_EQ(tree->findChild<QWidget*>("export-scope-0"), nullptr);
    // Unlike a query result, a table has a definition, so its SQL page offers to write the CREATE
    // statement.
    QTest::mouseClick(tree->findChild<QWidget*>("export-format2"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until(
        [&] { return tree->findChild<QCheckBox*>("export-create") != nullptr; }));
    tree->cancel();

    TableSource tab{"main", "orders", none, 2};
    // The conditions are empty and just a sort order is set; that already counts as a filtered
    // view and brings the scope choice.
    tab.filter = db::driver::GridQuery{
        {}, db::driver::SortSpec{"id", db::driver::SortDirection::Descending}};
    QPointer<ExportDialog> filtered = open_for_object({tab}, &window_);
    EXPECT_TRUE(filtered->filtered_scope());
    EXPECT_EQ(filtered->scope_label()->text(), "main.orders \u00b7 Current Filtered Results");
    ASSERT_NE(filtered->findChild<QWidget*>("export-scope-0"), nullptr);
    filtered->cancel();
}

// Every row of the options page has its label in the label column, where "Options" stands, and
// its control at the start of the field column, where the checkboxes start.
TEST_F(ExportDialogView, OptionRowsLineUpInTheFormsColumns) {
    // The sources below need an opener, though no table is read: the test looks at positions and
    // starts no export.
    const storage::DriverOpener none = []() -> std::expected<storage::DriverHandle, std::string> {
        return std::unexpected(std::string("unused"));
    };
    TableSource filtered{"main", "orders", none, 2};
    filtered.filter = db::driver::GridQuery{
        {}, db::driver::SortSpec{"id", db::driver::SortDirection::Descending}};
    RowsSource result;
    result.rows = std::make_shared<db::driver::ResultSet>(sample());
    // Names one row of the options page by its label and its first choice, and a checkbox on the
    // same page that marks where the field column starts.
    struct Case {
        const char* name;
        ExportSource source;
        const char* card;  // clicked first, when not the CSV card
        const char* label;
        const char* choice;
        const char* checkbox;
    };
    const Case cases[] = {
        {"delimiter", {result}, nullptr, "Delimiter", "export-delimiter-0", "export-header"},
        {"per INSERT",
         {result},
         "export-format2",
         "Per INSERT",
         "export-per-insert-0",
         "export-drop"},
        {"scope", {filtered}, nullptr, "Scope", "export-scope-0", "export-header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes either kind of source, the result as well as the filtered table, wrapped in an
        // ExportSource.
        QPointer<ExportDialog> dialog = open_for_object(c.source, &window_);
        if (c.card) QTest::mouseClick(dialog->findChild<QWidget*>(c.card), Qt::LeftButton);
        // Both controls must exist and the checkbox be visible, since positions mean nothing until
        // the page is laid out.
        ASSERT_TRUE(test::process_events_until([&] {
            auto* box = dialog->findChild<QCheckBox*>(c.checkbox);
            return dialog->findChild<kit::SegmentButton*>(c.choice) && box && box->isVisible();
        }));
        // The widgets have different parents, so their own x values cannot be compared; they are
        // mapped into the dialog first.
        const auto left_of = [&](const QWidget* widget) {
            return widget->mapTo(dialog.data(), QPoint(0, 0)).x();
        };
        // Looks among the options alone, so a label with the same text elsewhere in the dialog is
        // not picked up, and gives null when there is none.
        const auto label = [&](const char* text) -> QLabel* {
            for (auto* found :
                 dialog->findChild<QWidget*>("export-options")->findChildren<QLabel*>())
                if (found->text() == text) return found;
            return nullptr;
        };
        ASSERT_TRUE(label(c.label) && label("Options"));
        EXPECT_EQ(left_of(label(c.label)), left_of(label("Options")));
        // The button's parent is the strip, whose left edge is the one that has to line up with
        // the checkbox.
        const QWidget* strip = dialog->findChild<kit::SegmentButton*>(c.choice)->parentWidget();
        EXPECT_EQ(left_of(strip), left_of(dialog->findChild<QCheckBox*>(c.checkbox)));
        // The label stands level with the strip's texts.
        const auto middle_of = [&](const QWidget* widget) {
            return widget->mapTo(dialog.data(), QPoint(0, widget->height() / 2)).y();
        };
        // One pixel of play is allowed because halving an odd height rounds down: 21 / 2 gives 10.
        EXPECT_NEAR(middle_of(label(c.label)), middle_of(strip), 1);
        dialog->cancel();
    }
}

// The dialog is as tall as the chosen format's page asks: JSON's short page shrinks it, with no
// empty band above the scope line, and CSV's page takes it back to its height. A change of the
// theme's colours while it is open moves nothing; after the text grew and went back, the next
// page fits it again.
TEST_F(ExportDialogView, TheDialogTakesTheHeightOfTheChosenFormatsPage) {
    // The theme is shared by the whole program, so the state found here is noted, for going back
    // to it.
    auto& theme = kit::Theme::global();
    const bool was_dark = theme.is_dark();
    const test::ThemeFontSize sizes;
    const double usual = theme.font_size();
    // One pass over the queued events can queue further ones, such as a layout after a font
    // change, so several rounds are run before anything is measured.
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    };
    for (const char* change : {"nothing", "the colours", "the text size and back"}) {
        SCOPED_TRACE(std::string("after a change of ") + change);
        QPointer<ExportDialog> dialog =
            open(std::make_shared<db::driver::ResultSet>(sample()), false);
        ASSERT_TRUE(test::process_events_until([&] { return dialog->scope_label()->isVisible(); }));
        const auto scope_top = [&] {
            return dialog->scope_label()->mapTo(dialog.data(), QPoint(0, 0)).y();
        };
        // The CSV page's geometry and the place of its scope line are the reference for the checks
        // in this round.
        const QRect csv = dialog->geometry();
        const int csv_scope = scope_top();
        // The loop variable is a const char pointer; comparing with a std::string compares the
        // text and not the address.
        if (change == std::string("the colours")) {
            theme.set_dark(!was_dark);
            settle();
            // Position and size both have to stay, so the whole rectangle is compared.
            EXPECT_EQ(dialog->geometry(), csv);
        } else if (change == std::string("the text size and back")) {
            // Grows the text and returns to the size found at the start, which leaves the height
            // of the dialog to be fitted by the next change of page.
            sizes.set(20);
            settle();
            sizes.set(usual);
            settle();
        }
        QTest::mouseClick(dialog->findChild<QWidget*>("export-format1"), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until(
            [&] { return dialog->findChild<QCheckBox*>("export-header") == nullptr; }));
        // The checkbox can be gone before the dialog has taken its new size, so pending events are
        // handled once more before measuring.
        QCoreApplication::processEvents();
        EXPECT_LT(dialog->height(), csv.height());
        // Being lower than before is not enough: the height has to be just what the layout asks
        // for.
        EXPECT_EQ(dialog->height(), dialog->sizeHint().height());
        // The scope line keeps its distance from the dialog's top, so the height is lost below it.
        EXPECT_EQ(scope_top(), csv_scope);
        QTest::mouseClick(dialog->findChild<QWidget*>("export-format0"), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until(
            [&] { return dialog->findChild<QCheckBox*>("export-header") != nullptr; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->height(), csv.height());
        EXPECT_EQ(scope_top(), csv_scope);
        dialog->cancel();
        // Undoes the colour change before the next round, which expects to start from the original
        // theme.
        theme.set_dark(was_dark);
    }
}

// At a larger text size the dialog widens with it, so each option shows its whole label and each
// format card its whole description, opened at that size or changed to it while open, on the CSV
// page and on the SQL page with its longer row names.
TEST_F(ExportDialogView, LargeTextsKeepTheOptionsAndCardTextsWhole) {
    // The labels take the text size through the application's look, as in the program.
    appearance::install_application_look();
    // Wider than the fixture's usual 900 by 700, so the window leaves the dialog room to widen at
    // the larger text size.
    window_.resize(1300, 900);
    const test::ThemeFontSize sizes;
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    };
    // Measures the page as it stands; the text in when tells which opening size and page a failure
    // belongs to.
    const auto expect_whole = [&](ExportDialog& dialog, const std::string& when) {
        settle();
        const auto boxes = dialog.findChildren<QCheckBox*>();
        // Without this, a page on which no checkbox was found would pass the loop below untested.
        ASSERT_FALSE(boxes.empty()) << when;
        for (QCheckBox* box : boxes) {
            // A box narrower than its size hint would cut its label. Being wide enough does not
            // help if it sticks out of the dialog, so its rectangle is also checked in the
            // dialog's coordinates.
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString() << when;
            const QRect shown(box->mapTo(&dialog, QPoint(0, 0)), box->size());
            EXPECT_TRUE(dialog.rect().contains(shown)) << box->text().toStdString() << when;
        }
        auto* options = dialog.findChild<QWidget*>("export-options");
        ASSERT_TRUE(options) << when;
        for (QLabel* label : options->findChildren<QLabel*>()) {
            // A wrapping label may be narrower than its hint, as it goes on in the next line, and
            // a hidden one is not seen by the user.
            if (label->wordWrap() || !label->isVisibleTo(&dialog)) continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " " << when;
        }
        for (int i = 0; i < 3; ++i) {
            auto* card = dialog.findChild<QWidget*>(QStringLiteral("export-format%1").arg(i));
            ASSERT_TRUE(card) << when;
            for (QLabel* label : card->findChildren<QLabel*>()) {
                // For the wrapped description the height is what can be too small: it must hold
                // the lines that the text needs at the label's present width.
                if (!label->wordWrap()) continue;
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString() << " " << when;
            }
        }
    };
    for (double size : {13.0, 20.0}) {
        sizes.set(size);
        QPointer<ExportDialog> dialog =
            open(std::make_shared<db::driver::ResultSet>(sample()), false);
        expect_whole(*dialog, "opened at " + std::to_string(int(size)) + " px");
        // The dialog opened at 13 is changed to 20 while open; the one opened at 20 has nothing to
        // change. Both then go to the SQL page at 20, having reached that size in different ways.
        if (size == 13.0) {
            sizes.set(20);
            expect_whole(*dialog, "changed to 20 px");
        }
        QTest::mouseClick(dialog->findChild<QWidget*>("export-format2"), Qt::LeftButton);
        expect_whole(*dialog, "SQL page at 20 px, opened at " + std::to_string(int(size)) + " px");
        dialog->cancel();
        // Lets the closing finish before the next round sets another text size.
        settle();
    }
}

// A long name keeps the scope line and the file-name line on one line each, cut with an ellipsis.
TEST_F(ExportDialogView, LongNamesEndTheScopeAndFileLinesInAnEllipsis) {
    const storage::DriverOpener none = []() -> std::expected<storage::DriverHandle, std::string> {
        return std::unexpected(std::string("unused"));
    };
    // 160 letters are too long for either line at the dialog's width, so both have to be cut.
    const std::string table(160, 't');
    QPointer<ExportDialog> dialog = open_for_object("main", table, 2, none, &window_);
    ASSERT_TRUE(test::process_events_until([&] { return dialog->status_label()->isVisible(); }));
    // Both lines are ElidedLabel widgets, so one loop covers them; the trace names the one that
    // failed.
    for (kit::ElidedLabel* line : {dialog->scope_label(), dialog->status_label()}) {
        SCOPED_TRACE(line->objectName().toStdString());
        EXPECT_FALSE(line->wordWrap());
        EXPECT_TRUE(line->shown_text().endsWith(QChar(0x2026))) << line->shown_text().toStdString();
        // Less than two lines of the font, with room for margins: a name that wrapped would stand
        // taller.
        EXPECT_LE(line->height(), 2 * line->fontMetrics().height());
    }
    // The cut applies to what is shown; the label still keeps the complete text.
    EXPECT_TRUE(dialog->status_label()->full_text().startsWith("Will be saved as t"));
    dialog->cancel();
}

// The target prompt does not hold the dialog in a nested loop: the chosen name is used as chosen,
// and a dialog closed while its prompt is open goes with the prompt and writes nothing.
TEST_F(ExportDialogView, TheTargetPromptAnswersOnlyAnOpenDialog) {
    QPointer<ExportDialog> dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    // Waits for the prompt and returns null if it does not come, which the callers assert on. The
    // dialog is tested first, as it may be gone while waiting.
    const auto prompt_of = [&]() -> QFileDialog* {
        QFileDialog* found = nullptr;
        test::process_events_until([&] {
            return (found =
                        dialog ? dialog->findChild<QFileDialog*>("export-target-prompt") : nullptr);
        });
        return found;
    };
    // The click returns with the prompt still to come, which is what lets the test go on to close
    // the dialog underneath it.
    QTest::mouseClick(dialog->footer_button("export-ok"), Qt::LeftButton);
    QPointer<QFileDialog> prompt = prompt_of();
    ASSERT_NE(prompt, nullptr);
    // The prompt may give a full path, so the part after the last slash is compared with the
    // suggested name.
    EXPECT_EQ(prompt->selectedFiles().value(0).section('/', -1), "query_result.csv");
    dialog->close();
    dialog->deleteLater();
    ASSERT_TRUE(test::process_events_until(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Both pointers have to be null: a prompt that outlived its dialog could still accept
            // a name.
            return dialog.isNull() && prompt.isNull();
        },
        2000));
    EXPECT_EQ(files(), 0u);

    // A second dialog takes the place of the first, and prompt_of sees it because it captures the
    // variable by reference.
    dialog = open(std::make_shared<db::driver::ResultSet>(sample()), false);
    QTest::mouseClick(dialog->footer_button("export-ok"), Qt::LeftButton);
    prompt = prompt_of();
    ASSERT_NE(prompt, nullptr);
    const auto target = dir_ / "no_extension";
    // The object name is that of the line edit in Qt's own file dialog.
    auto* name = prompt->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The field holds the suggested name, and typing without clearing it could add to that name
    // instead of replacing it.
    name->clear();
    QTest::keyClicks(name, QString::fromStdString(target.string()));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(test::process_events_until([&] { return dialog.isNull(); }, 5000));
    // The file has the name as typed, without an added extension, and holds the CSV text of the
    // default options.
    EXPECT_EQ(read(target), transfer::export_text(sample(), csv(',')));
    EXPECT_EQ(files(), 1u);
}

// The file prompt starts in the Downloads folder, in Documents when Downloads is not there, and
// in the home folder when neither is.
TEST_F(ExportDialogView, TheTargetPromptStartsInTheFirstKnownFolderThatIsThere) {
    const fs::path home = dir_ / "home";
    const fs::path config = dir_ / "config";
    // The folder exists but is empty, so no user folder settings in it can point Downloads or
    // Documents elsewhere.
    fs::create_directories(config);
    // These variables can decide where the known folders are. HOME and XDG_CONFIG_HOME are then
    // pointed into the scratch folder, so the user's real folders play no part.
    const test::SetAsideEnv settings(
        {"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR", "XDG_DOCUMENTS_DIR"});
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Case {
        const char* name;
        std::vector<const char*> folders;
        fs::path start;
    };
    const Case cases[] = {
        {"both there", {"Downloads", "Documents"}, home / "Downloads"},
        {"no Downloads", {"Documents"}, home / "Documents"},
        {"neither", {}, home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The home folder is built afresh for each case; a Downloads folder left from the first
        // case would otherwise be found in the second.
        fs::remove_all(home);
        fs::create_directories(home);
        for (const char* folder : c.folders) fs::create_directories(home / folder);
        QPointer<ExportDialog> dialog =
            open(std::make_shared<db::driver::ResultSet>(sample()), false);
        QTest::mouseClick(dialog->footer_button("export-ok"), Qt::LeftButton);
        QFileDialog* prompt = nullptr;
        // The assignment inside the condition is meant: it keeps the prompt for the check below,
        // and a null pointer makes the wait go on.
        ASSERT_TRUE(test::process_events_until(
            [&] { return (prompt = dialog->findChild<QFileDialog*>("export-target-prompt")); }));
        EXPECT_EQ(fs::path(prompt->directory().absolutePath().toStdString()), c.start);
        // Closes the dialog with its prompt unanswered and waits until it is destroyed, so the
        // next case changes the home folder with no dialog open.
        dialog->close();
        dialog->deleteLater();
        ASSERT_TRUE(test::process_events_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        }));
    }
}

}  // namespace
}  // namespace velmo::ui::export_dialog
