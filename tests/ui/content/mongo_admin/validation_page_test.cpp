// The Validation page: loading the rules, Add Rule and the debounced preview on the wire-protocol
// peer; saving (collMod) on scripted replies, where an unedited rule goes back byte for byte.

#include "ui/content/mongo_admin/validation_page.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <cstdint>

#include "db/logging/logging_driver.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/sql_editor/editor_highlighter.h"

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

// Drives a real MongoValidationPage with clicks, key presses and text changes, then reads the
// outcome back from its labels, buttons and preview state. The page works asynchronously, so each
// test sets a target and spins the event loop until state().loaded() holds before it touches the
// editor. Fixture tests read documents that insert() has put on a peer, while the scripted tests
// answer commands from a JSON list and then examine the commands the server recorded. The waits
// end as soon as their condition holds, and kWait is their limit in milliseconds.
constexpr int kWait = 10000;

// Builds the target the page is pointed at. The connection name is the same for every test; only
// the driver, the names and the read-only answer vary.
AdminTarget target_for(std::shared_ptr<db::driver::Driver> driver, std::string database,
                       std::string collection, bool read_only = false) {
    AdminTarget target;
    target.connection = "m1";
    target.database = std::move(database);
    target.collection = std::move(collection);
    target.driver = std::move(driver);
    // The flag is captured by value because the target keeps this callable after the parameter is
    // gone.
    target.read_only = [read_only] { return read_only; };
    return target;
}

// Searches the whole widget tree below the window and returns the last visible dialog, or null
// when none is showing. Hidden dialogs are passed over, so null is usable as proof that a click on
// Save opened no confirmation.
kit::Dialog* open_dialog(QWidget* window) {
    kit::Dialog* found = nullptr;
    for (auto* dialog : window->findChildren<kit::Dialog*>()) {
        if (dialog->isVisible()) found = dialog;
    }
    return found;
}

// Gives each test a driver on the peer's pool and a page that is already shown. The page has to be
// shown because isVisible() is false for any child of a hidden window, and several tests check
// exactly that.
class ValidationPagePeer : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that function. Without
        // this check the code below would go on to build a driver on a pool that may not exist.
        if (HasFatalFailure() || IsSkipped()) return;
        // The tests compare whole English sentences, so the locale is fixed before the page
        // creates its texts.
        lib::i18n::set_locale("en");
        // Wrapped as the application hands drivers out.
        driver_ = std::make_shared<db::logging::LoggingDriver>(
            std::make_shared<db::mongo::MongoDriver>(pool_, false),
            std::make_shared<db::driver::StatementLog>());
        page_ = std::make_unique<MongoValidationPage>();
        page_->resize(900, 900);
        page_->show();
    }
    std::shared_ptr<db::driver::Driver> driver_;
    // Declared after driver_, so it is destroyed first and the page goes away while the fixture
    // still holds the driver.
    std::unique_ptr<MongoValidationPage> page_;
};

