// The key browser, the New Key dialog and the bulk delete dialog on the standalone servers, with
// real typing and clicks offscreen.

#include "ui/redis/key_browser.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "db/redis/key_edit.h"
#include "lib/i18n.h"
#include "redis_ui_fixture.h"
#include "support/redis_databases.h"
#include "ui/kit/button.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/windows.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/key_tree.h"
#include "ui/redis/new_key_dialog.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::testing {
namespace {

using key_browser::KeyBrowser;
using key_browser::KeyBrowserEvent;
// The bulk delete test expects "db17" in the dialog's title, so this database has to be number 17,
// or that expected title must change with it.
constexpr std::uint32_t kDb = velmo::test::redis_db::kKeyBrowser;
// The database the browser switches to while a deletion in kDb is still unanswered. TearDown drops
// the test's keys here as well as in kDb.
constexpr std::uint32_t kOtherDb = velmo::test::redis_db::kKeyBrowserOther;

// Each test gets one window holding one browser, a live driver and a key prefix of its own. The
// usual course is to write keys through the driver, list them with attach_and_search, act on the
// widgets, then compare what the browser shows with the recorded events and with what the server
// holds.
class KeyBrowserOnServer : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        storage::StoredConnectionConfig r;
        save_standalone(GetParam(), r);
        // A skip or a fatal failure inside save_standalone returns from that function only, so
        // SetUp has to look for both itself before it uses the record.
        if (IsSkipped() || HasFatalFailure()) return;
        driver = driver_of(r);
        ASSERT_TRUE(driver);
        // The tests share the database numbers, so each name they write starts with this prefix.
        // Patterns, exact key counts and the clean-up in TearDown all depend on it; a key written
        // without it would be left behind.
        prefix = unique_prefix();
        window.resize(900, 700);
        window.show();
        // The window is the browser's Qt parent and deletes it, so no test may delete it. Until
        // this line has run the pointer is null.
        browser = new KeyBrowser(&window);
        browser->resize(320, 600);
        browser->show();
        browser->set_event_handler([this](const KeyBrowserEvent& e) { events.push_back(e); });
    }
    void TearDown() override {
        // Dialogs that a test left open are cancelled first, so none is still at work on the keys
        // that are dropped next.
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        drop(driver, kDb, prefix);
        drop(driver, kOtherDb, prefix);
    }
    // Lists this test's keys only: the pattern typed into the search box, applied with Enter.
    void search(const QString& text) {
        // keyClicks adds to the text already in the box, so without the clear a second search
        // would join its pattern to the first one.
        browser->search_input()->clear();
        QTest::keyClicks(browser->search_input(), text);
        QTest::keyClick(browser->search_input(), Qt::Key_Return);
    }
    void attach_and_search() {
        // The driver comes first because the search needs a connection to run on. Searching for
        // the prefix then narrows the list to this test's keys, which the exact counts in the
        // tests need.
        browser->set_driver(driver, kDb);
        search(QString::fromStdString(prefix) + "*");
        settle();
    }
    // The page is in and the metadata of every listed key has arrived.
    void settle() {
        // This waits for the current page, not for the whole scan: with more pages to come the
        // cursor is still not done. An empty page settles too, since 0 metas equal 0 keys. When
        // the wait fails, the ASSERT leaves only this helper and the calling test goes on.
        ASSERT_TRUE(wait_for([&] {
            return !browser->loading() && browser->metas().size() == browser->keys().size();
        }));
    }
    kit::Button* button(const char* id) { return browser->findChild<kit::Button*>(id); }
    // The index is the position of an alternative in the event variant. Putting the alternatives
    // in another order would make the callers count a different kind of event without a compile
    // error.
    std::size_t count_events_of(std::size_t index) {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(),
                          [index](const auto& e) { return e.event.index() == index; }));
    }

    std::shared_ptr<db::redis::KvDriver> driver;
    std::string prefix;
    QWidget window;
    KeyBrowser* browser = nullptr;
    // Events in the order they were raised. A test that expects an exact number clears this first,
    // as listing and opening folders come before the step it measures.
    std::vector<KeyBrowserEvent> events;
};

TEST_P(KeyBrowserOnServer, PagesThroughTheKeysWithTheirMetadata) {
    fill(driver, kDb, prefix + "item:", 1200);
    // The hash expires in 7200000 ms, which is two hours, yet its text is expected to be "1h". By
    // the time it is read some milliseconds have passed, and the text rounds the rest, 1 h 59 min
    // and some seconds, down to whole hours.
    ASSERT_TRUE(driver->run_pipeline(
        kDb, {{"HSET", prefix + "h", "f", "v"}, {"PEXPIRE", prefix + "h", "7200000"}}));
    EXPECT_EQ(browser->empty_text(), QStringLiteral("Connecting…"));
    attach_and_search();
    // A page stops at 500 names or more; the rest comes with Load More.
    EXPECT_GE(browser->keys().size(), 500u);
    EXPECT_FALSE(browser->cursor().done());
    EXPECT_TRUE(browser->status_label()->text().startsWith(QStringLiteral("Loaded ")));
    auto* more = button("key-load-more");
    ASSERT_TRUE(more && more->isVisible());
    // Each click asks for one more page. The page has to be in before the cursor is read again,
    // since the cursor tells whether another click is due.
    while (!browser->cursor().done()) {
        QTest::mouseClick(more, Qt::LeftButton);
        settle();
    }
    // The 1200 items and the one hash. A scan may hand out a name more than once, so the exact
    // number also shows that a repeated name is counted once.
    EXPECT_EQ(browser->keys().size(), 1201u);
    EXPECT_EQ(browser->status_text(), QStringLiteral("1201 keys total"));
    EXPECT_FALSE(more->isVisible());
    const auto& hash = browser->metas().at(prefix + "h");
    EXPECT_EQ(hash.key_type.kind, db::redis::KeyType::Kind::Hash);
    ASSERT_TRUE(hash.expiry);
    EXPECT_EQ(key_browser::ttl_text(*hash.expiry), "1h");

    // Tree mode groups by ":"; flat mode lists every name, and neither asks the server.
    const auto folder = browser->nodes().find(key_browser::prefix_item_id(prefix + "item:"));
    // The folder is looked up by the id made from its prefix, with the closing colon included. Its
    // count covers the 1200 item keys and leaves out the hash, which lies beside the folder.
    ASSERT_NE(folder, browser->nodes().end());
    EXPECT_EQ(folder->second.count, 1200u);
    // The generation goes up with each reload. Taken before the mode is switched, it shows
    // afterwards that switching rebuilt the rows from the keys already loaded.
    const auto generation = browser->generation();
    QTest::mouseClick(button("key-mode"), Qt::LeftButton);
    EXPECT_FALSE(browser->tree_mode());
    // In flat mode there is one node for each key and none for folders, so the number of nodes
    // equals the number of keys.
    EXPECT_EQ(browser->nodes().size(), 1201u);
    EXPECT_EQ(browser->generation(), generation);
    QTest::mouseClick(button("key-mode"), Qt::LeftButton);
    EXPECT_TRUE(browser->tree_mode());

    // A key removed on the server is dropped when its metadata comes back missing.
    ASSERT_TRUE(driver->run_pipeline(kDb, {{"DEL", prefix + "item:7"}}));
    browser->apply_key_change({key_browser::KeyChange::Updated{prefix + "item:7"}});
    ASSERT_TRUE(wait_for([&] { return !browser->keys().contains(prefix + "item:7"); }));
}

