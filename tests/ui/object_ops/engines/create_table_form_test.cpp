// The New Table form offscreen, with real keys and clicks, its lists loaded from a SQLite file.

#include "ui/object_ops/create_table_form.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>

#include "engine_wiring/wired_manager.h"
#include "support/field_shows_whole.h"
#include "support/interface_size.h"
#include "support/menu_reach.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/searchable_select.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/object_ops/operation_jobs.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::object_ops {
namespace {

using storage::DbKind;

VELMO_QT_TEST_APPLICATION();

class CreateTableFormTest : public engine_wiring::testing::WiredManagerTest {
  protected:
    void TearDown() override { kit::wait_for_background_jobs(); }

    storage::DriverOpener sqlite_opener(const char* schema_sql) {
        auto r = record("lite", DbKind::Sqlite);
        r.path = folder / "shop.db";
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(r.path->string().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, schema_sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return make_driver_opener(
            {std::shared_ptr<storage::ConnectionManager>(&manager(), [](auto*) {}), r});
    }
};

std::string joined(const QStringList& statements) {
    return statements.join("\n").toStdString();
}

TEST_F(CreateTableFormTest, KeysAddRowsThePreviewFollowsTheTypingAndAFailedSubmitKeepsAll) {
    std::vector<create_table_form::CreateTablePlan> plans;
    CreateTableForm form("main", 2, db::driver::kDefaultCapabilities, {},
                         [&](create_table_form::CreateTablePlan plan) { plans.push_back(plan); });
    form.resize(820, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(form.column_widgets().size(), 1u);
    EXPECT_EQ(form.column_count_label()->text(), "1 columns");
    EXPECT_FALSE(form.comment_input()->isVisibleTo(&form));  // SQLite keeps no comment

    // Enter in the name input inserts a row below and moves there; in the type input nothing.
    auto* first = form.column_widgets()[0].name;
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_EQ(form.column_widgets().size(), 2u);
    EXPECT_TRUE(form.column_widgets()[1].name->hasFocus());
    QTest::keyClick(form.column_widgets()[0].type, Qt::Key_Return);
    EXPECT_EQ(form.column_widgets().size(), 2u);

    // Submitting without a table name: the footer says so and nothing is lost.
    QTest::keyClicks(form.column_widgets()[1].name, "note");
    QTest::keyClicks(form.column_widgets()[1].type, "TEXT");
    QTest::mouseClick(form.submit_button(), Qt::LeftButton);
    EXPECT_TRUE(plans.empty());
    EXPECT_EQ(form.footer_left()->text(), "Table name is required");
    EXPECT_EQ(form.column_widgets()[1].name->text(), "note");

    // The preview builds at every keystroke while open.
    QTest::mouseClick(form.findChild<QWidget*>("sql-preview-toggle"), Qt::LeftButton);
    EXPECT_TRUE(form.preview_expanded());
    EXPECT_TRUE(form.preview_error()->isVisible());
    QTest::keyClicks(form.table_name_input(), "notes");
    ASSERT_TRUE(form.preview()->isVisible());
    EXPECT_NE(joined(form.preview()->statements()).find("\"note\" TEXT"), std::string::npos);
    QTest::keyClicks(form.column_widgets()[1].default_value, "'x'");
    EXPECT_NE(joined(form.preview()->statements()).find("DEFAULT 'x'"), std::string::npos)
        << joined(form.preview()->statements());

    // Ctrl+Enter in a name input submits and adds no row; the error line clears.
    QTest::keyClick(form.column_widgets()[1].name, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(form.column_widgets().size(), 2u);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].table_name, "notes");
    EXPECT_FALSE(form.error());
    EXPECT_NE(form.footer_left()->text().toStdString().find("Press"), std::string::npos);

    // Ticking Primary Key clears Nullable; the remove button takes the row out.
    QApplication::processEvents();  // lays the new row out
    auto* primary = form.column_widgets()[1].primary;
    ASSERT_TRUE(form.column_widgets()[1].nullable->isChecked());
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_FALSE(form.column_widgets()[1].nullable->isChecked());
    EXPECT_TRUE(form.model().columns[1].primary_key);
    QTest::mouseClick(form.column_widgets()[0].remove, Qt::LeftButton);
    ASSERT_EQ(form.column_widgets().size(), 1u);
    EXPECT_EQ(form.model().columns[0].name, "note");
}

TEST_F(CreateTableFormTest, ClickHouseShowsItsCardsAndNoForeignKeys) {
    CreateTableForm form("db", 4, db::driver::kDefaultCapabilities, {}, {});
    form.show();
    EXPECT_FALSE(form.foreign_key_card());
    EXPECT_FALSE(form.column_widgets()[0].primary);
    EXPECT_FALSE(form.column_widgets()[0].auto_increment);
    EXPECT_TRUE(form.findChild<QWidget*>("card-ch-engine"));
    EXPECT_TRUE(form.findChild<QWidget*>("card-ch-skip-indexes"));
    EXPECT_FALSE(form.findChild<QWidget*>("card-mysql-options"));
    EXPECT_EQ(form.engine_input()->text(), "MergeTree");
    EXPECT_EQ(form.order_by_input()->text(), "id");
    auto* preset = form.findChild<kit::Button*>("ch-engine-preset");
    ASSERT_TRUE(preset && preset->menu());
    ASSERT_EQ(preset->menu()->actions().size(), 8);
    preset->menu()->actions()[6]->trigger();
    EXPECT_EQ(form.engine_input()->text(), "TinyLog");
    EXPECT_EQ(form.model().engine, "TinyLog");
    QTest::mouseClick(form.findChild<QWidget*>("btn-add-skip-index"), Qt::LeftButton);
    ASSERT_EQ(form.skip_index_widgets().size(), 1u);
    EXPECT_EQ(form.skip_index_widgets()[0].type->text(), "minmax");
    QTest::keyClicks(form.table_name_input(), "events");
    QTest::keyClicks(form.skip_index_widgets()[0].name, "ix");
    QTest::keyClicks(form.skip_index_widgets()[0].expression, "id");
    form.set_preview_expanded(true);
    EXPECT_NE(joined(form.preview()->statements()).find("INDEX `ix` id TYPE minmax GRANULARITY 1"),
              std::string::npos)
        << joined(form.preview()->statements());
}

// A column's type presets are all within reach: the entry the keys move to is shown, on the
// engines with the longest lists.
TEST_F(CreateTableFormTest, EveryTypePresetIsShownWhenReached) {
    // The program's own style sheet, which every menu shows under.
    appearance::refresh_application_look();
    for (const auto dialect : {db::driver::kDialectMySql, db::driver::kDialectPostgres}) {
        SCOPED_TRACE(static_cast<int>(dialect));
        CreateTableForm form("db", dialect, db::driver::kDefaultCapabilities, {}, {});
        form.show();
        kit::Button* preset = form.column_widgets()[0].type_preset;
        ASSERT_TRUE(preset && preset->menu());
        ASSERT_GT(preset->menu()->actions().size(), 20);
        // At the program's text size, and at a size that makes the list taller than the screen.
        for (const int pixels : {0, 40}) {
            SCOPED_TRACE(pixels);
            if (pixels > 0) {
                QFont large = preset->menu()->font();
                large.setPixelSize(pixels);
                preset->menu()->setFont(large);
            }
            const QStringList hidden = velmo::test::walk_opened_menu([&] { preset->showMenu(); });
            EXPECT_EQ(hidden.join(", ").toStdString(), "");
        }
    }
}

// Under the program's own look, a column's type shows from its first letter, long engine types
// too, at the usual text size and at 20 px; the heading keeps its cells' width, and a type
// longer than any engine's still leaves the cells after it in sight.
TEST_F(CreateTableFormTest, ColumnTypesShowWholeAtAnyTextSize) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    const std::vector<std::pair<int, QString>> cases{
        {db::driver::kDialectMySql, QStringLiteral("varchar(255)")},
        {db::driver::kDialectPostgres, QStringLiteral("double precision")},
        {db::driver::kDialectClickHouse, QStringLiteral("LowCardinality(String)")},
    };
    for (const double size : {13.0, 20.0}) {
        sizes.set(size);
        for (const auto& [dialect, type] : cases) {
            SCOPED_TRACE(testing::Message() << size << " px " << type.toStdString());
            CreateTableForm form("db", dialect, db::driver::kDefaultCapabilities, {}, {});
            form.resize(1100, 700);
            form.show();
            QLineEdit* input = form.column_widgets()[0].type;
            input->setText(type);
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            EXPECT_NEAR(test::drawn_text_span(input), input->fontMetrics().horizontalAdvance(type),
                        1)
                << input->width() << " px";
            auto* head = form.findChild<QLabel*>("create-type-head");
            EXPECT_NE(head, nullptr);
            if (head) {
                EXPECT_EQ(head->width(), input->parentWidget()->width());
            }

            input->setText(QString(200, QLatin1Char('x')));
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            const QWidget* remove = form.column_widgets()[0].remove;
            EXPECT_LE(remove->mapTo(&form, QPoint(remove->width(), 0)).x(), form.width());
        }
    }
}

// The headings over the column rows show whole at any text size, and each stands over its
// column's controls.
TEST_F(CreateTableFormTest, ColumnHeadingsShowWholeOverTheirColumnsAtAnyTextSize) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    for (const double size : {13.0, 20.0}) {
        sizes.set(size);
        for (const int dialect : {db::driver::kDialectMySql, db::driver::kDialectClickHouse}) {
            SCOPED_TRACE(testing::Message() << size << " px, dialect " << dialect);
            CreateTableForm form("db", dialect, db::driver::kDefaultCapabilities, {}, {});
            form.resize(1100, 700);
            form.show();
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            auto* head = form.findChild<QLabel*>("create-type-head");
            ASSERT_NE(head, nullptr);
            QWidget* header = head->parentWidget();
            EXPECT_EQ(test::overflowing_texts(header), std::vector<std::string>{});
            EXPECT_EQ(test::cut_texts(header), std::vector<std::string>{});
            // Each checkbox sits under the middle of its heading.
            const auto& row = form.column_widgets()[0];
            std::vector<QWidget*> boxes{row.nullable};
            if (row.primary) boxes.push_back(row.primary);
            if (row.auto_increment) boxes.push_back(row.auto_increment);
            const auto heads = header->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            for (QWidget* box : boxes) {
                const int middle = box->mapTo(&form, box->rect().center()).x();
                const bool under = std::any_of(heads.begin(), heads.end(), [&](QLabel* label) {
                    if (label->text().isEmpty()) return false;
                    const QRect r(label->mapTo(&form, QPoint(0, 0)), label->size());
                    return std::abs(r.center().x() - middle) <= 2;
                });
                EXPECT_TRUE(under) << box->objectName().toStdString() << " at x " << middle;
            }
        }
    }
}

