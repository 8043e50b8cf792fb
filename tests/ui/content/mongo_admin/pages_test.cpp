// The Indexes and Validation pages on the wire-protocol peer, and on scripted replies where the
// peer cannot answer (hidden indexes, validators, collMod), with real clicks.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "db/logging/logging_driver.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/follows_language.h"
#include "support/qt_application.h"
#include "ui/content/mongo_admin/index_form.h"
#include "ui/content/mongo_admin/indexes_page.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/kit/button.h"
#include "ui/kit/chip.h"
#include "ui/kit/dialog.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"

// Shared helpers build a target, find and click table rows and pick the open dialog; the tests
// then drive the pages as a user would. Data reaches the index page in three ways: from the peer
// through the fixture's driver, from a scripted server, or straight through apply_loaded and
// apply_listing. Loads and changes finish asynchronously, so a test waits on the page's state
// before it reads the table. The form tests need no server: they check the built spec or collect
// the statements the form sends.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

// Upper limit in milliseconds for one wait. QTest::qWaitFor runs the event loop and returns as
// soon as its condition holds, so the full ten seconds pass only on a failure.
constexpr int kWait = 10000;

// The newest open dialog of the window.
kit::Dialog* open_dialog(QWidget* window, const char* name = nullptr) {
    // Later matches overwrite earlier ones, so a confirmation opened over the form is the one
    // returned. The result stays null when no visible dialog matches.
    kit::Dialog* found = nullptr;
    for (auto* dialog : window->findChildren<kit::Dialog*>()) {
        // A closed dialog can remain a child of the window for a while, so hidden ones must not
        // count as open.
        if (!dialog->isVisible()) continue;
        if (name && dialog->objectName() != name) continue;
        found = dialog;
    }
    return found;
}

// The flag is shared, not copied: a test that keeps its own pointer can turn protection on after
// the target was handed over. Without that argument each call makes a fresh flag set to false.
AdminTarget target_for(std::shared_ptr<db::driver::Driver> driver, std::string database,
                       std::string collection,
                       std::shared_ptr<bool> read_only = std::make_shared<bool>(false)) {
    AdminTarget target;
    target.connection = "m1";
    target.database = std::move(database);
    target.collection = std::move(collection);
    target.driver = std::move(driver);
    // Reads the flag at the time of the call, so a later change of the value is seen by whoever
    // asks next.
    target.read_only = [read_only] { return *read_only; };
    return target;
}

