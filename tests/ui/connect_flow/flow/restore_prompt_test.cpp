// The restore of a workspace whose connection asks for its password each time, through the real
// connect flow and secret prompt: cancelling the prompt and quitting keeps the workspace, its tabs
// and their SQL for the next start.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <fstream>

#include "engine_wiring/engine_openers.h"
#include "session_state/session_store.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/kit/dialog.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

class RestorePrompt : public AppStateTest {};

// Counts the raises of a window while it lives.
class RaiseCounter : public QObject {
  public:
    RaiseCounter(QWidget* window, int& raised) : raised_(raised) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) ++raised_;
        return false;
    }

  private:
    int& raised_;
};

ui::kit::Dialog* open_prompt() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == "secret-prompt-dialog" && widget->isVisible())
            return static_cast<ui::kit::Dialog*>(widget);
    }
    return nullptr;
}

// As a window manager does once it has drawn a new window: hands it the keyboard. True once the
// window took it, whatever took it back afterwards.
bool window_manager_hands_keys_to(QWidget* window) {
    bool took_keys = false;
    const auto watch = QObject::connect(
        qGuiApp, &QGuiApplication::focusWindowChanged,
        [&](const QWindow* focus) { took_keys |= focus == window->windowHandle(); });
    window->activateWindow();
    const bool took = test::process_events_until([&] { return took_keys; });
    QObject::disconnect(watch);
    return took;
}

TEST_F(RestorePrompt, ACancelledPromptKeepsTheWorkspaceForTheNextStart) {
    auto pg = record("pg", "Warehouse", storage::DbKind::Postgres);
    pg.path.reset();
    pg.host = "127.0.0.1";
    pg.port = 1;  // never reached: the password is asked for first
    pg.user = "app";
    pg.ask_password = true;
    // The next connection of the window opens fine meanwhile, from the same connections window.
    auto lite = record("lite", "Notes");
    lite.path = root_ / "notes.db";
    std::ofstream(*lite.path).flush();  // an empty file is an empty database

    session_state::WorkspaceSession saved;
    saved.connection_id = "pg";
    saved.window = 0;
    saved.window_active = true;
    session_state::tab::Query query;
    query.title = "Monthly";
    query.sql = "select sum(total) from orders";
    saved.tabs.emplace_back(query);
    saved.active = 0;
    session_state::WorkspaceSession saved_lite;
    saved_lite.connection_id = "lite";
    saved_lite.window = 0;
    const auto store = session_state::session_file_path(data_folder() / "connections.json");
    ASSERT_TRUE(store);
    ASSERT_TRUE(session_state::save(*store, {{saved, saved_lite}}, 1));

    openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    connect_flow_ = [](ConnectRequest request) {
        ui::connect_flow::connect_in_background(std::move(request));
    };
    auto& state = install({pg, lite});
    restore_last_session();
    ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 10000));
    ASSERT_TRUE(
        test::process_events_until([] { return !window_of_connection("lite").isNull(); }, 10000));
    settle();
    ASSERT_NE(open_prompt(), nullptr) << "the connections window stays while it asks";
    EXPECT_TRUE(state.welcome_window());
    // The window restored meanwhile does not take the keyboard from the waiting prompt: what the
    // user types goes to the password field, not to the workspace.
    QWidget* restored = window_of_connection("lite");
    ASSERT_TRUE(restored && restored->windowHandle());
    ASSERT_TRUE(test::process_events_until([&] { return restored->windowHandle()->isExposed(); }));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), open_prompt());
    auto* field = open_prompt()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // A window manager may hand the new window the keyboard only after drawing it.
    ASSERT_TRUE(window_manager_hands_keys_to(restored));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), open_prompt());
    EXPECT_EQ(QApplication::focusWidget(), field);

    auto* cancel = open_prompt()->findChild<QPushButton*>("secret-cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_EQ(open_prompt(), nullptr);
    EXPECT_FALSE(window_of_connection("pg"));

    state.on_app_quit();
    const auto records = session_state::load_session(*store);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].connection_id, "pg");
    EXPECT_EQ(records[0].tabs, saved.tabs);
    EXPECT_EQ(records[0].active, saved.active);
    EXPECT_EQ(records[1].connection_id, "lite");
}