// Each column row and its controls carry the row's index; after a removal the ids follow the rows
// that moved up. ClickHouse rows have no key or auto-increment box to name.
TEST_F(CreateTableFormTest, ColumnRowIdsCarryTheRowIndexAndFollowARemoval) {
    const auto expect_row_ids = [](const CreateTableForm& form, std::size_t i) {
        const auto& w = form.column_widgets()[i];
        const QString n = QString::number(i);
        EXPECT_EQ(form.findChild<QWidget*>("create-column-" + n), w.row);
        EXPECT_EQ(form.findChild<QWidget*>("col-type-preset-" + n), w.type_preset);
        EXPECT_EQ(form.findChild<QWidget*>("col-nullable-" + n), w.nullable);
        EXPECT_EQ(form.findChild<QWidget*>("col-primary-" + n), w.primary);
        EXPECT_EQ(form.findChild<QWidget*>("col-auto-" + n), w.auto_increment);
        EXPECT_EQ(form.findChild<QWidget*>("col-remove-" + n), w.remove);
    };
    CreateTableForm form("main", 2, db::driver::kDefaultCapabilities, {}, {});
    form.add_column();
    form.add_column();
    ASSERT_EQ(form.column_widgets().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expect_row_ids(form, i);
    }
    form.remove_column(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expect_row_ids(form, i);
    }
    EXPECT_FALSE(form.findChild<QWidget*>("create-column-2"));

    CreateTableForm clickhouse("db", 4, db::driver::kDefaultCapabilities, {}, {});
    expect_row_ids(clickhouse, 0);  // the absent boxes are null, and so are their ids
}