TEST_P(KeyBrowserOnServer, TypingSearchesOncePerPauseAndEnterAtOnce) {
    fill(driver, kDb, prefix + "user:", 3);
    fill(driver, kDb, prefix + "order:", 2);
    attach_and_search();
    ASSERT_EQ(browser->keys().size(), 5u);
    const auto before = browser->generation();
    browser->search_input()->clear();
    QTest::keyClicks(browser->search_input(), QString::fromStdString(prefix + "use"));
    // Nothing reloads while typing goes on.
    EXPECT_EQ(browser->generation(), before);
    ASSERT_TRUE(wait_for([&] { return browser->generation() != before; }, 2000));
    // The whole typed word led to one reload, not one for each key press.
    EXPECT_EQ(browser->generation(), before + 1);
    // Plain text is looked for anywhere in a name, so it gets a star on both sides. Here that
    // matches the three "user:" keys and neither of the two "order:" keys.
    EXPECT_EQ(browser->pattern(), "*" + prefix + "use*");
    settle();
    EXPECT_EQ(browser->keys().size(), 3u);
    // Blanks around the same text make the same pattern: no reload.
    QTest::keyClicks(browser->search_input(), QStringLiteral("  "));
    QTest::keyClick(browser->search_input(), Qt::Key_Return);
    EXPECT_EQ(browser->generation(), before + 1);

    // The type filter reloads only when it changes.
    ASSERT_TRUE(driver->run_pipeline(kDb, {{"SADD", prefix + "set", "m"}}));
    search(QString::fromStdString(prefix) + "*");
    settle();
    const auto filtered = browser->generation();
    browser->set_type_filter(db::redis::KeyType{db::redis::KeyType::Kind::Set, {}});
    settle();
    // A settled list may still be a part of the result. Comparing it with an exact set needs the
    // end of the scan as well, so this waits for the cursor too.
    ASSERT_TRUE(wait_for([&] { return browser->cursor().done() && !browser->loading(); }));
    EXPECT_EQ(browser->keys(), (key_browser::KeySet{prefix + "set"}));
    browser->set_type_filter(db::redis::KeyType{db::redis::KeyType::Kind::Set, {}});
    // The first choice of the set type reloaded once, and choosing the same type again added
    // nothing, so the generation is one above the number noted before both calls.
    EXPECT_EQ(browser->generation(), filtered + 1);
    EXPECT_EQ(browser->findChild<kit::Button*>("key-type-filter")->text(), QStringLiteral("SET"));
    browser->set_type_filter(db::redis::KeyType{db::redis::KeyType::Kind::Hash, {}});
    ASSERT_TRUE(wait_for([&] { return browser->cursor().done() && !browser->loading(); }));
    EXPECT_TRUE(browser->keys().empty());
    // This database does hold keys, but no hash under this prefix. The text therefore speaks of
    // the filter, unlike the one shown for a database without keys.
    EXPECT_EQ(browser->empty_text(), QStringLiteral("No matching keys"));
}

TEST_P(KeyBrowserOnServer, AReloadDropsThePageThatWasInFlight) {
    fill(driver, kDb, prefix + "a:", 50);
    fill(driver, kDb, prefix + "b:", 5);
    browser->set_driver(driver, kDb);
    // The first search's page is still running when the second starts over.
    search(QString::fromStdString(prefix) + "a:*");
    search(QString::fromStdString(prefix) + "b:*");
    settle();
    ASSERT_TRUE(wait_for([&] { return browser->cursor().done(); }));
    // A late answer to the first search would be handed over here. Without this the checks could
    // pass merely because the 50 "a:" keys had not been delivered yet.
    QApplication::processEvents();
    for (const auto& key : browser->keys()) EXPECT_TRUE(key.starts_with(prefix + "b:")) << key;
    EXPECT_EQ(browser->keys().size(), 5u);
}

TEST_P(KeyBrowserOnServer, DeletingAKeyAsksThenRemovesItOnlyFromItsOwnDatabase) {
    // The quotes in the name show that the dialog prints it as it is: the title puts its own
    // quotes around the name and escapes nothing inside.
    const auto quoted = prefix + "say \"hi\"";
    ASSERT_TRUE(driver->run_pipeline(kDb, {{"SET", quoted, "1"}, {"SET", prefix + "other", "2"}}));
    ASSERT_TRUE(driver->run_pipeline(kOtherDb, {{"SET", prefix + "there", "3"}}));
    attach_and_search();
    ASSERT_EQ(browser->keys().size(), 2u);
    // The caller owns the returned menu. The test never pops it up; it finds the action by its
    // object name and triggers it directly.
    std::unique_ptr<QMenu> menu(browser->key_row_menu(quoted));
    auto* remove = menu->findChild<QAction*>("key-delete");
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->trigger();
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QString::fromStdString("Delete key \"" + quoted + "\"?"));
    // Under the warning the key's name stands whole in a monospace box.
    auto* name = dialog->findChild<QLabel*>("delete-key-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString::fromStdString(quoted));
    EXPECT_EQ(name->font().family(), kit::mono_font().family());
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    dialog->confirm();
    // The browser moves to another database before the answer arrives: that list stays as it is.
    browser->set_driver(driver, kOtherDb);
    search(QString::fromStdString(prefix) + "*");
    settle();
    // The deletion still goes to the database the dialog was opened for, although the browser now
    // shows another. Once the key is gone, the pending events are run so that the browser hears
    // the answer before its list is compared.
    ASSERT_TRUE(wait_for([&] { return !exists(driver, kDb, quoted); }));
    QApplication::processEvents();
    EXPECT_EQ(browser->keys(), (key_browser::KeySet{prefix + "there"}));

    // Copy Key Name copies the escaped form; the toast names what was copied.
    browser->copy_key_name(prefix + "tab\there\"");
    // The name passed in holds a real tab and a bare quote. The clipboard gets a backslash with a
    // "t" for the tab and a backslash before the quote, so an unprintable byte becomes readable
    // text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(prefix + "tab\\there\\\""));
    EXPECT_TRUE(has_toast(&window, QStringLiteral("Copied key name")));
}