TEST_F(ValidationPagePeer, AddRulePreviewsOnceTheTypingStops) {
    // Only the second document breaks the rule typed later, qty >= 0. Its six fields and two
    // braces make the eight lines that the height check further down counts on.
    insert("items",
           {R"({"_id": 1, "qty": 5})", R"({"_id": 2, "qty": -1, "a": 1, "b": 2, "c": 3, "d": 4})"});
    page_->set_target(target_for(driver_, database_, "items"));
    // No event has been processed since set_target, so this shows that the loading text is set
    // within the call itself and not when the reply arrives.
    EXPECT_EQ(page_->hint()->text(), "Loading validation rules…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    EXPECT_EQ(page_->level_select()->currentText(), "strict");
    EXPECT_EQ(page_->action_select()->currentText(), "error");
    EXPECT_TRUE(page_->add_rule_button()->isVisible());
    // Nothing differs from what was loaded, so there is nothing to save yet.
    EXPECT_FALSE(page_->save_button()->isEnabled());
    EXPECT_TRUE(std::holds_alternative<PreviewIdle>(page_->preview()));

    QTest::mouseClick(page_->add_rule_button(), Qt::LeftButton);
    EXPECT_EQ(page_->editor()->text().size(), 73);
    // The rule is highlighted as JSON, as the MongoDB query tab highlights it.
    QApplication::processEvents();
    const auto* highlighter = page_->editor()->findChild<sql_editor::EditorHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    EXPECT_EQ(highlighter->session().text(), kDefaultRule);
    // The position of the word "object" inside the rule is looked up rather than written as a
    // number. A capture there means that the text was really parsed, not merely copied into the
    // session.
    EXPECT_FALSE(
        highlighter->session().captures_at(std::string_view(kDefaultRule).find("object")).empty());
    EXPECT_TRUE(page_->modified());
    EXPECT_TRUE(page_->save_button()->isEnabled());
    // Idle holds until the debounce fires and Checking while the query runs. Waiting until both
    // are past leaves an answer or a refusal, and the test accepts either one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !std::holds_alternative<PreviewIdle>(page_->preview()) &&
                   !std::holds_alternative<PreviewChecking>(page_->preview());
        },
        kWait));
    // The peer cannot run $jsonSchema: the server's refusal is the preview's answer.
    if (const auto* failed = std::get_if<PreviewFailed>(&page_->preview())) {
        EXPECT_TRUE(failed->text.starts_with("Query failed: ")) << failed->text;
    }

    // Typing a rule: one preview after the last key.
    page_->editor()->selectAll();
    // With everything selected, the first key replaces the default rule and the rest are added to
    // it.
    QTest::keyClicks(page_->editor()->viewport(), "{ qty: { $gte: 0 } }");
    // The debounce is still counting right after the last key, so no check may be running yet.
    EXPECT_FALSE(std::holds_alternative<PreviewChecking>(page_->preview()));
    // Seeing Checking first ties the result to the typed rule. A wait for Ready alone could be met
    // by a result left over from the default rule.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<PreviewChecking>(page_->preview()); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<PreviewReady>(page_->preview()); }, kWait));
    // Of the two documents, qty 5 satisfies $gte 0 and qty -1 does not, which leaves one
    // violation.
    EXPECT_EQ(std::get<PreviewReady>(page_->preview()).result.violations, 1u);
    EXPECT_EQ(page_->violations_figure()->text(), "1");
    // Each sample stands in a box of its own that scrolls a long document.
    auto* failing = page_->findChild<QScrollArea*>("mongo-validation-preview-failing");
    ASSERT_NE(failing, nullptr);
    EXPECT_TRUE(failing->isVisible());
    EXPECT_TRUE(failing->widget()->property("text").toString().contains("qty: -1"))
        << failing->widget()->property("text").toString().toStdString();
    EXPECT_LE(failing->maximumHeight(), 136);
    // A document of eight lines fits under the cap and shows whole.
    QApplication::processEvents();
    EXPECT_GE(failing->viewport()->height(), failing->widget()->sizeHint().height());

    // A change of the level or the action runs the preview again, on the documents as they are
    // now.
    auto* debounce = page_->findChild<QTimer*>("validation-preview-debounce");
    // The timer is looked up by its object name so that the test can tell a scheduled preview from
    // a finished one.
    ASSERT_TRUE(debounce);
    struct Change {
        QComboBox* select;
        const char* value;
        const char* added;
    };
    // Each step also adds a document that breaks the rule, so the expected count goes from 1 to 2
    // and then to 3. If a change did not run the preview again, the old count would stay and the
    // wait would time out.
    const Change changes[] = {{page_->level_select(), "moderate", R"({"_id": 3, "qty": -3})"},
                              {page_->action_select(), "warn", R"({"_id": 4, "qty": -4})"}};
    std::uint64_t violations = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.value);
        // The insert has to come before the change, because the preview that the change starts
        // must already find the new document.
        insert("items", {change.added});
        change.select->setCurrentText(change.value);
        EXPECT_TRUE(debounce->isActive()) << "a preview on its way";
        ++violations;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The preview may still be Ready from the run before, so the state alone proves
                // nothing; the new count is what marks the fresh result.
                const auto* ready = std::get_if<PreviewReady>(&page_->preview());
                return ready && ready->result.violations == violations;
            },
            kWait));
    }
    // Puts back the three loaded values, strict, error and an empty rule, so that the page should
    // count as unedited again.
    page_->level_select()->setCurrentText("strict");
    page_->action_select()->setCurrentText("error");
    page_->editor()->setText("");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Idle alone is not enough here, since a timer that is still active could start
            // another run after the wait has ended.
            return !debounce->isActive() && std::holds_alternative<PreviewIdle>(page_->preview());
        },
        kWait));
    EXPECT_FALSE(page_->modified());
    // modified() compares the draft with what was loaded instead of remembering that an edit took
    // place: moderate turns it on, and going back to strict turns it off.
    page_->level_select()->setCurrentText("moderate");
    EXPECT_TRUE(page_->modified());
    page_->level_select()->setCurrentText("strict");
    EXPECT_FALSE(page_->modified());

    // A text that does not parse: the preview says so and Save refuses it.
    page_->editor()->setText("[1, 2]");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<PreviewFailed>(page_->preview()); }, kWait));
    EXPECT_EQ(std::get<PreviewFailed>(page_->preview()).text,
              "Failed to parse validation rules: Expected a document { ... }");
    // Save reports the same parse error in its own line and stops before the confirmation, so no
    // dialog may be open.
    QTest::mouseClick(page_->save_button(), Qt::LeftButton);
    EXPECT_EQ(open_dialog(page_.get()), nullptr);
    EXPECT_EQ(page_->error_line()->text(),
              "Failed to parse validation rules: Expected a document { ... }");
}

