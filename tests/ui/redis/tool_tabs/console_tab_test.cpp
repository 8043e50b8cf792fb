// The Redis console on the test servers: Run and Run All with the read-only refusal and the danger
// and write confirmations, replies and their raw form, the database following SELECT, passwords
// kept out of both histories, Stop and the time-out on a blocked BLPOP, Stop on a busy script and
// on a cluster, the history keys, and the results list bound to its newest entries.

#include "ui/redis/console/console_tab.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <chrono>
#include <future>
#include <optional>

#include "db/redis/reply_format.h"
#include "lib/i18n.h"
#include "servers/tls_variants.h"
#include "support/follows_keymap.h"
#include "support/muting_relay.h"
#include "support/server_lock.h"
#include "ui/actions/action.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/windows.h"
#include "ui/redis/server/redis_ui_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::testing {
namespace {

using console::ConsoleEntry;
using console::ConsoleTab;
using console::EntryKind;
using console::StopReason;

class ConsoleOnServer : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(
            s, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        record_ = standalone_record(
            s, "kv",
            GetParam() == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
        save({record_});
        driver = driver_of(record_);
        prefix = unique_prefix();
        window.resize(1000, 700);
        window.show();
    }
    void TearDown() override {
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        delete tab.data();
        drop(driver, 0, prefix);
        drop(driver, 3, prefix);
    }
    ConsoleTab* open(bool read_only = false, bool confirm_writes = false) {
        tabs::TabArgs args;
        args.driver = driver;
        args.read_only = read_only;
        args.confirm_writes = confirm_writes;
        args.connection_id = "kv";
        args.connection_name = "Cache";
        args.window = &window;
        tab = new ConsoleTab("Console 1", args, &window);
        tab->resize(900, 600);
        tab->show();
        return tab;
    }
    void type(const std::string& text, int caret = -1) {
        tab->set_editor_text(QString::fromStdString(text));
        auto cursor = tab->editor()->textCursor();
        cursor.setPosition(caret < 0 ? static_cast<int>(tab->editor()->toPlainText().size())
                                     : caret);
        tab->editor()->setTextCursor(cursor);
    }
    bool finished() {
        return wait_for([&] { return !tab->running(); }, 20000);
    }
    kit::Dialog* dialog() {
        kit::Dialog* found = nullptr;
        wait_for([&] { return (found = top_dialog<kit::Dialog>(&window)) != nullptr; });
        return found;
    }
    // A console on `s` through `relay`, under a record id of its own: the manager keeps each
    // record's driver. Null after a failure.
    std::unique_ptr<ConsoleTab> relayed_console(const test_servers::RedisServer& s,
                                                const test::MutingRelay& relay,
                                                const std::string& id) {
        auto relayed = standalone_record(s, id, record_.kind);
        relayed.host = "127.0.0.1";
        relayed.port = relay.port();
        save({record_, relayed});
        auto through = driver_of(relayed);
        EXPECT_TRUE(through);
        if (!through) return nullptr;
        tabs::TabArgs args;
        args.driver = through;
        args.window = &window;
        auto console = std::make_unique<ConsoleTab>("Console 2", args, &window);
        console->show();
        return console;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : tab->entries()) out.push_back(e.text);
        return out;
    }

    storage::StoredConnectionConfig record_;
    std::shared_ptr<db::redis::KvDriver> driver;
    std::string prefix;
    QWidget window;
    QPointer<ConsoleTab> tab;
};