// A value pasted into the new-key dialog is written as it came: its no-break spaces, line and
// paragraph separators and carriage returns stay. Shift+Enter types a line feed, never a line
// separator.
TEST_P(KeyBrowserOnServer, NewKeyDialogWritesTheValueAsItStands) {
    attach_and_search();
    // The dialog can be deleted while the test waits for it. QPointer then turns null, and for
    // that reason the waits for success accept either a null pointer or a dialog that is closing.
    QPointer<new_key_dialog::NewKeyDialog> dialog(
        new_key_dialog::open_new_key_dialog(&window, driver, kDb, prefix, {}));
    ASSERT_TRUE(dialog);
    // The name box already holds the prefix, so this typing completes the key to the prefix
    // followed by "pasted".
    QTest::keyClicks(dialog->name_input(), "pasted");
    auto* value = dialog->value_input();
    // QPlainTextEdit's toPlainText turns a no-break space into a plain space and both Unicode
    // separators into line feeds. A value read that way would differ from the pasted one, which is
    // what the comparison of the stored bytes would catch.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\u00a0b\u2028c\r\nd\re\u2029f"));
    value->paste();
    // The caret has to stand after the pasted "f", so that the line feed and the "d" typed next
    // become the end of the value.
    value->moveCursor(QTextCursor::End);
    QTest::keyClick(value, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(value, "d");
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !dialog || dialog->is_closing(); }))
        << kit::to_utf8(dialog->message());
    auto stored = driver->run_pipeline(kDb, {{"GET", prefix + "pasted"}});
    ASSERT_TRUE(stored);
    // One command was sent, so its answer is the first and only one. GET on a missing key gives no
    // bulk string, and the check of the pointer then stops the test before the bytes are read.
    const auto* bulk = std::get_if<db::redis::RedisReply::Bulk>(&(*stored)[0].value);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->bytes, "a\u00a0b\u2028c\r\nd\re\u2029f\nd");
}