// A read-only target still allows a draft and its preview, which only reads. The draft counts as
// modified, yet Save and Revert both stay disabled.
TEST_F(ValidationPagePeer, ReadOnlyKeepsEditingButNotChanging) {
    insert("items", {R"({"_id": 1})"});
    page_->set_target(target_for(driver_, database_, "items", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->state().loaded(); }, kWait));
    EXPECT_FALSE(page_->add_rule_button()->isEnabled());
    // The stored document has no field a, so the rule matches nothing and the passing side of the
    // preview comes out empty.
    page_->editor()->setText("{ a: 1 }");
    EXPECT_TRUE(page_->modified());
    EXPECT_FALSE(page_->save_button()->isEnabled());
    EXPECT_FALSE(page_->revert_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<PreviewReady>(page_->preview()); }, kWait));
    // No document keeps the rule: the passing block says so in place of an empty box.
    EXPECT_FALSE(page_->findChild<QScrollArea*>("mongo-validation-preview-passing")->isVisible());
    // Several labels may share this object name, so it is enough that one of them is visible with
    // the right text.
    bool said_none = false;
    for (auto* label : page_->findChildren<QLabel*>("mongo-validation-preview-none"))
        said_none |= label->isVisible() && label->text() == "No matching documents";
    EXPECT_TRUE(said_none);
}

// Values that a careless round trip would alter: 5 is a 64-bit integer, 1.10 is a decimal with a
// trailing zero, the date ends in 123 milliseconds, and the key "a b" needs its quotes.
constexpr const char* kTypedValidator =
    R"({"$and": [{"n": {"$gt": {"$numberLong": "5"}}}, {"price": {"$lt": {"$numberDecimal": "1.10"}}},)"
    R"( {"at": {"$gte": {"$date": {"$numberLong": "1700000000123"}}}}, {"a b": {"$exists": true}}]})";