TEST_P(ConsoleOnServer, RunAndRunAllShowRepliesAndFollowSelect) {
    open();
    const auto key = prefix + "k";
    type("SET " + key + " \"a\\nb\"\nGET " + key + "\nSELECT 3\nGET " + key + "\nNOSUCHCOMMAND x");
    QTest::mouseClick(tab->findChild<kit::Button*>("redis-console-run-all"), Qt::LeftButton);
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 5u);
    const auto& e = tab->entries();
    EXPECT_EQ(e[0].echo, "db0> SET " + key + " \"a\\nb\"");
    EXPECT_EQ(e[0].text, "OK");
    EXPECT_EQ(e[1].text, "\"a\\nb\"");
    EXPECT_EQ(e[1].raw_text, "a\nb");
    EXPECT_EQ(e[3].echo, "db3> GET " + key) << "the prompt follows SELECT";
    EXPECT_EQ(e[3].text, "(nil)");
    // An error reply of the server is shown and the batch went on to it.
    EXPECT_EQ(e[4].kind, EntryKind::Error);
    EXPECT_TRUE(e[4].text.starts_with("(error) ERR unknown command")) << e[4].text;
    EXPECT_TRUE(e[1].elapsed.has_value());
    EXPECT_EQ(tab->database(), 3u);
    EXPECT_EQ(tab->prompt_label(), "db3");
    EXPECT_EQ(tab->findChild<QLabel*>("redis-console-prompt")->text(), "db3");

    // Run takes the caret's line only; the session kept database 3.
    type("GET " + key + "\nPING", 2);
    QTest::mouseClick(tab->findChild<kit::Button*>("redis-console-run"), Qt::LeftButton);
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 6u);
    EXPECT_EQ(tab->entries().back().echo, "db3> GET " + key);

    // Raw redraws every entry in the other form.
    tab->toggle_raw();
    EXPECT_TRUE(tab->raw());
    QApplication::processEvents();
    const auto replies = tab->findChildren<QLabel*>("redis-console-reply");
    ASSERT_FALSE(replies.isEmpty());
    EXPECT_TRUE(
        std::any_of(replies.begin(), replies.end(), [](QLabel* l) { return l->text() == "a\nb"; }));
}

// Replies, errors included, are in the monospace face and size, so nested lines align; also
// under an application style sheet that styles every label, as the program's look does.
TEST_P(ConsoleOnServer, RepliesAreInTheMonospaceFace) {
    qApp->setStyleSheet(QStringLiteral("QLabel { color: black; background: transparent; }"));
    const auto restore = qScopeGuard([] { qApp->setStyleSheet({}); });
    open();
    type("PING\nNOSUCHCOMMAND x\nRPUSH " + prefix + "l a b");
    tab->run(true);
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 3u);
    QList<QLabel*> replies;
    ASSERT_TRUE(wait_for([&] {
        replies = tab->findChildren<QLabel*>("redis-console-reply");
        return replies.size() >= 3;
    }));
    const auto mono = kit::mono_font();
    for (auto* reply : replies) {
        if (!reply->isVisibleTo(tab)) continue;
        SCOPED_TRACE(reply->text().toStdString());
        EXPECT_EQ(QFontInfo(reply->font()).family(), QFontInfo(mono).family());
        EXPECT_EQ(QFontInfo(reply->font()).pixelSize(), QFontInfo(mono).pixelSize());
    }
}

// The console's own labels change at once when the interface language does, as the preferences
// announce it: the toolbar, its tooltips, the empty hint and a reply's copy button.
TEST_P(ConsoleOnServer, ItsLabelsFollowTheInterfaceLanguage) {
    open();
    auto* run = tab->findChild<kit::Button*>("redis-console-run");
    auto* stop = tab->findChild<kit::Button*>("redis-console-stop");
    auto* run_all = tab->findChild<kit::Button*>("redis-console-run-all");
    auto* raw = tab->findChild<kit::Button*>("redis-console-raw");
    auto* clear = tab->findChild<kit::Button*>("redis-console-clear");
    auto* hint = tab->findChild<QLabel*>("redis-console-empty-hint");
    ASSERT_TRUE(run && stop && run_all && raw && clear && hint);
    const auto english = std::vector<QString>{
        run->text(),     stop->text(),       run_all->text(), raw->text(),      run->toolTip(),
        stop->toolTip(), run_all->toolTip(), raw->toolTip(),  clear->toolTip(), hint->text()};
    EXPECT_EQ(run->text(), "Run");
    EXPECT_EQ(run_all->text(), "Run All");
    const auto translated = [](const char* key) {
        return QString::fromStdString(lib::i18n::translate(key));
    };
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    for (const auto& [button, key] :
         {std::pair{run, "redis.console_tab.run"}, std::pair{stop, "common.stop"},
          std::pair{run_all, "redis.console_tab.run_all"},
          std::pair{raw, "redis.console_tab.raw"}}) {
        EXPECT_EQ(button->text(), translated(key)) << key;
    }
    EXPECT_EQ(raw->toolTip(), translated("redis.console_tab.raw_tip"));
    EXPECT_EQ(clear->toolTip(), translated("redis.console_tab.clear_results_tip"));
    const auto now = std::vector<QString>{
        run->text(),     stop->text(),       run_all->text(), raw->text(),      run->toolTip(),
        stop->toolTip(), run_all->toolTip(), raw->toolTip(),  clear->toolTip(), hint->text()};
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_NE(now[i], english[i]) << i;

    // A reply shown before the change follows it too.
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    type("PING");
    tab->run(false);
    ASSERT_TRUE(finished());
    kit::Button* copy = nullptr;
    ASSERT_TRUE(
        wait_for([&] { return (copy = tab->findChild<kit::Button*>("redis-console-copy")); }));
    const auto copy_english = copy->toolTip();
    EXPECT_EQ(copy_english, translated("redis.console_tab.copy_reply"));
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    EXPECT_EQ(copy->toolTip(), translated("redis.console_tab.copy_reply"));
    EXPECT_NE(copy->toolTip(), copy_english);
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(run->text(), "Run");
}