TEST_P(KeyBrowserOnServer, NewKeyDialogCreatesEveryTypeAndNeverOverwrites) {
    attach_and_search();
    std::vector<std::string> created;
    // Opens the dialog with the given prefix and notes each key it reports as created. The
    // callback refers to the local list, so a dialog opened here must be finished before the test
    // returns.
    const auto open = [&](std::optional<std::string> with_prefix) {
        auto* dialog = new_key_dialog::open_new_key_dialog(
            &window, driver, kDb, std::move(with_prefix),
            [&](const std::string& key) { created.push_back(key); });
        return QPointer<new_key_dialog::NewKeyDialog>(dialog);
    };
    // The type choice's options are its positions, in the order the strip shows them.
    const auto choose_type = [&](QWidget* dialog, std::string_view type) {
        constexpr std::string_view kTypes[] = {"string", "hash", "list", "set", "zset", "stream"};
        // The distance from the start of the list is the option's number: "zset" stands at 4, so
        // its button is "new-key-type-4". A change in the order of the strip has to be made in
        // this list too.
        const auto at = std::find(std::begin(kTypes), std::end(kTypes), type) - std::begin(kTypes);
        auto* option =
            dialog->findChild<kit::SegmentButton*>(QStringLiteral("new-key-type-%1").arg(at));
        ASSERT_TRUE(option) << type;
        // A button that has not been laid out has an empty rectangle, and the centre of that is no
        // point a click could hit.
        ASSERT_TRUE(wait_for([&] { return !option->rect().isEmpty(); }));
        QTest::mouseClick(option, Qt::LeftButton, {}, option->rect().center());
        EXPECT_TRUE(option->spec().chosen) << type;
    };
    struct Case {
        const char* type;
        const char* name;
        std::function<void(new_key_dialog::NewKeyDialog&)> fill;
        db::redis::KeyType::Kind kind;
    };
    // Each case types the least its type needs. The hash and the stream get a field name and no
    // value, and the list gets a single blank, which counts as a value and must not be trimmed
    // away.
    const std::vector<Case> cases{
        {"string", "s", [](auto& d) { QTest::keyClicks(d.value_input(), "hello"); },
         db::redis::KeyType::Kind::String},
        {"hash", "h", [](auto& d) { QTest::keyClicks(d.field_input(), "f"); },
         db::redis::KeyType::Kind::Hash},
        {"list", "l", [](auto& d) { QTest::keyClicks(d.value_input(), " "); },
         db::redis::KeyType::Kind::List},
        {"set", "set", [](auto& d) { QTest::keyClicks(d.member_input(), "m"); },
         db::redis::KeyType::Kind::Set},
        {"zset", "z",
         [](auto& d) {
             QTest::keyClicks(d.member_input(), "m");
             // keyClicks adds to what the box holds, so the score is cleared before it is typed.
             // "-inf" is a score Redis accepts although it is no ordinary number.
             d.score_input()->clear();
             QTest::keyClicks(d.score_input(), "-inf");
         },
         db::redis::KeyType::Kind::ZSet},
        {"stream", "x", [](auto& d) { QTest::keyClicks(d.field_input(), "f"); },
         db::redis::KeyType::Kind::Stream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto dialog = open(prefix);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->name_input()->text(), QString::fromStdString(prefix));
        choose_type(dialog, c.type);
        QTest::keyClicks(dialog->name_input(), c.name);
        c.fill(*dialog);
        // The box takes seconds while the driver reports milliseconds: 600 becomes 600000. The
        // check below allows ten seconds to pass between writing the key and reading it back.
        QTest::keyClicks(dialog->ttl_input(), "600");
        QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return !dialog || dialog->is_closing(); }))
            << kit::to_utf8(dialog->message());
        const auto key = prefix + c.name;
        ASSERT_FALSE(created.empty());
        EXPECT_EQ(created.back(), key);
        auto details = driver->key_details(kDb, {key});
        // Details come back in the order of the keys asked for, one entry for each. An empty entry
        // means that the key does not exist.
        ASSERT_TRUE(details && (*details)[0]);
        EXPECT_EQ((*details)[0]->key_type.kind, c.kind);
        ASSERT_TRUE((*details)[0]->expiry);
        EXPECT_GT(*(*details)[0]->expiry, 590'000);
    }

    // The key exists: nothing is written, the texts stay.
    auto again = open(prefix + "l");
    choose_type(again, "list");
    QTest::keyClicks(again->value_input(), "second");
    QTest::mouseClick(again->confirm_button(), Qt::LeftButton);
    // A refused dialog stays open, so there is no closing to wait for as there is after a success.
    // The end of the request is the sign that the message is in place.
    ASSERT_TRUE(wait_for([&] { return !again->creating(); }));
    EXPECT_EQ(again->message(), QStringLiteral("Key already exists and will not be overwritten"));
    // The list still has its single blank from the earlier case. Had the second attempt been
    // written, "second" would stand beside it or in its place.
    EXPECT_EQ(driver->list_page(kDb, prefix + "l", 0, 10).value(), (std::vector<std::string>{" "}));
    EXPECT_EQ(again->value_input()->toPlainText(), QStringLiteral("second"));

    // Checks that fail before anything reaches the server; a type change clears the message.
    again->name_input()->setText(QString::fromStdString(prefix + "big"));
    // In milliseconds this is 9223372036854775000, which is 807 below the largest signed 64-bit
    // number. A check of the multiplication alone would let it pass; it overflows once the present
    // time is added. The refusal is there right after the click, so no wait is needed.
    QTest::keyClicks(again->ttl_input(), "9223372036854775");
    QTest::mouseClick(again->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(again->message(), QStringLiteral("Expiration time is too large"));
    EXPECT_FALSE(exists(driver, kDb, prefix + "big"));
    choose_type(again, "set");
    EXPECT_TRUE(again->message().isEmpty());
    // The time that was too large is taken out first, so that the next refusal can only be about
    // the missing member.
    again->ttl_input()->clear();
    QTest::mouseClick(again->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(again->message(),
              QStringLiteral("Enter member (Redis does not allow empty collections)"));

    // A malformed stream ID comes back as the server's refusal.
    choose_type(again, "stream");
    QTest::keyClicks(again->entry_id_input(), "not-an-id");
    QTest::keyClicks(again->field_input(), "f");
    QTest::mouseClick(again->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !again->creating(); }));
    // Only the start of the message is compared, because the words after it come from the server
    // and may differ between products and versions.
    EXPECT_TRUE(again->message().startsWith(QStringLiteral("Query failed: ")))
        << kit::to_utf8(again->message());
    EXPECT_FALSE(exists(driver, kDb, prefix + "big"));
    again->cancel();

    // The browser's own opener lists the created key and reports it.
    events.clear();
    browser->open_new_key_dialog(prefix + "fresh:");
    auto* mine = top_dialog<new_key_dialog::NewKeyDialog>(&window);
    ASSERT_NE(mine, nullptr);
    QTest::keyClicks(mine->name_input(), "1");
    QTest::mouseClick(mine->confirm_button(), Qt::LeftButton);
    // The event is waited for rather than the closing of the dialog, as the list is checked next
    // and the browser has dealt with the new key by the time it raises this.
    ASSERT_TRUE(wait_for([&] { return count_events_of(2) == 1; }));
    EXPECT_TRUE(browser->keys().contains(prefix + "fresh:1"));
    EXPECT_EQ(count_events_of(1), 1u);
}