// Without rules the page shows the shared empty state; its spacing and the Modified badge are in
// rem of the text size, the badge's corners the theme's.
TEST_F(ValidationPagePeer, TheEmptyStateIsTheSharedOneAndTheSizesAreInRem) {
    test::ThemeFontSize text_size;
    text_size.set(13);
    insert("items", {R"({"_id": 1})"});
    // A page of its own, built after the text size is set; the fixture's page was already created
    // in SetUp.
    MongoValidationPage page;
    page.resize(900, 900);
    page.show();
    page.set_target(target_for(driver_, database_, "items"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    auto* empty = page.findChild<status_bar::EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title_label()->text(), "No validation rules");
    EXPECT_EQ(empty->description_label()->text(),
              "Documents are not validated on insert or update until you add a rule.");
    // The empty state holds the very widget that add_rule_button() returns, not a second button
    // that does the same.
    EXPECT_EQ(empty->button(), page.add_rule_button());

    const int r1 = kit::rem_px(1);
    auto* content = page.findChild<QScrollArea*>("mongo-validation-scroll")->widget();
    EXPECT_EQ(content->layout()->contentsMargins(), QMargins(r1, r1, r1, r1));
    EXPECT_EQ(content->layout()->spacing(), kit::rem_px(0.75));
    EXPECT_EQ(page.findChild<QLayout*>("mongo-validation-header")->spacing(), kit::rem_px(0.5));
    EXPECT_EQ(page.findChild<QLayout*>("mongo-validation-selects")->spacing(), r1);
    // A change of the text size while the page is open reaches its gaps too.
    text_size.set(20);
    const int r20 = kit::rem_px(1);
    // If both sizes rounded to the same number of pixels, the checks below would pass even when
    // the layout had not followed the change.
    ASSERT_NE(r20, r1);
    EXPECT_EQ(content->layout()->contentsMargins(), QMargins(r20, r20, r20, r20));
    EXPECT_EQ(content->layout()->spacing(), kit::rem_px(0.75));
    EXPECT_EQ(page.findChild<QLayout*>("mongo-validation-header")->spacing(), kit::rem_px(0.5));
    EXPECT_EQ(page.findChild<QLayout*>("mongo-validation-selects")->spacing(), r20);
    // Back to the first size before the badge is examined. rem_px is evaluated anew at each call,
    // so the expected values follow along.
    text_size.set(13);

    QTest::mouseClick(page.add_rule_button(), Qt::LeftButton);
    ASSERT_TRUE(page.modified());
    auto* badge = page.findChild<QLabel*>("mongo-validation-modified");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->font().pixelSize(), kit::rem_px(0.75));
    EXPECT_TRUE(
        badge->styleSheet().contains(QStringLiteral("padding: 0 %1px").arg(kit::rem_px(0.375))))
        << badge->styleSheet().toStdString();
    EXPECT_TRUE(badge->styleSheet().contains(
        QStringLiteral("border-radius: %1px").arg(kit::Theme::global().radius())))
        << badge->styleSheet().toStdString();
}