// Run, Stop, Run All and the empty hint name the keys as bound, also after a rebind while they
// are shown.
TEST_P(ConsoleOnServer, ItsKeyHintsNameTheCurrentBindings) {
    open();
    const auto tip = [this](const char* id) {
        return [this, id] {
            auto* button = tab->findChild<kit::Button*>(id);
            return button ? button->toolTip() : QString("none");
        };
    };
    auto* hint = tab->findChild<QLabel*>("redis-console-empty-hint");
    ASSERT_NE(hint, nullptr);
    velmo::test::expect_texts_follow_keymap({
        {"query.execute", "alt-f2", tip("redis-console-run")},
        {"query.cancel", "alt-f3", tip("redis-console-stop")},
        {"query.execute_all", "alt-f4", tip("redis-console-run-all")},
        {"query.execute", "alt-f2", [hint] { return hint->text(); }},
    });
}

TEST_P(ConsoleOnServer, ParseErrorsStopBeforeAnythingRuns) {
    open();
    type("GET a\nGET \"b\nGET c");
    tab->run(true);
    ASSERT_TRUE(tab->parse_error());
    EXPECT_EQ(*tab->parse_error(), "Line 2: Unclosed double quote");
    EXPECT_FALSE(tab->running());
    EXPECT_TRUE(tab->entries().empty());
    EXPECT_EQ(tab->editor()->textCursor().selectedText(), "GET \"b");
    // A comment line runs nothing and leaves the error shown; typing removes it.
    type("# note\n", 1);
    tab->run(false);
    EXPECT_FALSE(tab->running());
    QTest::keyClick(tab->editor(), Qt::Key_X);
    EXPECT_FALSE(tab->parse_error());
}

TEST_P(ConsoleOnServer, ReadOnlyRefusesTheFirstWriteAndStops) {
    open(true);
    const auto key = prefix + "ro";
    type("GET " + key + "\nSET " + key + " 1\nGET " + key);
    tab->run(true);
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 2u);
    EXPECT_EQ(tab->entries()[0].text, "(nil)");
    EXPECT_EQ(tab->entries()[1].kind, EntryKind::Error);
    EXPECT_EQ(tab->entries()[1].text, "Read-only connection cannot execute SET " + key + " 1");
    EXPECT_FALSE(tab->entries()[1].echo);
    EXPECT_FALSE(exists(driver, 0, key));
    // Administrative commands are no reads either.
    type("CLIENT PAUSE 1");
    tab->run(false);
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->entries().back().text, "Read-only connection cannot execute CLIENT PAUSE 1");
}