TEST_P(KeyBrowserOnServer, BulkDeleteCountsAsksAndUnlinksInBatches) {
    fill(driver, kDb, prefix + "bulk:", 1234);
    fill(driver, kDb, prefix + "keep:", 3);
    attach_and_search();
    std::vector<std::uint64_t> done;
    auto dialog = QPointer<bulk_delete::BulkDelete>(bulk_delete::open_bulk_delete(
        &window, driver, kDb, key_browser::prefix_pattern(prefix + "bulk:"),
        [&](std::uint64_t n) { done.push_back(n); }));
    // The keys are counted in the background. The summary, the list of names and the confirm input
    // can be judged only after the dialog has reached its Ready phase.
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<bulk_delete::Ready>(dialog->phase()); }));
    EXPECT_EQ(dialog->title_label()->text(), QStringLiteral("Bulk Delete Keys (db17)"));
    // The title heads the pattern's group; the sizes follow the root text size.
    EXPECT_EQ(dialog->title_label()->parentWidget(), dialog->list_label()->parentWidget());
    // A label, its expected size as a multiple of the root text size, and whether it is set in
    // weight 600. The label may be null when its object name is not found, so that is checked
    // before use.
    struct Size {
        QLabel* label;
        double rem;
        bool bold;
    };
    for (const auto& c :
         {Size{dialog->title_label(), 1, true},
          Size{dialog->findChild<QLabel*>("bulk-delete-confirm-label"), 0.875, false},
          Size{dialog->summary_label(), 0.875, true}, Size{dialog->status_label(), 0.875, false}}) {
        ASSERT_TRUE(c.label);
        EXPECT_EQ(c.label->font().pixelSize(), kit::rem_px(c.rem))
            << c.label->objectName().toStdString();
        EXPECT_EQ(c.label->font().weight() == QFont::DemiBold, c.bold)
            << c.label->objectName().toStdString();
    }
    EXPECT_TRUE(dialog->title().isEmpty()) << "not in the dialog's own header";
    EXPECT_EQ(dialog->summary_label()->text(), QStringLiteral("Will delete 1234 keys"));
    const auto lines = dialog->list_label()->text().split('\n');
    // Ten names and one line for the rest: 1234 keys less the 10 shown leave the 1224 named in the
    // last line.
    ASSERT_EQ(lines.size(), 11);
    // The ten bytewise smallest names, not the first the scan returned.
    EXPECT_EQ(lines[0], QString::fromStdString(prefix + "bulk:0"));
    EXPECT_EQ(lines[1], QString::fromStdString(prefix + "bulk:1"));
    // Names are ordered by their bytes, not by the numbers in them, so "bulk:10" comes before
    // "bulk:2".
    EXPECT_EQ(lines[2], QString::fromStdString(prefix + "bulk:10"));
    EXPECT_EQ(lines[10], QStringLiteral("… and 1224 more"));
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    // The status stands in the footer, left of the buttons.
    EXPECT_EQ(dialog->status_label()->parentWidget(), dialog->cancel_button()->parentWidget());
    // The two positions can be compared because both widgets have the same parent, as just
    // checked; geometry is relative to it.
    EXPECT_LT(dialog->status_label()->geometry().left(),
              dialog->cancel_button()->geometry().left());
    QTest::keyClicks(dialog->confirm_input(), "delete");
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    dialog->confirm_input()->clear();
    // The word must be in capitals, but blanks around it are ignored. The input is cleared first,
    // or this would be added to the lower-case word.
    QTest::keyClicks(dialog->confirm_input(), " DELETE ");
    EXPECT_TRUE(dialog->confirm_button()->isEnabled());
    // Enter in the input deletes nothing: only the Delete button does.
    dialog->confirm_input()->setFocus();
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(dialog->confirm_input(), key);
    // Nor anywhere else in the dialog: the key list clicked into, or no part focused at all.
    dialog->list_label()->setFocus();
    QTest::keyClick(dialog->list_label(), Qt::Key_Return);
    // With no part focused, the key goes to the dialog itself. This covers a default button, which
    // a Qt dialog would press on Enter.
    dialog->focusWidget()->clearFocus();
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    EXPECT_TRUE(std::holds_alternative<bulk_delete::Ready>(dialog->phase()));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(exists(driver, kDb, prefix + "bulk:0"));
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !done.empty(); }));
    // The keys go in batches of up to 500, here 500, 500 and 234, yet the callback runs once with
    // the total.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{1234}));
    EXPECT_TRUE(has_toast(&window, QStringLiteral("Deleted 1234 keys")));
    EXPECT_TRUE(!dialog || dialog->is_closing());
    EXPECT_FALSE(exists(driver, kDb, prefix + "bulk:0"));
    // The three "keep:" keys share the test's prefix but not the pattern, so they must outlive the
    // deletion.
    EXPECT_TRUE(exists(driver, kDb, prefix + "keep:0"));

    // No match: nothing to confirm.
    auto empty = QPointer<bulk_delete::BulkDelete>(bulk_delete::open_bulk_delete(
        &window, driver, kDb, prefix + "none:*", [](std::uint64_t) {}));
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<bulk_delete::Ready>(empty->phase()); }));
    EXPECT_EQ(empty->summary_label()->text(), QStringLiteral("No matching keys"));
    EXPECT_FALSE(empty->confirm_input()->isVisible());
    EXPECT_FALSE(empty->confirm_button()->isEnabled());
    empty->cancel();
}

TEST_P(KeyBrowserOnServer, StopEndsAfterTheTransactionInFlight) {
    fill(driver, kDb, prefix + "bulk:", 1234);
    std::vector<std::uint64_t> done;
    auto dialog = QPointer<bulk_delete::BulkDelete>(bulk_delete::open_bulk_delete(
        &window, driver, kDb, prefix + "bulk:*", [&](std::uint64_t n) { done.push_back(n); }));
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<bulk_delete::Ready>(dialog->phase()); }));
    QTest::keyClicks(dialog->confirm_input(), "DELETE");
    // No wait stands between this click and the click on Stop, so the answer to the first batch
    // has not been handled when the stop is asked for. A wait here could let more batches through
    // and change the expected 500.
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    // Stop while the first transaction runs: it completes, the rest is not sent.
    EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("Stop"));
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    // While keys are being deleted, the same button stops the run and leaves the dialog open,
    // whereas otherwise it closes the dialog. The result is still to come and has to be reported.
    EXPECT_TRUE(dialog && !dialog->is_closing());
    ASSERT_TRUE(wait_for([&] { return !done.empty(); }));
    // The first batch of 500 was already sent and counts in full; the other 734 keys stay. The
    // callback reports what was really deleted, also after a stop.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{500}));
    EXPECT_TRUE(has_toast(&window, QStringLiteral("Canceled: 500 / 1234 keys deleted")));
}