// The first label under `root` that shows a picture.
QImage first_icon(const QWidget* root) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->pixmap().isNull()) return label->pixmap().toImage();
    return {};
}

// The option cards' settings-2 icon, the PK badge's key-round, the engine placeholder of each
// family, and the footer's Enter hint as a key chip that gives way to an error.
TEST_F(CreateTableFormTest, CardIconsThePrimaryKeyBadgeTheEngineHintAndTheFooterKeyChip) {
    const QColor foreground = kit::Theme::global().color("foreground");
    const QImage settings = kit::icon_pixmap("icons/settings-2.svg", foreground, 14).toImage();
    struct Case {
        std::uint8_t dialect;
        const char* card;
        const char* placeholder;
    };
    for (const Case& c : {Case{0, "card-mysql-options", "e.g. InnoDB"},
                          Case{4, "card-ch-engine", "e.g. MergeTree"}}) {
        SCOPED_TRACE(c.card);
        CreateTableForm form("db", c.dialect, db::driver::kDefaultCapabilities, {}, {});
        auto* card = form.findChild<QWidget*>(c.card);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(first_icon(card), settings);
        EXPECT_EQ(form.engine_input()->placeholderText(), c.placeholder);
    }

    CreateTableForm form("db", 0, db::driver::kDefaultCapabilities, {}, {});
    form.resize(820, 700);
    form.show();
    auto* badge = form.findChild<QWidget*>("col-pk-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(first_icon(badge),
              kit::icon_pixmap("icons/key-round.svg",
                               kit::Theme::global().color("warning.background"), 12)
                  .toImage());
    ASSERT_NE(form.footer_key(), nullptr);
    EXPECT_EQ(form.footer_key()->text(), "↩");
    EXPECT_TRUE(form.footer_key()->isVisible());
    EXPECT_EQ(form.footer_left()->text(), "Press ↩ to add a column below");
    QTest::mouseClick(form.submit_button(), Qt::LeftButton);  // no table name
    EXPECT_EQ(form.footer_left()->text(), "Table name is required");
    EXPECT_FALSE(form.footer_key()->isVisible());
}