TEST_P(ConsoleOnServer, DangerAndWritesAreConfirmedInTurn) {
    open(false, true);
    const auto key = prefix + "w";
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "SET " + key + std::to_string(i) + " v\n";
    type(lines + "KEYS " + key + "*");
    tab->run(true);
    auto* danger = dialog();
    ASSERT_TRUE(danger);
    EXPECT_EQ(danger->title(), "Execute dangerous command?");
    EXPECT_TRUE(
        danger->description().startsWith(QString::fromStdString("KEYS " + key + "*\nKEYS blocks")));
    danger->confirm();
    QApplication::processEvents();
    kit::Dialog* writes = nullptr;
    ASSERT_TRUE(
        wait_for([&] { return (writes = top_dialog<kit::Dialog>(&window)) && writes != danger; }));
    EXPECT_EQ(writes->title(), "Execute 12 write commands on connection \"Cache\"?");
    EXPECT_TRUE(writes->description().endsWith("\n… 12 items total"));
    EXPECT_EQ(writes->description().count('\n'), 10)
        << "ten lines, then the summary on its own line";
    // Cancel: nothing ran.
    writes->cancel();
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 1u);
    EXPECT_EQ(tab->entries()[0].text, "Canceled, not executed");
    EXPECT_EQ(tab->entries()[0].kind, EntryKind::Notice);
    EXPECT_FALSE(exists(driver, 0, key + "0"));

    // An administrative command without the server's write flag is no write: it runs unasked.
    type("CLIENT PAUSE 1 WRITE");
    tab->run(false);
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->entries().back().text, "OK");
    EXPECT_EQ(tab->entries().size(), 2u);

    type("SET " + key + "0 v");
    tab->run(false);
    auto* one = dialog();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title(), "Execute 1 write commands on connection \"Cache\"?");
    one->confirm();
    // A second press of Run in the same dialog runs nothing more.
    one->confirm();
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->entries().back().text, "OK");
    EXPECT_EQ(tab->entries().size(), 3u);
}

TEST_P(ConsoleOnServer, PasswordsStayOutOfBothHistoriesAndEchoes) {
    open();
    const auto user = prefix + "u";
    type("ACL SETUSER " + user + " on >s3cret ~* +@all\nAUTH " + user +
         " s3cret\nPING\nACL DELUSER " + user);
    tab->run(true);
    auto* danger = dialog();
    ASSERT_TRUE(danger);
    EXPECT_EQ(danger->description().indexOf("s3cret"), -1) << danger->description().toStdString();
    danger->confirm();
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 4u);
    for (const auto& entry : tab->entries()) {
        EXPECT_EQ(entry.echo->find("s3cret"), std::string::npos) << *entry.echo;
    }
    EXPECT_EQ(tab->entries()[0].echo, "db0> ACL SETUSER " + user + " on >****** ~* +@all");
    EXPECT_EQ(tab->entries()[1].echo, "db0> AUTH " + user + " ******");
    EXPECT_EQ(tab->entries()[1].text, "OK");
    EXPECT_EQ(tab->history(), (std::vector<std::string>{"PING", "ACL DELUSER " + user}));
    type("");
    for (int i = 0; i < 3; ++i) {
        tab->step_history(true);
        EXPECT_EQ(tab->editor()->toPlainText().indexOf("s3cret"), -1);
    }
    (void)driver->acl_delete_user(user);
}

TEST_P(ConsoleOnServer, StopAndTheTimeOutEndABlockedCommand) {
    open();
    const auto key = prefix + "blocked";
    type("BLPOP " + key + " 0\nPING");
    tab->run(true);
    ASSERT_TRUE(wait_for([&] {
        return tab->running() && tab->findChild<kit::Button*>("redis-console-stop")->isVisible();
    }));
    // Let the BLPOP reach the server, then Stop from its key.
    ASSERT_TRUE(wait_for([&] {
        auto clients = driver->client_list();
        return clients && std::any_of(clients->begin(), clients->end(),
                                      [](const auto& c) { return c.cmd == "blpop"; });
    }));
    actions::dispatch("sql_editor::CancelQuery", tab->editor());
    EXPECT_TRUE(tab->stop_requested());
    EXPECT_FALSE(tab->findChild<kit::Button*>("redis-console-stop")->isEnabled());
    ASSERT_TRUE(finished());
    ASSERT_EQ(tab->entries().size(), 2u);
    EXPECT_EQ(tab->entries()[0].text, "Stopped");
    EXPECT_EQ(tab->entries()[0].kind, EntryKind::Notice);
    // The PING of the same batch never ran, and says so.
    EXPECT_EQ(tab->entries()[1].echo, "db0> PING");
    EXPECT_EQ(tab->entries()[1].text, "Stopped before it was sent: it did not run");
    EXPECT_EQ(tab->entries()[1].kind, EntryKind::Notice);
    EXPECT_TRUE(tab->history().empty()) << "an interrupted command is not recorded";
    // The session goes on after the stop.
    type("PING");
    tab->run(false);
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->entries().back().text, "PONG");
}