TEST_P(KeyBrowserOnServer, AReadOnlyConnectionRefusesEveryChange) {
    ASSERT_TRUE(driver->run_pipeline(kDb, {{"SET", prefix + "k:1", "v"}}));
    attach_and_search();
    browser->set_facts(true, 12000);
    EXPECT_FALSE(button("key-new")->isEnabled());
    EXPECT_FALSE(button("key-delete-matching")->isVisible());
    EXPECT_TRUE(browser->status_text().endsWith(QStringLiteral(" · ~12000 in database")));
    // The row menus show the changes disabled; a writable connection's menus offer them.
    const QString refusal = QStringLiteral("Read-only connection; cannot modify keys");
    // Removes the toasts shown so far, so that one found later must come from an operation called
    // after this point.
    const auto forget_toasts = [&] {
        if (auto* overlay = kit::ToastOverlay::find(&window))
            for (auto* toast : overlay->toasts()) delete toast;
    };
    // Gathers the actions that change keys from both menus. A name that is not found gives a null
    // entry, which the loop checks before it asks for the state. An action that changes keys has
    // to be added here to be covered.
    const auto changes_of = [&](QMenu* keys, QMenu* folder) {
        return std::vector<QAction*>{keys->findChild<QAction*>("key-rename"),
                                     keys->findChild<QAction*>("key-set-expiration"),
                                     keys->findChild<QAction*>("key-delete"),
                                     folder->findChild<QAction*>("prefix-new-key"),
                                     folder->findChild<QAction*>("prefix-delete")};
    };
    // The order matters: the read-only turn comes last, and the rest of the test relies on the
    // browser being left that way. Menus are built anew in each turn, after the facts are set.
    for (const bool read_only : {false, true}) {
        browser->set_facts(read_only, 12000);
        std::unique_ptr<QMenu> keys(browser->key_row_menu(prefix + "k:1"));
        std::unique_ptr<QMenu> folder(browser->folder_row_menu(prefix + "k:"));
        for (QAction* action : changes_of(keys.get(), folder.get())) {
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->isEnabled(), !read_only) << action->objectName().toStdString();
        }
    }
    std::unique_ptr<QMenu> keys(browser->key_row_menu(prefix + "k:1"));
    std::unique_ptr<QMenu> folder(browser->folder_row_menu(prefix + "k:"));
    EXPECT_TRUE(keys->findChild<QAction*>("key-copy-name")->isEnabled());
    EXPECT_TRUE(keys->findChild<QAction*>("key-export")->isEnabled());
    std::unique_ptr<QMenu> pane(browser->background_menu());
    EXPECT_FALSE(pane->findChild<QAction*>("background-new-key")->isEnabled());
    // The operations themselves refuse too, whatever the way in.
    forget_toasts();
    // These calls go past the menus and buttons, so the disabled entries cannot be what stops
    // them. No dialog may open, no request may be raised, and the key must still exist afterwards.
    browser->confirm_delete_key(prefix + "k:1");
    browser->open_new_key_dialog(std::nullopt);
    browser->open_bulk_delete(prefix + "*");
    browser->request_key_action(prefix + "k:1", key_browser::KeyAction::Rename);
    EXPECT_TRUE(has_toast(&window, refusal));
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());
    EXPECT_EQ(count_events_of(4), 0u);
    EXPECT_TRUE(exists(driver, kDb, prefix + "k:1"));
    // Exporting is no change.
    folder->findChild<QAction*>("prefix-export")->trigger();
    // The folder's export carries a pattern for its prefix and not a list of its keys, so it is
    // not limited to the names loaded so far.
    ASSERT_EQ(count_events_of(3), 1u);
    EXPECT_EQ(
        std::get<KeyBrowserEvent::ExportRequest>(events.back().event).scope.what,
        (decltype(key_browser::ExportScope::what){key_browser::prefix_pattern(prefix + "k:")}));
}