// The label under `root` that shows `text`.
QLabel* label_with(const QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// The space between two widgets side by side, in the form's coordinates.
int gap_between(const QWidget* left, const QWidget* right, const QWidget* form) {
    const int left_end = left->mapTo(form, QPoint(left->width(), 0)).x();
    return right->mapTo(form, QPoint(0, 0)).x() - left_end;
}

// The title rows' small groups keep their own gaps, and the Add Column button sits in its padding.
TEST_F(CreateTableFormTest, TitleGroupsAndTheAddRowKeepTheirOwnSpacing) {
    CreateTableForm form("db", 2, db::driver::kDefaultCapabilities, {}, {});
    form.resize(900, 700);
    form.show();
    auto* columns = form.findChild<QWidget*>("card-create-columns");
    ASSERT_NE(columns, nullptr);
    QLabel* enter = label_with(columns, "↩");
    QLabel* next_row = label_with(columns, "Next row");
    QLabel* tab = label_with(columns, "Tab");
    QLabel* next_cell = label_with(columns, "Next cell");
    ASSERT_TRUE(enter && next_row && tab && next_cell);
    EXPECT_EQ(gap_between(enter, next_row, &form), kit::rem_px(0.25));
    EXPECT_EQ(gap_between(tab, next_cell, &form), kit::rem_px(0.25));
    EXPECT_EQ(gap_between(next_row, tab, &form), kit::rem_px(0.75));

    auto* help = form.findChild<QWidget*>("fk-help");
    auto* add_key = form.findChild<QWidget*>("btn-add-foreign-key");
    ASSERT_TRUE(help && add_key);
    EXPECT_EQ(gap_between(help, add_key, &form), kit::rem_px(0.25));

    auto* add_column = form.findChild<QWidget*>("btn-add-column");
    ASSERT_NE(add_column, nullptr);
    const int pad = kit::rem_px(0.5);
    EXPECT_EQ(add_column->pos(), QPoint(pad, pad));
    EXPECT_EQ(add_column->parentWidget()->height(), add_column->height() + 2 * pad);
}

TEST_F(CreateTableFormTest, TablesLoadOnOpeningAndTheLastReferencedTableWins) {
    auto real = sqlite_opener(
        "CREATE TABLE a (a_id INTEGER PRIMARY KEY, x TEXT); CREATE TABLE b (b_id INTEGER PRIMARY "
        "KEY, y TEXT);");
    // The second opening (table a's columns) waits until the test lets it go.
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    storage::DriverOpener opener = [real, gate, calls] {
        if (++*calls == 2) gate.wait();
        return real();
    };
    CreateTableForm form("main", 2, db::driver::kDefaultCapabilities, opener, {});
    form.show();
    QTest::mouseClick(form.findChild<QWidget*>("btn-add-foreign-key"), Qt::LeftButton);
    EXPECT_TRUE(form.foreign_keys_expanded());
    ASSERT_EQ(form.foreign_key_widgets().size(), 1u);
    auto* ref_table = form.foreign_key_widgets()[0].ref_table;
    // Expected, not asserted: the held-back job is released below whatever happens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ref_table->count() == 3; }, 15000));
    EXPECT_EQ(ref_table->itemText(0), "(this table)");
    const auto id = form.foreign_key_widgets()[0].id;

    form.choose_referenced_table(id, "a");  // its answer is held back
    // Table b is chosen once a's job holds the gate, so the gate never catches b's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls->load() == 2; }, 15000));
    form.choose_referenced_table(id, "b");
    auto* ref_column = form.foreign_key_widgets()[0].ref_column;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ref_column->currentText() == QString("b_id"); }, 15000));
    release.set_value();
    kit::wait_for_background_jobs();
    QCoreApplication::processEvents();
    EXPECT_EQ(ref_column->currentText(), "b_id");
    EXPECT_EQ(form.model().foreign_keys[0].ref_column.items,
              (std::vector<std::string>{"b_id", "y"}));
}