// Stop reaches the BLPOP it was pressed for, sent or not: pressed in the turn that hands it on,
// or while its connection is still being made, it ends as stopped. The test then pushes to the
// list: a BLPOP left on the server would take the value and show it.
TEST_P(ConsoleOnServer, StopEndsTheBlpopItWasPressedForSentOrNot) {
    VELMO_REQUIRE_SERVER(
        s, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
    struct Case {
        const char* name;
        bool before_ready;
    };
    const Case cases[] = {{"in the turn that hands it on", false},
                          {"before its connection is ready", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(static_cast<std::uint16_t>(s.port));
        // An id per case, each on its own relay.
        const auto console =
            relayed_console(s, relay, std::string("kv-relayed-") + (c.before_ready ? "b" : "a"));
        ASSERT_TRUE(console);
        const auto list = prefix + "list";
        // The first batch learns the commands; its QUIT makes the next command connect again.
        console->set_editor_text(
            QString::fromStdString("RPUSH " + list + " seed\nBLPOP " + list + " 0\nPING\nQUIT"));
        console->run(true);
        ASSERT_TRUE(wait_for([&] { return !console->running(); }, 20000));
        ASSERT_EQ(console->entries().size(), 4u);
        ASSERT_EQ(console->entries()[3].text, "OK");
        if (c.before_ready) {
            relay.hold_new();
            console->set_editor_text(QString::fromStdString("BLPOP " + list + " 0"));
            console->run(false);
            ASSERT_TRUE(wait_for([&] { return relay.held(); }));
        } else {
            console->set_editor_text(QString::fromStdString("PING\nBLPOP " + list + " 0"));
            console->run(true);
            // The PING's answer is shown in the same turn that hands the BLPOP on.
            ASSERT_TRUE(wait_for([&] { return console->entries().size() > 4; }));
        }
        auto* stop = console->findChild<kit::Button*>("redis-console-stop");
        ASSERT_TRUE(stop && stop->isVisible() && stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
        EXPECT_TRUE(console->stop_requested());
        // The cancel has done its part before the connection goes on and the value comes.
        kit::cancel_pool().waitForDone();
        relay.release();
        const auto pushed = driver->run_pipeline(0, {{"RPUSH", list, "pushed"}});
        ASSERT_TRUE(pushed) << pushed.error().display();
        ASSERT_TRUE(wait_for([&] { return !console->running(); }, 20000));
        EXPECT_EQ(console->entries().back().text, "Stopped");
        EXPECT_EQ(console->entries().back().kind, EntryKind::Notice);
        const auto left = driver->run_pipeline(0, {{"LRANGE", list, "0", "-1"}});
        ASSERT_TRUE(left) << left.error().display();
        EXPECT_EQ(db::redis::format_reply(left->front(), false, false), "1) \"pushed\"");
        ASSERT_TRUE(driver->run_pipeline(0, {{"DEL", list}}));
    }
}

// A server that never answers the console's read of its command table: Stop ends the run there,
// every line is told it was not sent, and the console runs the next line once the server answers.
TEST_P(ConsoleOnServer, StopEndsTheCommandTableReadOfASilentServer) {
    VELMO_REQUIRE_SERVER(
        s, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
    test::MutingRelay relay(static_cast<std::uint16_t>(s.port));
    const auto console = relayed_console(s, relay, "kv-silent-table");
    ASSERT_TRUE(console);
    relay.mute_when_client_sends("COMMAND");
    const auto key = prefix + "unsent";
    console->set_editor_text(
        QString::fromStdString("SET " + key + " 1\nINCR " + key + "\nINCR " + key));
    console->run(true);
    ASSERT_TRUE(relay.wait_dropped());
    auto* stop = console->findChild<kit::Button*>("redis-console-stop");
    ASSERT_TRUE(stop && stop->isVisible() && stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !console->running(); }, 20000));
    ASSERT_EQ(console->entries().size(), 1u);
    EXPECT_EQ(console->entries()[0].echo, "db0> SET " + key + " 1");
    EXPECT_EQ(console->entries()[0].text, "Stopped before it was sent: it and 2 more did not run");
    EXPECT_EQ(console->entries()[0].kind, EntryKind::Notice);
    const auto value = driver->run_pipeline(0, {{"EXISTS", key}});
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(db::redis::format_reply(value->front(), false, false), "(integer) 0");
    relay.mute_when_client_sends("");
    console->set_editor_text(QStringLiteral("PING"));
    console->run(false);
    ASSERT_TRUE(wait_for([&] { return !console->running(); }, 20000));
    EXPECT_EQ(console->entries().back().text, "PONG");
}

TEST_P(ConsoleOnServer, ResultsKeepTheNewest200AndIdsGoOn) {
    open();
    for (int i = 0; i < 201; ++i)
        tab->push_entry(ConsoleEntry::message(std::nullopt, std::to_string(i), EntryKind::Reply));
    ASSERT_EQ(tab->entries().size(), 200u);
    EXPECT_EQ(tab->entries().front().text, "1");
    tab->clear_entries();
    EXPECT_TRUE(tab->findChild<QLabel*>("redis-console-empty-hint")->isVisibleTo(tab));
    tab->push_entry(ConsoleEntry::message(std::nullopt, "x", EntryKind::Notice));
    EXPECT_EQ(tab->entries().front().id, 201u);
}

TEST_P(ConsoleOnServer, HistoryStepsReplaceTheCaretLineOnly) {
    open();
    type("PING\nECHO a\nECHO b");
    tab->run(true);
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->history(), (std::vector<std::string>{"PING", "ECHO a", "ECHO b"}));
    type("x\ny\nz", 3);
    actions::dispatch("redis_console::PrevCommand", tab->editor());
    EXPECT_EQ(tab->editor()->toPlainText(), "x\nECHO b\nz");
    EXPECT_EQ(tab->editor()->textCursor().position(), 8);
    tab->step_history(true);
    tab->step_history(true);
    tab->step_history(true);
    EXPECT_EQ(tab->editor()->toPlainText(), "x\nPING\nz");
    tab->step_history(false);
    tab->step_history(false);
    tab->step_history(false);
    EXPECT_EQ(tab->editor()->toPlainText(), "x\n\nz") << "past the newest the line empties";
    tab->step_history(false);
    EXPECT_EQ(tab->editor()->toPlainText(), "x\n\nz");
}

// A busy script runs on a server of its own: while it runs, every client of that server waits.
class ConsoleOnScriptServer : public ConsoleOnServer {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(
            s, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        auto port = test_servers::variant_port(GetParam() == Product::Valkey
                                                   ? "VELMO_TEST_VALKEY_SCRIPT_PORT"
                                                   : "VELMO_TEST_REDIS_SCRIPT_PORT");
        ASSERT_TRUE(port) << port.error();
        auto server = s;
        server.port = *port;
        // One busy script at a time per server, across test processes.
        lock_.emplace("redis-script-" + std::to_string(server.port));
        record_ = standalone_record(
            server, "kv-script",
            GetParam() == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
        save({record_});
        driver = driver_of(record_);
        ASSERT_TRUE(driver);
        prefix = unique_prefix();
        window.resize(1000, 700);
        window.show();
    }
    // A failed case must not leave its server busy for the next test.
    void TearDown() override {
        if (driver) {
            if (auto cleaner = driver->open_session({}))
                (void)(*cleaner)->run({"SCRIPT", "KILL"}, 10);
        }
        ConsoleOnServer::TearDown();
    }
    std::optional<test::ServerLock> lock_;
};

// Stop on an endless script: the script is killed, the rest of the batch does not run, another
// client is answered again and the console goes on.
TEST_P(ConsoleOnScriptServer, StopEndsABusyScript) {
    open();
    // Signed in before the script starts. Past its busy threshold the server answers every other
    // client BUSY: then the script is surely running.
    auto other = driver->open_session({});
    ASSERT_TRUE(other) << other.error().display();
    type("EVAL \"while true do end\" 0\nPING");
    tab->run(true);
    std::future<db::redis::KvResult<db::redis::ConsoleOutput>> probe;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!probe.valid())
                probe = std::async(std::launch::async, [&] { return (*other)->run({"PING"}, 10); });
            if (probe.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                return false;
            const auto got = probe.get();
            probe = {};
            const auto* error =
                got ? std::get_if<db::redis::RedisReply::Error>(&got->reply.value) : nullptr;
            return error && error->text.starts_with("BUSY");
        },
        20000));
    tab->stop(StopReason::User);
    ASSERT_TRUE(finished());
    ASSERT_FALSE(tab->entries().empty());
    for (const auto& e : tab->entries()) EXPECT_NE(e.text, "PONG") << "the batch went on";
    // The script ends as stopped, or with the server's word that it was killed; the PING after
    // it was never sent.
    ASSERT_EQ(tab->entries().size(), 2u);
    const auto& script = tab->entries()[0].text;
    EXPECT_TRUE(script == "Stopped" || script.find("killed") != std::string::npos) << script;
    EXPECT_EQ(tab->entries()[1].text, "Stopped before it was sent: it did not run");
    const auto after = (*other)->run({"PING"}, 10);
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(db::redis::format_reply(after->reply, false, false), "PONG");
    type("PING");
    tab->run(false);
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab->entries().back().text, "PONG");
}