// The position in indexes() doubles as the table row, so the two must keep the same order. A
// missing name gives -1, which the waits use to tell whether an index exists.
int row_of(const MongoIndexesPage& page, const std::string& name) {
    for (std::size_t i = 0; i < page.indexes().size(); ++i) {
        if (page.indexes()[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Selects by a real click in the first column. visualRect is in viewport coordinates, so the event
// must go to the viewport and not to the table. A row of -1 has no cell to click, so the index has
// to be listed first.
void click_row(MongoIndexesPage& page, int row) {
    auto* table = page.table();
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// Gives each test a shown page and a driver on the peer's pool. The page has no target yet, so a
// test can insert its documents before the first load.
class IndexesPagePeer : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function. Without
        // this check the code below would go on to use a pool that may not have been set up.
        if (HasFatalFailure() || IsSkipped()) return;
        // The tests compare with English literals, and the language tests switch the locale, so it
        // is set again for each test.
        lib::i18n::set_locale("en");
        // Wrapped as the application hands drivers out.
        driver_ = std::make_shared<db::logging::LoggingDriver>(
            std::make_shared<db::mongo::MongoDriver>(pool_, false),
            std::make_shared<db::driver::StatementLog>());
        page_ = std::make_unique<MongoIndexesPage>();
        page_->resize(900, 600);
        page_->show();
    }
    std::shared_ptr<db::driver::Driver> driver_;
    // Declared after the driver, so it is destroyed first and the page never outlives the
    // fixture's reference to the driver.
    std::unique_ptr<MongoIndexesPage> page_;
};

TEST_F(IndexesPagePeer, CreatesAnIndexWithTheFormThenDropsIt) {
    // The insert creates the collection, and MongoDB gives it the _id_ index. That is why the
    // first load is expected to hold exactly one row.
    insert("people", {R"({"email": "a@x"})"});
    auto& theme = kit::Theme::global();
    const QString family = theme.mono_font_family();
    // A made-up family name shows that the fonts checked below come from the theme and not from a
    // default. It is set before the target so that the rows are built with it; the saved family is
    // put back further down.
    theme.set_fonts("Velmo Test Mono", theme.font_size(), theme.mono_font_size());
    page_->set_target(target_for(driver_, database_, "people"));
    // No event loop has run since set_target, so the page still has to show its loading text here.
    EXPECT_EQ(page_->body_message()->text(), "Loading indexes…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    ASSERT_EQ(page_->indexes().size(), 1u);
    EXPECT_EQ(page_->table()->item(0, 0)->text(), "_id_");
    EXPECT_EQ(page_->table()->item(0, 5)->text(), "0 B");

    QTest::mouseClick(page_->new_button(), Qt::LeftButton);
    // A QPointer turns null if the dialog is deleted on closing, which lets the wait after the
    // confirmation accept a dialog that is either gone or just hidden.
    QPointer<kit::Dialog> form_dialog = open_dialog(page_.get(), "mongo-new-index-dialog");
    ASSERT_NE(form_dialog, nullptr);
    auto* form = form_dialog->findChild<NewIndexForm*>();
    ASSERT_NE(form, nullptr);
    // The dialog's own buttons give way to the form's footer.
    EXPECT_FALSE(form_dialog->confirm_button()->isVisible());
    EXPECT_FALSE(form_dialog->cancel_button()->isVisible());
    auto* ok = form->findChild<QPushButton*>("form-ok");
    ASSERT_NE(ok, nullptr);
    // Preview with a blank field name: the form's message, nothing confirmed.
    QTest::mouseClick(ok, Qt::LeftButton);
    // The form opens with one empty field row, so submitting it untouched fails on the name and
    // not on a missing field.
    EXPECT_EQ(form->error()->text(), "Field name is required");
    QTest::keyClicks(form->fields().front().name, "email");
    QTest::mouseClick(form->unique_box(), Qt::LeftButton);
    // Enter in an input previews nothing: only the footer's button does.
    for (QLineEdit* input : {form->fields().front().name, form->name_input(), form->ttl_input(),
                             form->partial_input()}) {
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Nor with no input focused.
    form_dialog->focusWidget()->clearFocus();
    QTest::keyClick(form_dialog.data(), Qt::Key_Return);
    // The helper returns the newest open dialog, so a confirmation opened by one of the key
    // presses would appear here instead of the form.
    EXPECT_EQ(open_dialog(page_.get()), form_dialog.data());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(form->error()->text().isEmpty());
    // Asked for without a name, so it must now find the confirmation lying over the form, which
    // stays open until the index has been created.
    auto* confirm = open_dialog(page_.get());
    ASSERT_NE(confirm, form_dialog.data());
    EXPECT_EQ(confirm->confirm_button()->text(), "Create");
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // The name input was left blank, so the index gets the default name made of the field and its
    // direction: email with 1 gives email_1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row_of(*page_, "email_1") >= 0; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_dialog || !form_dialog->isVisible(); }, kWait));

    // MongoDB does not allow the _id_ index to be dropped or hidden, so selecting it must leave
    // both buttons disabled while its definition is still shown.
    click_row(*page_, row_of(*page_, "_id_"));
    EXPECT_EQ(page_->selected_index(), "_id_");
    EXPECT_FALSE(page_->drop_button()->isEnabled());
    EXPECT_FALSE(page_->hide_button()->isEnabled());
    EXPECT_FALSE(page_->definition()->isHidden());
    // The definition and the key pattern in the theme's monospace family, on the muted panel.
    EXPECT_EQ(page_->definition()->font().family(), "Velmo Test Mono");
    EXPECT_EQ(page_->definition()->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(page_->table()->item(0, 1)->font().family(), "Velmo Test Mono");
    EXPECT_EQ(page_->table()->columnWidth(4), kit::scaled_px(64));
    // The panel colour is looked up in the style sheet text; indexOf gives -1 when it is absent.
    EXPECT_NE(page_->findChild<QWidget*>("mongo-index-definition")
                  ->styleSheet()
                  .indexOf(kit::css_color(theme.color("muted.background"))),
              -1);
    // The theme is global to the process, so the family saved at the start is restored for the
    // tests that follow.
    theme.set_fonts(family, theme.font_size(), theme.mono_font_size());

    click_row(*page_, row_of(*page_, "email_1"));
    EXPECT_EQ(page_->selected_index(), "email_1");
    ASSERT_TRUE(page_->drop_button()->isEnabled());
    // The unique box was ticked in the form, so finding the option here shows that it went to the
    // server and came back with the listing.
    EXPECT_NE(page_->definition()->text().indexOf("unique: true"), -1)
        << page_->definition()->text().toStdString();
    QTest::mouseClick(page_->drop_button(), Qt::LeftButton);
    confirm = open_dialog(page_.get());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // Waits for the loaded state as well as the missing row, so a reload that is still under way
    // does not pass for the finished drop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page_->state().loaded() && row_of(*page_, "email_1") < 0; }, kWait));
    // The selected name no longer exists after the reload, so the selection must go with it and
    // the drop button must turn off.
    EXPECT_FALSE(page_->selected_index());
    EXPECT_FALSE(page_->drop_button()->isEnabled());
}

// The load is started without waiting for it, and the change follows at once. The drop fails on an
// unknown index, and the page must still end with its table shown, the error in place and refresh
// usable again.
TEST_F(IndexesPagePeer, AFailedActionStartedDuringALoadStillEndsLoaded) {
    insert("c", {R"({"a": 1})"});
    page_->set_target(target_for(driver_, database_, "c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    page_->reload();
    // The change takes the one task slot from the load that just began.
    page_->state().run_change({"db.c.dropIndex('no_such_index')"});
    // Both conditions count: loaded alone could be met while the change is still running, and not
    // running alone would also hold for a page stuck without data.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page_->state().running() && page_->state().loaded(); }, kWait));
    EXPECT_TRUE(page_->table()->isVisible());
    EXPECT_TRUE(page_->error_line()->text().startsWith("Execution failed: "))
        << page_->error_line()->text().toStdString();
    EXPECT_TRUE(page_->refresh_button()->isEnabled());
}

// Protection is checked twice: when the buttons are enabled and again when the confirmed statement
// is about to run. The second half checks that setting the same collection again swaps driver and
// protection without another load.
TEST_F(IndexesPagePeer, SameTargetTakesTheNewProtectionAndTheRunChecksItAgain) {
    insert("c", {R"({"a": 1})"});
    ASSERT_TRUE(driver_->execute(database_, "db.c.createIndex({ a: 1 })", 1));
    // Kept by the test as well as by the target, so that it can be flipped while the dialog is
    // open.
    auto read_only = std::make_shared<bool>(false);
    page_->set_target(target_for(driver_, database_, "c", read_only));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    click_row(*page_, row_of(*page_, "a_1"));
    ASSERT_TRUE(page_->drop_button()->isEnabled());
    QTest::mouseClick(page_->drop_button(), Qt::LeftButton);
    auto* confirm = open_dialog(page_.get());
    ASSERT_NE(confirm, nullptr);
    // The connection became read-only while the confirmation was open.
    *read_only = true;
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // Checked right after the click with no wait, so it shows that the change was refused and
    // never started.
    EXPECT_FALSE(page_->state().running());
    EXPECT_EQ(page_->error_line()->text(), "Read-only connection, data cannot be changed");
    page_->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    // The fresh listing still has a_1, which shows that the refused drop did not reach the
    // collection.
    EXPECT_GE(row_of(*page_, "a_1"), 0);

    // The same collection again, now without protection and through another driver: taken over
    // at once, without a reload.
    *read_only = false;
    auto other = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    // The generation is compared before and after set_target; an equal value shows that no new
    // load was begun.
    const auto generation = page_->state().generation();
    // The old flag has just been set to false and the new target carries its own flag, which is
    // true. The disabled buttons below can therefore only come from the new target.
    page_->set_target(target_for(other, database_, "c", std::make_shared<bool>(true)));
    EXPECT_EQ(page_->state().generation(), generation);
    EXPECT_EQ(page_->state().target().driver, other);
    EXPECT_FALSE(page_->drop_button()->isEnabled());
    EXPECT_FALSE(page_->new_button()->isEnabled());
}

TEST(IndexesPageScripted, AHiddenIndexIsUnhiddenByCollMod) {
    lib::i18n::set_locale("en");
    // listIndexes has a list of two replies, used one after the other: the first load sees sku_1
    // hidden, and the reload after the change sees it without the flag.
    ScriptedServer server(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [{"name": "order-items", "type": "collection", "options": {}}]}}},
      {"command": "listIndexes", "reply": [
        {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.order-items", "firstBatch": [
          {"v": 2, "key": {"_id": 1}, "name": "_id_"}, {"v": 2, "key": {"sku": 1}, "name": "sku_1", "hidden": true}]}},
        {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.order-items", "firstBatch": [
          {"v": 2, "key": {"_id": 1}, "name": "_id_"}, {"v": 2, "key": {"sku": 1}, "name": "sku_1"}]}}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    MongoIndexesPage page;
    page.resize(900, 600);
    page.show();
    page.set_target(
        target_for(std::make_shared<db::mongo::MongoDriver>(*pool, false), "shop", "order-items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    // Row 1 is sku_1, the second entry of the scripted batch.
    click_row(page, 1);
    EXPECT_EQ(page.hide_button()->text(), "Unhide");
    EXPECT_NE(page.table()->cellWidget(1, 2), nullptr);
    QTest::mouseClick(page.hide_button(), Qt::LeftButton);
    auto* confirm = open_dialog(&page);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->confirm_button()->text(), "Execute");
    // Unhiding is not styled as dangerous, unlike the drop confirmation in the peer test.
    EXPECT_NE(confirm->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // The page may still be loaded from the first listing when the command is recorded, so a
    // second wait follows for the listing that no longer has the hidden flag.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !server.commands_with("collMod").empty() && page.state().loaded(); }, kWait));
    // Matches the recorded command as text, so the order of the fields and the spacing are part of
    // the check.
    EXPECT_NE(
        server.commands_with("collMod")[0].find(R"("index": {"name": "sku_1", "hidden": false})"),
        std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page.indexes().size() == 2 && !page.indexes()[1].hidden; }, kWait));
    // The selection is cleared after the change even though sku_1 is still in the list.
    EXPECT_FALSE(page.selected_index());
}

// An index still being built carries a bordered "Building" chip in the warning tone.
TEST(IndexesPageListing, ABuildingIndexShowsABorderedWarningChip) {
    lib::i18n::set_locale("en");
    MongoIndexesPage page;
    page.resize(900, 600);
    page.show();
    db::mongo::admin::MongoIndexInfo built;
    built.name = "_id_";
    db::mongo::admin::MongoIndexInfo building;
    building.name = "sku_1";
    building.building = true;
    // No target or driver is involved: the state is told that the load of its current generation
    // has ended, and the listing is then handed to the page directly.
    ASSERT_TRUE(page.state().apply_loaded(page.state().generation(), std::nullopt));
    page.apply_listing({{built, building}});
    kit::Chip* found = nullptr;
    // Searches the whole table, so the chip is found whichever cell holds it.
    for (auto* chip : page.table()->findChildren<kit::Chip*>())
        if (chip->text() == "Building") found = chip;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tone(), kit::ChipTone::Warning);
    EXPECT_TRUE(found->bordered());
    // Each painted row and its usage cell carry their element ids by position.
    auto* model = page.table()->model();
    // The ids follow the row's position and not the index name: row 0 is mongo-index-row-0 and its
    // usage cell, in column 3, is mongo-index-usage-0.
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(model->headerData(row, Qt::Vertical, kit::kElementIdRole).toString(),
                  QStringLiteral("mongo-index-row-%1").arg(row));
        EXPECT_EQ(model->index(row, 3).data(kit::kElementIdRole).toString(),
                  QStringLiteral("mongo-index-usage-%1").arg(row));
    }
}

// The selected row lies on the accent colour with rounded ends, the properties are small muted
// chips a quarter rem apart, and Keys fills the rest of the width but never drops under 120 px.
TEST(IndexesPageListing, RowsPaintTheSelectionOnTheAccentAndKeysKeepTheirMinimum) {
    lib::i18n::set_locale("en");
    MongoIndexesPage page;
    page.resize(1000, 600);
    page.show();
    // The checks below read painted pixels and laid-out widths, so the window has to be exposed
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    db::mongo::admin::MongoIndexInfo id;
    id.name = "_id_";
    db::mongo::admin::MongoIndexInfo at;
    at.name = "at_1";
    // Two flags give two chips, which is what the gap between neighbours is measured on.
    at.unique = true;
    at.sparse = true;
    ASSERT_TRUE(page.state().apply_loaded(page.state().generation(), std::nullopt));
    page.apply_listing({{id, at}});
    page.select_index("at_1");
    auto* table = page.table();
    const auto& theme = kit::Theme::global();
    const QColor accent = theme.color("accent.background");
    const QImage image = table->viewport()->grab().toImage();
    // Widget coordinates are logical while the image holds device pixels. At a ratio of 2 the
    // point (3, 20) is read at (6, 40).
    const auto pixel = [&](QPoint p) { return image.pixelColor(p * image.devicePixelRatio()); };
    const QRect selected_name = table->visualRect(table->model()->index(1, 0));
    const QRect plain_name = table->visualRect(table->model()->index(0, 0));
    const int middle = selected_name.center().y();
    // Three pixels in from the left edge lies on the row's background, past the rounded end; the
    // same spot in the unselected row must not show the accent.
    EXPECT_EQ(pixel({selected_name.left() + 3, middle}), accent);
    EXPECT_NE(pixel({plain_name.left() + 3, plain_name.center().y()}), accent);
    // With square corners the corner pixel would have the accent colour, so the next check means
    // something only when the theme has a radius.
    ASSERT_GE(theme.radius(), 2.0);
    EXPECT_NE(pixel(selected_name.topLeft()), accent);  // a rounded corner

    QWidget* properties = table->cellWidget(1, 2);
    ASSERT_NE(properties, nullptr);
    const auto chips = properties->findChildren<kit::ThemedLabel*>();
    ASSERT_EQ(chips.size(), 2);
    for (auto* chip : chips) {
        EXPECT_EQ(chip->look().background, theme.color("muted.background"));
        EXPECT_EQ(chip->look().text, theme.color("muted.foreground"));
        EXPECT_DOUBLE_EQ(chip->look().padding_x_rem, 0.375);
        EXPECT_DOUBLE_EQ(chip->look().radius_px, theme.radius());
        EXPECT_DOUBLE_EQ(chip->look().font_rem, 0.75);
        EXPECT_FALSE(chip->look().mono);
    }
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A chip at 0 that
    // is 40 wide has a right() of 39, so a neighbour at 44 gives 44 - 39 - 1 = 4.
    EXPECT_EQ(chips[1]->x() - chips[0]->geometry().right() - 1, kit::rem_px(0.25));

    // Adds up the columns other than Keys, which is column 1. Keys must then be exactly the
    // viewport width less this sum.
    const auto fixed_widths = [&] {
        int sum = 0;
        for (int column : {0, 2, 3, 4, 5}) sum += table->columnWidth(column);
        return sum;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->columnWidth(1) == table->viewport()->width() - fixed_widths(); },
        kWait));
    // Now there is too little room for the columns, so Keys must stop at its minimum instead of
    // shrinking to the space that is left.
    page.resize(420, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->viewport()->width() < 400; }, kWait));
    EXPECT_EQ(table->columnWidth(1), kit::scaled_px(120));
}

