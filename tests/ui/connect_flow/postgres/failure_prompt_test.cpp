// The failure hand-off of the real connect flow in an installed application state: what a refused
// typed password shows against the PostgreSQL test server, and the prompt's address line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <fstream>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "session_state/session_store.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;
using storage::SecretKind;

class FailurePrompt : public AppStateTest {
  protected:
    void SetUp() override {
        AppStateTest::SetUp();
        openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        connect_flow_ = [](ConnectRequest request) {
            ui::connect_flow::connect_in_background(std::move(request));
        };
        origin_.resize(900, 600);
        origin_.show();
    }
    static ui::kit::Dialog* open_prompt() {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == "secret-prompt-dialog" && widget->isVisible())
                return static_cast<ui::kit::Dialog*>(widget);
        }
        return nullptr;
    }
    // Types the secret into the open prompt and confirms it.
    static void answer_prompt(const std::string& secret) {
        ASSERT_NE(open_prompt(), nullptr);
        auto* input = open_prompt()->findChild<QLineEdit*>("secret-input");
        ASSERT_NE(input, nullptr);
        input->setText(QString::fromStdString(secret));
        open_prompt()->confirm();
    }
    QStringList toasts() {
        QStringList out;
        if (auto* overlay = ui::kit::ToastOverlay::find(&origin_))
            for (const auto* toast : overlay->toasts()) out << toast->text();
        return out;
    }
    // "pg" on the server, asking for its password each time.
    storage::StoredConnectionConfig asking_record(const test_servers::PostgresServer& pg) {
        auto asks = record("pg", "Warehouse", storage::DbKind::Postgres);
        asks.path.reset();
        test_servers::point_at(asks, pg);
        asks.ask_password = true;
        return asks;
    }
    // "other" on an empty SQLite file (an empty file is an empty database).
    storage::StoredConnectionConfig file_record() {
        auto other = record("other", "Notes");
        other.path = root_ / "notes.db";
        std::ofstream(*other.path).flush();
        return other;
    }
    // The last session: "pg" then "other", both in one window.
    void save_one_window_session() {
        session_state::WorkspaceSession first;
        first.connection_id = "pg";
        first.window = 0;
        first.window_active = true;
        session_state::WorkspaceSession second;
        second.connection_id = "other";
        second.window = 0;
        const auto store = session_state::session_file_path(data_folder() / "connections.json");
        ASSERT_TRUE(store);
        ASSERT_TRUE(session_state::save(*store, {{first, second}}, 1));
    }
    QWidget origin_;
};

TEST_F(FailurePrompt, ARefusedTypedPasswordIsToldAndTheNextAttemptAsksForItAgain) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("pg", "Warehouse", storage::DbKind::Postgres);
    r.path.reset();
    test_servers::point_at(r, pg);
    r.ask_password = true;
    auto& state = install({r});
    state.connection_manager()->set_session_secret(r.id, SecretKind::DatabasePassword,
                                                   pg.password + "-wrong");

    connect_by_id(r.id, {}, &origin_);
    ASSERT_TRUE(test::process_events_until([&] { return !toasts().isEmpty(); }, 15000));
    settle();
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts()[0].startsWith("Failed to connect to \"Warehouse\": "))
        << toasts()[0].toStdString();
    EXPECT_EQ(open_prompt(), nullptr) << "the failed attempt only says why it failed";
    EXPECT_FALSE(is_connecting(r.id));

    connect_by_id(r.id, {}, &origin_);
    ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 15000));
    EXPECT_EQ(toasts().size(), 1) << "asking is not a failure";
    answer_prompt(pg.password);
    ASSERT_TRUE(
        test::process_events_until([&] { return !window_of_connection(r.id).isNull(); }, 15000));
}

// A password kept in the keyring whose entry is gone is asked for, the prompt saying why, and the
// typed one opens the connection without being stored.
TEST_F(FailurePrompt, APasswordGoneFromTheKeyringIsAskedForSayingWhy) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("pg", "Warehouse", storage::DbKind::Postgres);
    r.path.reset();
    test_servers::point_at(r, pg);
    auto store = std::make_shared<platform::InMemoryCredentialStore>();
    credentials_ = store;
    install({r});

    connect_by_id(r.id, {}, &origin_);
    ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 15000));
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join("; ").toStdString();
    auto* note = open_prompt()->findChild<QLabel*>("secret-note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "No saved database password was found in the system keyring");
    answer_prompt(pg.password);
    ASSERT_TRUE(
        test::process_events_until([&] { return !window_of_connection(r.id).isNull(); }, 15000));
    EXPECT_EQ(store->size(), 0u);
}