TEST_P(KeyBrowserOnServer, AnOpenedFolderStaysOpenAndAKeyClickOpensIt) {
    fill(driver, kDb, prefix + "grp:", 2);
    attach_and_search();
    auto* tree = browser->tree();
    // The row whose id (the model's first user role) is `id`, anywhere in the tree.
    const auto row_of = [&](const std::string& id) {
        // Searches the model depth first, so it also finds rows inside closed folders. It returns
        // an invalid index when no row has the id. The function holds a reference to itself for
        // the recursion, so it must not be used outside this lambda.
        std::function<QModelIndex(const QModelIndex&)> find =
            [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                const auto index = tree->model()->index(r, 0, parent);
                if (index.data(Qt::UserRole + 1).toString().toStdString() == id) return index;
                if (auto inner = find(index); inner.isValid()) return inner;
            }
            return {};
        };
        return find({});
    };
    // The prefix of this test's keys is nested: open every level by clicking it.
    std::string folder;
    // Walks the colons from left to right, so a parent is open before its child is clicked. For a
    // prefix "a:b:" the folders are "a:", "a:b:" and then "a:b:grp:", where the loop ends.
    for (std::size_t at = prefix.find(':'); at != std::string::npos;
         at = (prefix + "grp:").find(':', at + 1)) {
        folder = (prefix + "grp:").substr(0, at + 1);
        const auto index = row_of(key_browser::prefix_item_id(folder));
        ASSERT_TRUE(index.isValid()) << folder;
        // A row outside the visible part has a rectangle outside the viewport, and a click at its
        // centre would miss it.
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        EXPECT_TRUE(tree->isExpanded(index)) << folder;
        if (folder == prefix + "grp:") break;
    }
    EXPECT_TRUE(browser->expanded_prefixes().contains(prefix + "grp:"));
    browser->reload();
    settle();
    // The reload rebuilds the rows, so the row is looked up again by its id instead of using an
    // index taken before. The id depends on the prefix alone, which lets the folder be recognised
    // as open.
    const auto again = row_of(key_browser::prefix_item_id(prefix + "grp:"));
    ASSERT_TRUE(again.isValid());
    EXPECT_TRUE(tree->isExpanded(again));

    events.clear();
    const auto key = row_of(key_browser::key_item_id(prefix + "grp:1"));
    ASSERT_TRUE(key.isValid());
    tree->scrollTo(key);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(key).center());
    // A single click opens the key exactly once. The type travels with the event because the
    // metadata had arrived before the click; fill writes plain strings.
    ASSERT_EQ(events.size(), 1u);
    const auto& open = std::get<KeyBrowserEvent::OpenKey>(events[0].event);
    EXPECT_EQ(open.key, prefix + "grp:1");
    ASSERT_TRUE(open.type);
    EXPECT_EQ(open.type->kind, db::redis::KeyType::Kind::String);

    // A double click as the platform delivers it (press, release, press, double click, release)
    // opens the key twice, which pins its tab.
    events.clear();
    const QPoint at = tree->visualRect(key).center();
    for (auto type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
          QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // The last button argument is the state after the event: the left button is held after a
        // press or a double click, and nothing is held after a release.
        QMouseEvent event(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    // Five mouse events, but two openings: one for each of the two clicks, with none added for the
    // double click event itself.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events)
        EXPECT_EQ(std::get<KeyBrowserEvent::OpenKey>(e.event).key, prefix + "grp:1");

    // Deleting the folder's last keys takes the folder row away at the rebuild.
    browser->apply_key_change({key_browser::KeyChange::Deleted{prefix + "grp:0"}});
    browser->apply_key_change({key_browser::KeyChange::Deleted{prefix + "grp:1"}});
    // The browser was only told of the deletions; the server still holds both keys until TearDown.
    // The row is gone at once, without a wait, since no answer from the server is involved.
    EXPECT_FALSE(row_of(key_browser::prefix_item_id(prefix + "grp:")).isValid());
}

// Each TEST_P above runs once for each of the two products, and product_name supplies the ending
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Servers, KeyBrowserOnServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

TEST_F(RedisUi, AnEmptyDatabaseSaysSo) {
    VELMO_REQUIRE_SERVER(server, test_servers::redis());
    auto r = standalone_record(server, "kv");
    save({r});
    auto driver = driver_of(r);
    // The test flushes this whole database and then expects it to stay empty, so no other test may
    // keep keys under this number.
    constexpr std::uint32_t kEmpty = velmo::test::redis_db::kKeyBrowserEmpty;
    ASSERT_TRUE(driver->run_pipeline(kEmpty, {{"FLUSHDB"}}));
    QWidget window;
    window.show();
    // The browser lives on the stack and has the window as its parent, so it must be declared
    // after the window. It is then destroyed first and leaves its parent; the other way round the
    // window would try to delete it.
    KeyBrowser browser(&window);
    browser.set_driver(driver, kEmpty);
    ASSERT_TRUE(wait_for([&] { return browser.cursor().done(); }));
    EXPECT_EQ(browser.empty_text(), QStringLiteral("Database has no keys"));
    EXPECT_EQ(browser.status_text(), QStringLiteral("0 keys total"));
}

// The search box's placeholder changes with the interface language, as every input placeholder
// of the Redis views does.
TEST(KeyBrowserText, TheSearchPlaceholderFollowsTheInterfaceLanguage) {
    QWidget window;
    window.show();
    KeyBrowser browser(&window);
    const auto english = browser.search_input()->placeholderText();
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese = browser.search_input()->placeholderText();
    // The locale holds for the whole process, so English is put back before the checks. Later
    // tests compare English texts and would fail if it were left changed.
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    // The expected text is looked up in the translations instead of being written out here, so
    // rewording it does not break the test. The next check makes sure that it differs from the
    // English one.
    EXPECT_EQ(chinese.toStdString(),
              lib::i18n::try_translate_in("zh-CN", "redis.key_browser.search_redis_keys"));
    EXPECT_NE(chinese, english);
    EXPECT_EQ(browser.search_input()->placeholderText(), english);
}

// The browser's fixed texts (heading, buttons, tooltips) and its empty text follow a change of the
// interface language too, without a rebuild.
TEST(KeyBrowserText, ItsLabelsFollowTheInterfaceLanguage) {
    QWidget window;
    window.show();
    KeyBrowser browser(&window);
    // Collects the texts in the same order on each call, which lets the lists be compared by
    // position below. Empty labels are left out, so a label that lost its text would show up as a
    // difference in length.
    const auto texts = [&] {
        std::vector<QString> out;
        for (auto* label : browser.findChildren<QLabel*>())
            if (!label->text().isEmpty()) out.push_back(label->text());
        for (const char* id : {"key-type-filter", "key-delete-matching", "key-load-more"})
            out.push_back(browser.findChild<kit::Button*>(id)->text());
        for (const char* id : {"key-new", "key-mode", "key-refresh"})
            out.push_back(browser.findChild<kit::Button*>(id)->toolTip());
        return out;
    };
    const auto english = texts();
    EXPECT_NE(std::find(english.begin(), english.end(), QStringLiteral("Keys")), english.end());
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese = texts();
    const auto zh = [](const char* key) {
        return QString::fromStdString(lib::i18n::try_translate_in("zh-CN", key).value_or(""));
    };
    for (const char* key : {"redis.key_browser.keys", "redis.key_browser.all_types",
                            "redis.key_browser.load_more", "redis.key_browser.delete_all_matches",
                            "redis.key_browser.tree_flat", "redis.key_browser.connecting"})
        EXPECT_NE(std::find(chinese.begin(), chinese.end(), zh(key)), chinese.end()) << key;
    ASSERT_EQ(chinese.size(), english.size());
    for (std::size_t i = 0; i < english.size(); ++i)
        EXPECT_NE(chinese[i], english[i]) << english[i].toStdString();
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(texts(), english);
}

// The title at 0.875 rem in weight 600, the status at 0.75 rem, and rows 0.25 rem in plus 0.75 rem
// per level, at every root text size.
TEST(KeyBrowserView, ItsTitleStatusAndRowsFollowTheRootTextSize) {
    QWidget window;
    window.show();
    KeyBrowser browser(&window);
    browser.show();
    browser.tree()->show();  // shown once keys are listed
    auto* title = browser.findChild<QLabel*>("key-browser-title");
    auto* status = browser.findChild<QLabel*>("key-status");
    ASSERT_TRUE(title && status);
    auto& theme = kit::Theme::global();
    const double root = theme.font_size();
    // The first size is the one in force, the second a different one, set while the widgets exist.
    // At 20 pixels, 0.75 rem is 15 pixels and 0.25 rem is 5.
    for (const double size : {root, 20.0}) {
        theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
        EXPECT_EQ(title->font().pixelSize(), kit::rem_px(0.875)) << size;
        EXPECT_EQ(title->font().weight(), QFont::DemiBold) << size;
        EXPECT_EQ(status->font().pixelSize(), kit::rem_px(0.75)) << size;
        EXPECT_EQ(browser.tree()->indentation(), kit::rem_px(0.75)) << size;
        // Fonts and indentation take effect at once, but a layout moves its widgets when its
        // posted event is handled. Without this the left edge would still be the one for the
        // previous size.
        QApplication::processEvents();
        EXPECT_EQ(browser.tree()->geometry().left(), kit::rem_px(0.25)) << size;
    }
    // The theme is shared by the whole process, so the size it had is put back for the tests that
    // follow.
    theme.set_fonts(theme.mono_font_family(), root, theme.mono_font_size());
}

// The value area of the new-key dialog grows with its lines from four to twelve; past twelve it
// scrolls. Wrapped lines count like typed ones.
TEST(NewKeyDialogView, TheValueAreaGrowsWithItsLinesFromFourToTwelve) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<new_key_dialog::NewKeyDialog> dialog(
        new_key_dialog::open_new_key_dialog(&window, nullptr, 0, std::nullopt, {}));
    auto* value = dialog->findChild<QPlainTextEdit*>("new-key-value");
    ASSERT_TRUE(value);
    // The height is read right after the text is set, with no events run in between, so the area
    // has to adjust its height as part of the text change.
    const auto height_with = [&](const QString& text) {
        value->setPlainText(text);
        return value->height();
    };
    const auto lines = [](int n) { return QStringList(n, QStringLiteral("x")).join('\n'); };
    const int four = height_with(QString());
    EXPECT_EQ(height_with(lines(4)), four);
    const int eight = height_with(lines(8));
    EXPECT_GT(eight, four);
    const int twelve = height_with(lines(12));
    EXPECT_GT(twelve, eight);
    EXPECT_EQ(height_with(lines(30)), twelve);
    // This is one line without a break, far wider than the 900 pixel window, so any growth comes
    // from wrapping.
    EXPECT_GT(height_with(QString(2000, 'w')), four);
    EXPECT_TRUE(dialog->findChild<QWidget*>("new-key-cancel-hint"));
    dialog->cancel();
}