// Property chips that do not fit the column wrap onto more lines, and the row grows to hold them.
TEST(IndexesPageScripted, ThePropertiesCellWrapsAndItsRowGrows) {
    lib::i18n::set_locale("en");
    // The index at_1 has five properties: unique, sparse, hidden, an expiry and a partial filter.
    // That makes five chips, more than the column can hold on one line.
    ScriptedServer server(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [{"name": "items", "type": "collection", "options": {}}]}}},
      {"command": "listIndexes", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.items",
        "firstBatch": [{"v": 2, "key": {"_id": 1}, "name": "_id_"},
          {"v": 2, "key": {"at": 1}, "name": "at_1", "unique": true, "sparse": true, "hidden": true,
           "expireAfterSeconds": 3600, "partialFilterExpression": {"at": {"$exists": true}}}]}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    MongoIndexesPage page;
    page.resize(900, 600);
    page.show();
    page.set_target(
        target_for(std::make_shared<db::mongo::MongoDriver>(*pool, false), "shop", "items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    QWidget* cell = page.table()->cellWidget(1, 2);
    ASSERT_NE(cell, nullptr);
    // Direct children only, so a widget nested inside a chip would not be counted as another chip.
    const auto chips = cell->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(chips.size(), 5);
    int lines = 0, last_y = -1;
    for (QWidget* chip : chips) {
        EXPECT_LE(chip->geometry().right(), cell->width()) << chip->geometry().x();
        EXPECT_LE(chip->geometry().bottom(), cell->height());
        if (chip->y() != last_y) ++lines, last_y = chip->y();
    }
    EXPECT_GT(lines, 1);
    // Row 0 is the plain _id_ index with none of these properties, so it serves as the height of a
    // row that did not have to grow.
    EXPECT_GT(page.table()->rowHeight(1), page.table()->rowHeight(0));
    // The key pattern in the theme's monospace family at the rows' 0.875 rem.
    const QFont keys = page.table()->item(1, 1)->font();
    EXPECT_EQ(keys.family(), kit::Theme::global().mono_font_family());
    EXPECT_EQ(keys.pixelSize(), kit::rem_px(0.875));
}

// Each input breaks one or more rules, and the message shows which rule is checked first.
TEST(IndexForm, ChecksInOrderAndWritesTheStatement) {
    lib::i18n::set_locale("en");
    const auto spec = [](IndexFormInput in) { return build_index_spec(in); };
    IndexFormInput in;
    EXPECT_EQ(spec(in).error(), "At least one index field is required");
    // The rows are checked from the top: the blank second row is met before the third repeats a,
    // so the missing name is reported.
    in.fields = {{"a", "1"}, {" ", "1"}, {"a", "1"}};
    EXPECT_EQ(spec(in).error(), "Field name is required");
    // Names are trimmed before they are compared, so " a" repeats a. This duplicate stands before
    // the blank row and is therefore the one reported.
    in.fields = {{"a", "1"}, {" a", "1"}, {" ", "1"}};
    EXPECT_EQ(spec(in).error(), "Duplicate field: a");
    // Names that differ only in case are different fields.
    in.fields = {{"email", "1"}, {"Email", "-1"}};
    EXPECT_TRUE(spec(in));
    // Covers a fraction, an exponent, digits split by a space, letters, a negative number and a
    // value too large for the integer type. Each must be refused as a whole and not read up to its
    // first bad character.
    for (const char* bad : {"1.5", "1e3", "12 3", "abc", "-1", "99999999999999999999"}) {
        in.fields = {{"t", "1"}};
        in.ttl = bad;
        EXPECT_EQ(spec(in).error(), "TTL seconds must be a non-negative integer") << bad;
    }
    // Surrounding spaces and a leading plus are accepted, and -0 counts as 0, which is still not
    // negative.
    for (auto [text, value] :
         {std::pair{" 3600 ", 3600}, std::pair{"+60", 60}, std::pair{"-0", 0}}) {
        in.ttl = text;
        auto ok = spec(in);
        ASSERT_TRUE(ok) << text;
        EXPECT_EQ(ok->expire_after_seconds, value);
    }
    in.fields = {{"a", "1"}, {"b", "1"}};
    in.ttl = "60";
    // Two fields with a TTL and a broken filter: the TTL rule is reported, so it is checked before
    // the filter is parsed.
    in.partial_filter = "{ bad";
    EXPECT_EQ(spec(in).error(), "A TTL index can have only one field");
    in.ttl = "";
    // An array is not a document, so it is refused at its first character.
    in.partial_filter = "[1, 2]";
    EXPECT_EQ(
        spec(in).error(),
        "Failed to parse partial index expression: Expected a document { ... } (at character 1)");
}

TEST(IndexForm, RowsKeepTheirIdsAndARemovedLastRowIsReported) {
    lib::i18n::set_locale("en");
    // Declared before the form, whose callback holds a reference to it, so it is still alive
    // whenever the form sends a statement.
    std::vector<std::string> sent;
    NewIndexForm form("order-items", [&](const std::string& s) { sent.push_back(s); });
    ASSERT_EQ(form.fields().size(), 1u);
    EXPECT_EQ(form.fields()[0].type->currentText(), "1");
    EXPECT_FALSE(form.name_input()->placeholderText().isEmpty());
    // Rows are removed by id and not by position. The form allows its last row to go and reports
    // the lack of fields only on submit.
    form.remove_field(form.fields()[0].id);
    form.submit();
    EXPECT_EQ(form.error()->text(), "At least one index field is required");
    form.add_field();
    form.add_field();
    // The removed first row had used up an id, and the new rows get 1 and 2. Ids are not handed
    // out again, so an old id cannot point at a newer row.
    EXPECT_EQ(form.fields()[0].id, 1u);
    EXPECT_EQ(form.fields()[1].id, 2u);
    form.fields()[0].name->setText("address.city");
    form.fields()[0].type->setCurrentText("text");
    form.remove_field(form.fields()[1].id);
    form.ttl_input()->setText("3600");
    form.name_input()->setText("city_search");
    form.submit();
    // Two submits but one statement: the first one, with no fields, reported an error and sent
    // nothing.
    ASSERT_EQ(sent.size(), 1u);
    // The dotted path and the collection name with a hyphen have to be quoted in shell syntax. The
    // type text is written as a string, while the TTL stays a number.
    EXPECT_EQ(sent[0],
              "db.getCollection('order-items').createIndex({ 'address.city': 'text' }, { name: "
              "'city_search', "
              "expireAfterSeconds: 3600 })");
    EXPECT_TRUE(form.error()->text().isEmpty());
}

// The form ends in the shared footer: the error on the left, then Cancel and Preview Statement;
// Cancel closes the dialog.
TEST(IndexForm, TheFooterHoldsTheErrorThenCancelAndPreview) {
    lib::i18n::set_locale("en");
    QWidget window;
    window.resize(900, 700);
    window.show();
    std::vector<std::string> sent;
    // Held in a QPointer because Cancel may delete the dialog, and the last check must still be
    // able to ask about it.
    QPointer<kit::Dialog> dialog =
        open_new_index_dialog(&window, "items", [&](const std::string& s) { sent.push_back(s); });
    auto* form = dialog->findChild<NewIndexForm*>();
    ASSERT_NE(form, nullptr);
    auto* ok = form->findChild<QPushButton*>("form-ok");
    auto* cancel = form->findChild<QPushButton*>("form-cancel");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), "Preview Statement");
    EXPECT_EQ(cancel->text(), "Cancel");
    // Produces an error first, so that the label has a text and is visible when its position is
    // compared with the buttons.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(form->error()->text(), "Field name is required");
    EXPECT_TRUE(form->error()->isVisible());
    // x() is relative to the direct parent, which may differ between these widgets, so the
    // positions are mapped to the form before they are compared.
    const auto left = [form](QWidget* w) { return w->mapTo(form, QPoint()).x(); };
    EXPECT_LT(left(form->error()), left(cancel));
    EXPECT_LT(left(cancel), left(ok));
    // Compares the vertical centres, since the label and the button may differ in height.
    EXPECT_EQ(form->error()->mapTo(form, QPoint()).y() + form->error()->height() / 2,
              cancel->mapTo(form, QPoint()).y() + cancel->height() / 2);
    // The refused submit must not have passed a statement to the callback.
    EXPECT_TRUE(sent.empty());
    // Each group is headed by its icon, then its title.
    for (const char* id : {"mongo-index-fields", "mongo-index-options", "mongo-index-advanced"}) {
        auto* box = form->findChild<QGroupBox*>(id);
        ASSERT_NE(box, nullptr) << id;
        auto* icon = box->findChild<QLabel*>("section-icon");
        auto* title = box->findChild<QLabel*>("section-title");
        ASSERT_TRUE(icon && title) << id;
        EXPECT_FALSE(icon->pixmap().isNull()) << id;
        EXPECT_FALSE(title->text().isEmpty()) << id;
        EXPECT_LT(icon->mapTo(form, QPoint()).x(), title->mapTo(form, QPoint()).x()) << id;
    }
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