TEST_F(CreateTableFormTest, TheReferencedTableIsFoundByTypingPartOfItsName) {
    auto opener = sqlite_opener(
        "CREATE TABLE customers (id INTEGER PRIMARY KEY); CREATE TABLE order_items (item_id "
        "INTEGER PRIMARY KEY, qty INTEGER); CREATE TABLE orders (order_id INTEGER PRIMARY KEY);");
    CreateTableForm form("main", 2, db::driver::kDefaultCapabilities, opener, {});
    form.resize(820, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.findChild<QWidget*>("btn-add-foreign-key"), Qt::LeftButton);
    auto* ref_table = form.foreign_key_widgets()[0].ref_table;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ref_table->count() == 4; }));
    auto* select = qobject_cast<kit::SearchableSelect*>(ref_table);
    ASSERT_NE(select, nullptr);
    ref_table->setFocus();
    // A part of the name that fits one table confirms it on Enter, in any letter case.
    QTest::keyClicks(ref_table, "ITEM");
    ASSERT_TRUE(select->search_input());
    QTest::keyClick(select->search_input(), Qt::Key_Return);
    auto* ref_column = form.foreign_key_widgets()[0].ref_column;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ref_column->currentText() == "item_id"; }));
    EXPECT_EQ(form.model().foreign_keys[0].ref_table.chosen, "order_items");
    EXPECT_EQ(ref_column->width(), 120);  // the table select takes the rest of the group
    // A text that names no table changes nothing and keeps the choice.
    QTest::keyClicks(ref_table, "nothing");
    ASSERT_TRUE(select->search_input());
    QTest::keyClick(select->search_input(), Qt::Key_Return);
    QTest::keyClick(select->search_input(), Qt::Key_Escape);
    EXPECT_FALSE(select->search_input());
    EXPECT_EQ(ref_table->currentText(), "order_items");
    EXPECT_EQ(ref_column->currentText(), "item_id");
    EXPECT_EQ(form.model().foreign_keys[0].ref_table.chosen, "order_items");
}