// The type strip is one Tab stop between the name and the rows under it, and the arrows change
// the type, with the keys staying on the strip as the rows for the new type show.
TEST(NewKeyDialogView, TheKeyboardReachesTheTypeStripAfterTheNameAndChangesTheType) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<new_key_dialog::NewKeyDialog> dialog(
        new_key_dialog::open_new_key_dialog(&window, nullptr, 0, std::nullopt, {}));
    // Qt reports no focus widget while none of its windows is active. The dialog has to be the
    // active window before the focus can be followed.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* name = dialog->findChild<QLineEdit*>("new-key-name");
    ASSERT_TRUE(test::process_events_until([&] { return QApplication::focusWidget() == name; }));
    QTest::keyClick(name, Qt::Key_Tab);
    auto* string_type = dialog->findChild<kit::SegmentButton*>("new-key-type-0");
    ASSERT_EQ(QApplication::focusWidget(), string_type);
    QTest::keyClick(string_type, Qt::Key_Right);
    auto* hash_type = dialog->findChild<kit::SegmentButton*>("new-key-type-1");
    EXPECT_TRUE(hash_type->spec().chosen);
    ASSERT_EQ(QApplication::focusWidget(), hash_type);
    // Tab leaves the strip from the chosen type and goes to the first row of the hash form; it
    // does not step on to the next segment.
    QTest::keyClick(hash_type, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QLineEdit*>("new-key-field"));
    // Going back enters the strip at the chosen type, hash, and not at its first segment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), hash_type);
    QTest::keyClick(hash_type, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), name);
    dialog->cancel();
}

// The New Key dialog's title is 1 rem in weight 600, its hint 0.75 rem and its message 0.875 rem.
TEST(NewKeyDialogView, ItsTextsHaveTheirSizes) {
    QWidget window;
    window.show();
    QPointer<new_key_dialog::NewKeyDialog> dialog(
        new_key_dialog::open_new_key_dialog(&window, nullptr, 3, std::nullopt, {}));
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);  // no name: a message
    ASSERT_FALSE(dialog->message().isEmpty());
    struct Case {
        const char* id;
        double rem;
    };
    for (const auto& c : {Case{"kit-dialog-title", 1}, Case{"kit-dialog-description", 0.75},
                          Case{"new-key-message", 0.875}}) {
        auto* label = dialog->findChild<QLabel*>(c.id);
        ASSERT_TRUE(label) << c.id;
        // A style sheet sets a label's font when the label is polished, which otherwise may wait
        // until it is shown. Before that, the font read here could still be the default one.
        label->ensurePolished();
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kit::rem_px(c.rem)) << c.id;
    }
    EXPECT_EQ(QFontInfo(dialog->findChild<QLabel*>("kit-dialog-title")->font()).weight(),
              QFont::DemiBold);
    dialog->cancel();
}

// The New Key dialog's title, labels, placeholders and button follow a change of the interface
// language while it is open.
TEST(NewKeyDialogView, ItsTextsFollowTheInterfaceLanguage) {
    QWidget window;
    window.show();
    QPointer<new_key_dialog::NewKeyDialog> dialog(
        new_key_dialog::open_new_key_dialog(&window, nullptr, 3, std::nullopt, {}));
    // Labels count only when they are visible inside the dialog, because the rows of the types not
    // chosen are hidden. Placeholders are taken from every line edit, hidden or not.
    const auto texts = [&] {
        QStringList out{dialog->title(), dialog->description(), dialog->confirm_button()->text()};
        for (auto* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->isVisibleTo(dialog)) out << label->text();
        for (auto* input : dialog->findChildren<QLineEdit*>()) out << input->placeholderText();
        return out;
    };
    const auto english = texts();
    EXPECT_TRUE(english.contains(QStringLiteral("Key Name")));
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese = texts();
    const auto zh = [](const char* key) {
        return QString::fromStdString(lib::i18n::try_translate_in("zh-CN", key).value_or(""));
    };
    for (const char* key :
         {"redis.new_key_dialog.new_key", "redis.new_key_dialog.key_name_label",
          "redis.new_key_dialog.value_label", "redis.new_key_dialog.create_key_button",
          "redis.new_key_dialog.name_placeholder"})
        EXPECT_TRUE(chinese.contains(zh(key))) << key;
    // English is restored and announced while the dialog is still open, so the last comparison
    // shows that the texts also change back.
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(texts(), english);
    dialog->cancel();
}

// Before the workspace has a connection the pane's menu has no entries, so none opens.
TEST(KeyBrowserMenu, NoPaneMenuOpensWithoutAConnection) {
    QWidget window;
    window.show();
    KeyBrowser browser(&window);
    auto* body = browser.findChild<QWidget*>("key-browser-body");
    ASSERT_TRUE(body);
    // Raises the signal a right click would lead to, without depending on how the platform
    // delivers one.
    emit body->customContextMenuRequested(QPoint(4, 4));
    // A menu may be opened from a queued call. Such calls are run first, or the check below would
    // look before a menu had the chance to appear.
    velmo::test::run_queued_events();
    for (auto* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(widget) && widget->isVisible());
}

}  // namespace
}  // namespace velmo::ui::redis::testing