// The prompt names a file database by its whole path, as the connections window's list does.
TEST_F(FailurePrompt, ThePromptOfAFileDatabaseShowsItsPath) {
    auto lite = record("lite", "Notes", storage::DbKind::Sqlite);
    lite.path = root_ / "books" / "notes.db";
    auto duck = record("duck", "Sales", storage::DbKind::DuckDb);
    duck.path = root_ / "books" / "sales.duckdb";
    install({lite, duck});
    for (const auto& r : {lite, duck}) {
        SCOPED_TRACE(r.id);
        ui::connect_flow::handle_connect_failure(
            storage::StorageError::need_secret(r.id, SecretKind::DatabasePassword), r.id, r.name,
            {}, &origin_);
        auto* prompt = open_prompt();
        ASSERT_NE(prompt, nullptr);
        auto* subtitle = prompt->findChild<QLabel*>("secret-subtitle");
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->text().toStdString(), r.path->string());
        prompt->reject();
        ASSERT_TRUE(test::process_events_until([] { return open_prompt() == nullptr; }));
    }
}

// Two workspaces saved in one window, the first asking for its password: the second opens while
// the prompt waits, or asks too; answered, they come back in one window in their saved order,
// whichever opens first, and a prompt still waiting comes to the front over the window.
TEST_F(FailurePrompt, RestoredWorkspacesAnsweredLateComeBackInTheWindowTheyWereSavedIn) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    for (const bool second_asks : {false, true}) {
        SCOPED_TRACE(second_asks ? "both ask" : "the first asks");
        const auto asks = asking_record(pg);
        auto other = asks;
        if (second_asks) {
            other.id = "other";
            other.name = "Reports";
        } else {
            other = file_record();
        }
        save_one_window_session();

        install({asks, other});
        restore_last_session();
        ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 15000));
        if (second_asks) {
            // The last prompt shown is answered first.
            ASSERT_TRUE(test::process_events_until(
                [] {
                    int shown = 0;
                    for (QWidget* widget : QApplication::allWidgets())
                        shown +=
                            widget->objectName() == "secret-prompt-dialog" && widget->isVisible();
                    return shown == 2;
                },
                15000));
            while (open_prompt()) {
                answer_prompt(pg.password);
                settle();
                if (!open_prompt()) break;
                ASSERT_TRUE(test::process_events_until(
                    [] {
                        return !window_of_connection("pg").isNull() ||
                               !window_of_connection("other").isNull();
                    },
                    15000));
                EXPECT_TRUE(test::process_events_until(
                    [] { return QApplication::activeWindow() == open_prompt(); }, 15000))
                    << "the prompt left is under the window just opened";
            }
        } else {
            ASSERT_TRUE(test::process_events_until(
                [] { return !window_of_connection("other").isNull(); }, 15000));
            answer_prompt(pg.password);
        }
        ASSERT_TRUE(test::process_events_until(
            [] {
                return !window_of_connection("pg").isNull() &&
                       !window_of_connection("other").isNull();
            },
            15000));
        EXPECT_EQ(window_of_connection("pg"), window_of_connection("other"));
        std::vector<std::string> order;
        if (auto* host = host_of_window(window_of_connection("pg")))
            for (const auto& hosted : host->hosted()) order.push_back(hosted.connection_id);
        EXPECT_EQ(order, (std::vector<std::string>{"pg", "other"}));
        AppState::uninstall_for_tests();
    }
}

// A prompt the user left waiting outside a restore stays behind a connection they open next: the
// window they asked for keeps the keyboard.
TEST_F(FailurePrompt, APromptLeftWaitingDoesNotTakeTheWindowTheUserOpenedNext) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    install({asking_record(pg), file_record()});
    connect_by_id("pg", {}, &origin_);
    ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 15000));
    connect_by_id("other", {}, &origin_);
    ASSERT_TRUE(test::process_events_until(
        [] {
            const WindowRef opened = window_of_connection("other");
            return opened && QApplication::activeWindow() == opened.data();
        },
        15000));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), window_of_connection("other").data());
    ASSERT_NE(open_prompt(), nullptr) << "the prompt still waits";
}

// A restored workspace whose prompt was cancelled, or answered wrongly, is no longer the
// restore's: opened later by the user, it opens as any other connection does, not beside the
// restored ones.
TEST_F(FailurePrompt, AWorkspaceWhoseRestoreWasGivenUpOpensLaterAsAnyOther) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "answered wrongly");
        save_one_window_session();
        install({asking_record(pg), file_record()});
        restore_last_session();
        ASSERT_TRUE(test::process_events_until(
            [] { return open_prompt() != nullptr && !window_of_connection("other").isNull(); },
            15000));
        if (cancelled) {
            open_prompt()->reject();
        } else {
            answer_prompt(pg.password + "-wrong");
            ASSERT_TRUE(test::process_events_until([] { return !is_connecting("pg"); }, 15000));
        }
        settle();
        ASSERT_EQ(open_prompt(), nullptr);
        ASSERT_TRUE(window_of_connection("pg").isNull());

        connect_by_id("pg", {}, &origin_);
        ASSERT_TRUE(test::process_events_until([] { return open_prompt() != nullptr; }, 15000));
        answer_prompt(pg.password);
        ASSERT_TRUE(
            test::process_events_until([] { return !window_of_connection("pg").isNull(); }, 15000));
        EXPECT_NE(window_of_connection("pg"), window_of_connection("other"));
        AppState::uninstall_for_tests();
    }
}

}  // namespace
}  // namespace velmo::testing