TEST_F(CreateTableFormTest, AColumnsRemoveButtonShowsUnderThePointerOrWhileTheRowHasTheFocus) {
    CreateTableForm form("main", 2, db::driver::kDefaultCapabilities, {}, {});
    form.resize(820, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.table_name_input()->setFocus();
    QTest::keyClick(form.column_widgets()[0].name, Qt::Key_Return);  // a second row
    ASSERT_EQ(form.column_widgets().size(), 2u);
    const auto remove_shown = [&](std::size_t i) {
        return form.column_widgets()[i].remove->isVisible();
    };
    form.table_name_input()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !remove_shown(0) && !remove_shown(1); }));
    const int width_before = form.column_widgets()[0].default_value->width();
    // The focus in a row's input shows that row's button only.
    form.column_widgets()[1].type->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove_shown(1); }));
    EXPECT_FALSE(remove_shown(0));
    // The pointer over a row shows its button; leaving hides it again.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(form.column_widgets()[0].row, &enter);
    EXPECT_TRUE(remove_shown(0));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form.column_widgets()[0].row, &leave);
    EXPECT_FALSE(remove_shown(0));
    EXPECT_TRUE(remove_shown(1));
    // A hidden button keeps its place: the cells beside it do not move.
    EXPECT_EQ(form.column_widgets()[0].default_value->width(), width_before);
    QTest::mouseClick(form.column_widgets()[1].remove, Qt::LeftButton);
    EXPECT_EQ(form.column_widgets().size(), 1u);
}

TEST_F(CreateTableFormTest, AFormClosedBeforeTheAnswerDropsIt) {
    auto real = sqlite_opener("CREATE TABLE a (id INTEGER PRIMARY KEY);");
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto opened = std::make_shared<std::atomic<bool>>(false);
    storage::DriverOpener opener = [real, gate, opened] {
        gate.wait();
        opened->store(true);
        return real();
    };
    auto* form = new CreateTableForm("main", 2, db::driver::kDefaultCapabilities, opener, {});
    delete form;
    release.set_value();
    kit::wait_for_background_jobs();
    EXPECT_TRUE(opened->load()) << "the read ran on and answered after the form had gone";
    EXPECT_TRUE(test::run_queued_events()) << "its answer was handed back and dropped";
}

TEST_F(CreateTableFormTest, ATableListFailureShowsInTheSectionOnly) {
    storage::DriverOpener opener = [] {
        return std::expected<storage::DriverHandle, std::string>(
            std::unexpected(std::string("Need secret: pw")));
    };
    CreateTableForm form("main", 1, db::driver::kDefaultCapabilities, opener, {});
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.model().tables_error.has_value(); }, 15000));
    EXPECT_FALSE(form.tables_error_label()->isVisible());  // the section is closed
    form.set_foreign_keys_expanded(true);
    EXPECT_TRUE(form.tables_error_label()->isVisible());
    EXPECT_EQ(form.tables_error_label()->text(), "Failed to load tables: Need secret: pw");
    form.add_foreign_key_row();
    EXPECT_EQ(form.foreign_key_widgets()[0].ref_table->count(), 1);
}

}  // namespace
}  // namespace velmo::ui::object_ops