// Gives a closure, so the key is translated anew at each call and follows whichever language is
// set then.
std::function<QString()> language_text(const char* key) {
    return [key] { return kit::tr(key); };
}

// Both pages draw their fixed texts and what they loaded again in a new interface language.
TEST_F(IndexesPagePeer, TheIndexesAndValidationPagesFollowTheLanguage) {
    insert("items", {R"({"_id": 1, "qty": 5})"});
    auto& indexes = *page_;
    indexes.set_target(target_for(driver_, database_, "items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexes.state().loaded(); }, kWait));
    velmo::test::expect_texts_follow_language({
        {"new index", [&] { return indexes.new_button()->text(); },
         language_text("admin.mongo_indexes.new_index")},
        {"table header", [&] { return indexes.table()->horizontalHeaderItem(0)->text(); },
         language_text("admin.mongo_indexes.name")},
        {"definition title",
         [&] {
             // Takes the first label found inside the definition panel, which has to be its title.
             return indexes.findChild<QWidget*>("mongo-index-definition")
                 ->findChild<QLabel*>()
                 ->text();
         },
         language_text("admin.mongo_indexes.full_definition")},
    });

    // A second page on the same collection and driver. It is local to the test, so it is destroyed
    // before the fixture's driver.
    MongoValidationPage validation;
    validation.resize(900, 900);
    validation.show();
    validation.set_target(target_for(driver_, database_, "items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return validation.state().loaded(); }, kWait));
    velmo::test::expect_texts_follow_language({
        {"scope hint", [&] { return validation.hint()->text(); },
         language_text("admin.mongo_indexes.validation_rules_scope_hint")},
        {"add rule", [&] { return validation.add_rule_button()->text(); },
         language_text("admin.mongo_indexes.add_rule")},
        {"level label",
         [&] { return validation.findChild<QLabel*>("mongo-validation-level-label")->text(); },
         language_text("admin.mongo_indexes.validation_level")},
        {"preview", [&] { return validation.preview_body()->text(); },
         language_text("admin.mongo_indexes.validation_preview_idle")},
    });
}

// The new-index form and its dialog, open while the language changes, show the new one.
TEST_F(IndexesPagePeer, TheNewIndexFormFollowsTheLanguage) {
    insert("items", {R"({"_id": 1})"});
    page_->set_target(target_for(driver_, database_, "items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    QTest::mouseClick(page_->new_button(), Qt::LeftButton);
    kit::Dialog* dialog = open_dialog(page_.get(), "mongo-new-index-dialog");
    ASSERT_NE(dialog, nullptr);
    auto* form = dialog->findChild<NewIndexForm*>();
    ASSERT_NE(form, nullptr);
    // The label is found through the form layout by the input it belongs to, so the test does not
    // depend on a name for the label itself.
    auto* name_label =
        qobject_cast<QLabel*>(form->findChild<QGroupBox*>("mongo-index-options")
                                  ->findChild<QFormLayout*>()
                                  ->labelForField(form->findChild<QLineEdit*>("index-name")));
    ASSERT_NE(name_label, nullptr);
    // Both forms share the 128 px label column: their fields start at one line.
    EXPECT_EQ(name_label->width(), 128);
    // The two inputs sit in different groups, so their left edges are mapped to the form before
    // they are compared.
    EXPECT_EQ(form->findChild<QLineEdit*>("index-name")->mapTo(form, QPoint()).x(),
              form->findChild<QLineEdit*>("index-ttl")->mapTo(form, QPoint()).x());
    velmo::test::expect_texts_follow_language({
        {"dialog title", [&] { return dialog->title(); },
         [] {
             // The title carries the collection's name, so the dialog has to fill it in again when
             // the language changes and not just swap a fixed text.
             return kit::tr("admin.mongo_indexes.new_index_title", {{"collection", "items"}});
         }},
        {"confirm", [&] { return form->findChild<QPushButton*>("form-ok")->text(); },
         language_text("admin.mongo_indexes.preview_statement")},
        {"cancel", [&] { return form->findChild<QPushButton*>("form-cancel")->text(); },
         language_text("common.cancel")},
        {"fields group",
         [&] {
             return form->findChild<QGroupBox*>("mongo-index-fields")
                 ->findChild<QLabel*>("section-title")
                 ->text();
         },
         language_text("admin.mongo_indexes.group_index_fields")},
        {"name label", [&] { return name_label->text(); },
         language_text("admin.mongo_indexes.index_name")},
        {"unique", [&] { return form->unique_box()->text(); },
         language_text("admin.mongo_indexes.unique_flag")},
        {"field placeholder", [&] { return form->fields().front().name->placeholderText(); },
         language_text("admin.mongo_indexes.placeholder_field")},
    });
    // Closes the form through its cancel path, so no dialog is left open on the page when the
    // fixture is torn down.
    dialog->cancel();
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