INSTANTIATE_TEST_SUITE_P(Products, ConsoleOnScriptServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

// A cluster console cannot stop a command: Stop shows the refusal, and the batch ends after
// the running command. Stop is pressed once the BLPOP is handed to the session, whether or not
// it reached its node yet, and the BLPOP ends when the test pushes to its key after the refusal:
// so neither the server's timing nor another client's BLPOP decides what is seen.
TEST_F(RedisUi, AClusterConsoleShowsItsRefusedStopAndEndsAfterTheCommand) {
    VELMO_REQUIRE_SERVER(c, test_servers::redis_cluster());
    auto r = record("cluster", storage::DbKind::Redis);
    r.host = c.host;
    r.port = static_cast<std::uint16_t>(c.ports.front());
    r.redis.mode = storage::RedisMode::Cluster;
    save({r});
    auto driver = driver_of(r);
    ASSERT_TRUE(driver);
    auto pusher = driver->open_session({});
    ASSERT_TRUE(pusher) << pusher.error().display();
    QWidget window;
    window.show();
    tabs::TabArgs args;
    args.driver = driver;
    args.cluster = true;
    args.window = &window;
    auto* tab = new ConsoleTab("Console 1", args, &window);
    tab->show();
    EXPECT_EQ(tab->prompt_label(), "cluster");
    const auto key = unique_prefix() + "k";
    const auto cleanup = qScopeGuard([&] { (void)(*pusher)->run({"DEL", key}, 10); });
    tab->set_editor_text(QString::fromStdString("PING\nBLPOP " + key + " 60\nPING"));
    tab->run(true);
    // The PING's answer is shown in the same turn that hands the BLPOP on.
    ASSERT_TRUE(wait_for([&] { return !tab->entries().empty(); }));
    ASSERT_EQ(tab->entries()[0].text, "PONG");
    auto* stop = tab->findChild<kit::Button*>("redis-console-stop");
    ASSERT_TRUE(stop && stop->isVisible() && stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return tab->entries().size() >= 2; }));
    EXPECT_EQ(tab->entries()[1].kind, EntryKind::Error);
    EXPECT_EQ(
        tab->entries()[1].text,
        "Could not stop the command: Cancelling a command is not supported in the cluster console");
    EXPECT_TRUE(tab->running());
    // The BLPOP runs to its own end; the stop then takes effect before the next command.
    const auto pushed = (*pusher)->run({"RPUSH", key, "v"}, 10);
    ASSERT_TRUE(pushed) << pushed.error().display();
    ASSERT_TRUE(wait_for([&] { return !tab->running(); }, 20000));
    ASSERT_EQ(tab->entries().size(), 4u);
    EXPECT_EQ(tab->entries()[2].echo, "cluster> BLPOP " + key + " 60");
    // The list's name and the pushed value: the BLPOP was answered by the push, not its time-out.
    EXPECT_NE(tab->entries()[2].text.find(key), std::string::npos) << tab->entries()[2].text;
    EXPECT_TRUE(tab->entries()[2].text.ends_with("\"v\"")) << tab->entries()[2].text;
    EXPECT_EQ(tab->entries()[3].text, "Stopped before it was sent: it did not run");
    EXPECT_EQ(tab->entries()[3].echo, "cluster> PING");
    tab->set_editor_text("PING");
    tab->run(false);
    ASSERT_TRUE(wait_for([&] { return !tab->running(); }, 20000));
    EXPECT_EQ(tab->entries().back().text, "PONG");
    delete tab;
}

INSTANTIATE_TEST_SUITE_P(Products, ConsoleOnServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::ui::redis::testing