// Two restored connections that ask for their passwords, and a third that opens meanwhile: their
// prompts share the connections window, so only one takes input at a time. That one has the
// keyboard, and the keys typed land in its field.
TEST_F(RestorePrompt, OfTwoWaitingPromptsTheOneOnTopTakesTheKeys) {
    std::vector<storage::StoredConnectionConfig> records;
    std::vector<session_state::WorkspaceSession> sessions;
    for (const char* id : {"pg-a", "pg-b"}) {
        auto pg = record(id, id, storage::DbKind::Postgres);
        pg.path.reset();
        pg.host = "127.0.0.1";
        pg.port = 1;  // never reached: the password is asked for first
        pg.user = "app";
        pg.ask_password = true;
        records.push_back(pg);
        session_state::WorkspaceSession saved;
        saved.connection_id = id;
        saved.window = static_cast<int>(sessions.size());
        sessions.push_back(saved);
    }
    // A window that opens meanwhile brings the waiting prompts back over it.
    auto lite = record("lite", "Notes");
    lite.path = root_ / "notes.db";
    std::ofstream(*lite.path).flush();
    records.push_back(lite);
    session_state::WorkspaceSession saved_lite;
    saved_lite.connection_id = "lite";
    saved_lite.window = 2;
    sessions.push_back(saved_lite);
    const auto store = session_state::session_file_path(data_folder() / "connections.json");
    ASSERT_TRUE(store);
    ASSERT_TRUE(session_state::save(*store, {sessions}, 1));
    openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    connect_flow_ = [](ConnectRequest request) {
        ui::connect_flow::connect_in_background(std::move(request));
    };
    install(records);
    restore_last_session();
    const auto prompts = [] {
        std::vector<QWidget*> shown;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == "secret-prompt-dialog" && widget->isVisible())
                shown.push_back(widget);
        }
        return shown;
    };
    ASSERT_TRUE(test::process_events_until([&] { return prompts().size() == 2; }, 10000));
    ASSERT_TRUE(
        test::process_events_until([] { return !window_of_connection("lite").isNull(); }, 10000));
    QWidget* restored = window_of_connection("lite");
    ASSERT_TRUE(test::process_events_until(
        [&] { return restored->windowHandle() && restored->windowHandle()->isExposed(); }));
    settle();
    QWidget* active = QApplication::activeWindow();
    ASSERT_TRUE(active && active->objectName() == "secret-prompt-dialog");
    auto* field = active->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Typed at the window with the keyboard, as the window system hands the keys over: a blocked
    // window drops them.
    ASSERT_EQ(QGuiApplication::focusWindow(), active->windowHandle());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_P);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_W);
    EXPECT_EQ(field->text(), "pw");

    // A window manager may take raising a window for a request for the keyboard: the prompt the
    // other one blocks is not raised when the prompts come back over the restored window.
    QWidget* blocked = prompts()[0] == active ? prompts()[1] : prompts()[0];
    int blocked_raised = 0;
    RaiseCounter counter(blocked, blocked_raised);
    ASSERT_TRUE(window_manager_hands_keys_to(restored));
    // The prompt takes the keyboard back through the window system, which a loaded machine
    // answers late.
    EXPECT_TRUE(test::process_events_until([&] { return QApplication::activeWindow() == active; }));
    EXPECT_EQ(blocked_raised, 0);

    // The restored window closed, the window manager hands the keyboard to the connections
    // window the prompts block: the prompt takes it back, and what is typed next lands in it.
    restored->close();
    // As the program's event loop does, unlike the test's: what was deleted later goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* connections = active->parentWidget()->window();
    ASSERT_TRUE(window_manager_hands_keys_to(connections));
    settle();
    // The window system hands keys to the window with the keyboard; a blocked one drops them.
    QWindow* keyboard = QGuiApplication::focusWindow();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard, active->windowHandle());
    QTest::keyClick(keyboard, Qt::Key_X);
    EXPECT_EQ(field->text(), "pwx");
}

}  // namespace
}  // namespace velmo::testing