// One listing serves both targets: recent is a view, and orders is a collection with a typed
// validator. Only the level is changed before saving, so the collMod has to carry the validator
// with its types intact.
TEST(ValidationPageScripted, ALevelOnlySaveSendsTheLoadedValidatorAndAViewHasNone) {
    lib::i18n::set_locale("en");
    // Canonical logging writes the BSON types out, so the recorded collMod can be parsed back and
    // compared type by type.
    ScriptedServer server(std::string(R"({"log_mode": "canonical", "replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [
          {"name": "recent", "type": "view", "options": {"viewOn": "orders", "pipeline": []}},
          {"name": "orders", "type": "collection", "options": {"validator": )") +
                          kTypedValidator + R"(, "validationLevel": "odd"}}]}}},
      {"command": "aggregate", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.orders",
        "firstBatch": [{"n": 0}]}}},
      {"command": "find", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.orders",
        "firstBatch": []}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto driver = std::make_shared<db::mongo::MongoDriver>(*pool, false);
    MongoValidationPage page;
    page.resize(900, 900);
    page.show();

    page.set_target(target_for(driver, "shop", "recent"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    EXPECT_EQ(page.hint()->text(), "Only standard collections have validation rules");
    EXPECT_FALSE(page.preview_panel()->isVisible());
    EXPECT_FALSE(page.save_button()->isEnabled());

    page.set_target(target_for(driver, "shop", "orders"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    // A level outside the list selects nothing: modified at once, and Save asks for one.
    EXPECT_EQ(page.level_select()->currentIndex(), -1);
    // The listing gives no validationAction, and the page shows error in its place.
    EXPECT_EQ(page.action_select()->currentText(), "error");
    EXPECT_TRUE(page.modified());
    // The button can be clicked because the page counts as modified, but the missing level stops
    // the save with a message.
    QTest::mouseClick(page.save_button(), Qt::LeftButton);
    EXPECT_EQ(page.error_line()->text(), "Choose a validation level and action");

    page.level_select()->setCurrentText("moderate");
    // Blanks around the rules are no edit.
    page.editor()->setText("\n " + page.editor()->text() + "  \n");
    QTest::mouseClick(page.save_button(), Qt::LeftButton);
    auto* confirm = open_dialog(&page);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->confirm_button()->text(), "Save");
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // loaded() is already true from reading orders, so the recorded collMod is what shows that the
    // save went out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !server.commands_with("collMod").empty() && page.state().loaded(); }, kWait));
    const auto command = db::mongo::test::json(server.commands_with("collMod").back());
    auto validator = db::mongo::field(*command.get(), "validator");
    ASSERT_TRUE(validator && validator->is_document());
    // The expected side is the text the listing was built from, so a type lost on the way from the
    // listing to the collMod would show up here.
    EXPECT_EQ(db::mongo::document_of(validator->raw()), db::mongo::test::json(kTypedValidator));
    // The level is the one picked above. The action goes out as error although the listing never
    // named one.
    EXPECT_EQ(db::mongo::utf8_field(*command.get(), "validationLevel"), "moderate");
    EXPECT_EQ(db::mongo::utf8_field(*command.get(), "validationAction"), "error");
}

// A refused collMod keeps the draft: the page is not read again over it.
TEST(ValidationPageScripted, AFailedSaveKeepsTheDraftToCorrectAndSendAgain) {
    lib::i18n::set_locale("en");
    ScriptedServer server(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [
          {"name": "orders", "type": "collection", "options": {}}]}}},
      {"command": "aggregate", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.orders", "firstBatch": [{"n": 0}]}}},
      {"command": "find", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.orders", "firstBatch": []}}},
      {"command": "collMod", "reply": {"ok": 0, "code": 2, "errmsg": "unknown operator: $bad"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto driver = std::make_shared<db::mongo::MongoDriver>(*pool, false);
    MongoValidationPage page;
    page.resize(900, 900);
    page.show();
    page.set_target(target_for(driver, "shop", "orders"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().loaded(); }, kWait));
    // Loading reads the collection's options through listCollections, so this count reveals
    // whether the page is loaded a second time.
    const auto listings = server.commands_with("listCollections").size();

    // The text parses as a document, so the page lets it through to the confirmation and the
    // refusal comes from the server. Save is clicked at once, without waiting for the preview.
    page.editor()->setText("{ qty: { $bad: 0 } }");
    QTest::mouseClick(page.save_button(), Qt::LeftButton);
    auto* confirm = open_dialog(&page);
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // Waits for the command to be sent, for the page to stop running and for the error to appear.
    // With the first condition alone, the checks could run while the reply is still on its way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !server.commands_with("collMod").empty() && !page.state().running() &&
                   !page.error_line()->isHidden();
        },
        kWait));
    EXPECT_TRUE(page.error_line()->text().startsWith("Execution failed: "))
        << page.error_line()->text().toStdString();
    EXPECT_TRUE(page.state().loaded()) << "read again over the draft";
    EXPECT_EQ(page.editor()->text(), "{ qty: { $bad: 0 } }");
    EXPECT_TRUE(page.modified());
    // The draft still differs from what was loaded, so a corrected rule can be sent without
    // reloading.
    EXPECT_TRUE(page.save_button()->isEnabled());
    EXPECT_EQ(server.commands_with("listCollections").size(), listings);
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
