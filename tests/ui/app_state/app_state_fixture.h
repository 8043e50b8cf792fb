/*
 * Builds a complete application state for one test and lets the test play the user, the dialogs
 * and the connect flow. A test first sets the members it wants to vary, then calls install, which
 * copies them into the services and hands those to AppState::init, so later changes to these
 * members do not reach the state. From then on the state calls back into the fixture, which
 * records workspaces, connect requests, notices and questions for the test to inspect or answer.
 * Work that the state defers becomes visible after settle.
 */
#pragma once

// An installed application state over a private data folder, with the saving logic on a fake
// clock, plain host views, workspaces whose uncommitted work a test sets, a connect flow that
// waits for the test to end each attempt, and notices and questions recorded instead of shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/connection_file.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/fake_task_runner.h"
#include "ui/app_state/stand_in_views.h"
#include "ui/app_state/windows.h"

namespace velmo::testing {

// Takes the place of a real workspace and remembers what the state did to it. Its record names a
// database only after apply_restored_state has supplied one.
class TestWorkspace : public QWidget, public ui::app_state::WorkspaceView {
  public:
    TestWorkspace(std::string id, QWidget* parent) : QWidget(parent), id_(std::move(id)) {}
    std::optional<session_state::WorkspaceSession> session_record() const override {
        session_state::WorkspaceSession record;
        record.connection_id = id_;
        if (restored) record.database = restored->database;
        return record;
    }
    std::size_t pending_change_count() const override { return pending; }
    void apply_restored_state(const session_state::WorkspaceSession& record) override {
        restored = record;
    }
    void refresh_tree() override { ++refreshes; }

    std::string id_;
    std::size_t pending = 0;
    std::optional<session_state::WorkspaceSession> restored;
    int refreshes = 0;
};

// One recorded question. Calling confirmed is the user's agreement; leaving it uncalled or
// dropping it is a cancel, since the confirm service has no separate callback for that.
struct Question {
    QString title;
    QString message;
    QString confirm_label;
    std::function<void()> confirmed;
};

class AppStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folders_ = platform::KnownFolders{root_ / "home", root_ / "roaming", root_ / "local"};
        // The folder has to exist before install, which writes connections.json into it before
        // there is a state.
        std::filesystem::create_directories(data_folder());
    }
    // The services hold lambdas that capture this fixture, so the state has to go before the
    // members do. Tests that uninstall in a loop reach this with nothing installed.
    void TearDown() override { ui::app_state::AppState::uninstall_for_tests(); }

    std::filesystem::path data_folder() const { return folders_.roaming_app_data / "Velmo"; }

    static storage::StoredConnectionConfig record(std::string id, std::string name,
                                                  storage::DbKind kind = storage::DbKind::Sqlite) {
        storage::StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = std::move(name);
        r.kind = kind;
        // Built from r.id because id has already been moved from; the id "a" gives
        // "/nonexistent/a.db".
        r.path = "/nonexistent/" + r.id + ".db";
        return r;
    }

    // Installs the state over the stored connections and waits for the list to load.
    ui::app_state::AppState& install(std::vector<storage::StoredConnectionConfig> stored,
                                     bool with_data_folder = true, bool wait_for_list = true) {
        // With an empty list nothing is written, so a file left by an earlier install in the same
        // test stays as it was.
        if (!stored.empty()) {
            EXPECT_TRUE(storage::save_connections(data_folder() / "connections.json", stored));
        }
        ui::app_state::AppServices services;
        // A local copy lets the lambda below capture the folders by value instead of through the
        // fixture.
        auto folders = folders_;
        services.known_folders = [folders,
                                  with_data_folder]() -> std::optional<platform::KnownFolders> {
            if (!with_data_folder) return std::nullopt;
            return folders;
        };
        services.runner = runner_;
        services.manager.openers = openers_;
        services.manager.sign_in = sign_in_;
        services.manager.credentials = credentials_;
        services.views.make_workspace = [this](const ui::app_state::WorkspaceRequest& request) {
            // The request's window becomes the Qt parent and thereby the owner. The map keeps only
            // a QPointer, which turns null once the workspace is destroyed.
            auto* workspace = new TestWorkspace(request.connection_id, request.window);
            workspaces_[request.connection_id] = workspace;
            kinds_[request.connection_id] = request.kind;
            return workspace;
        };
        // A flow set by the test wins over the flag. With neither set, attempts queue in requests_
        // until end_attempt; with only the flag set, the service is left unassigned.
        if (connect_flow_) {
            services.views.connect_in_background = connect_flow_;
        } else if (!plain_connect_flow_) {
            services.views.connect_in_background = [this](ui::app_state::ConnectRequest request) {
                requests_.push_back(std::move(request));
            };
        }
        services.views.notify = [this](QWidget* window, ui::kit::ToastKind, const QString& text) {
            notices_.push_back({window, text});
        };
        services.views.confirm = [this](QWidget*, const QString& title, const QString& message,
                                        const QString& label, std::function<void()> confirmed) {
            questions_.push_back({title, message, label, std::move(confirmed)});
        };
        auto& state = ui::app_state::AppState::init(std::move(services));
        if (wait_for_list) {
            EXPECT_TRUE(
                test::process_events_until([&] { return !state.connection_list().loading(); }));
        }
        return state;
    }

    // The first two connections share one window, the third has its own; the two windows.
    std::pair<QPointer<QWidget>, QPointer<QWidget>> open_two_windows(const std::string& first_a,
                                                                     const std::string& first_b,
                                                                     const std::string& second) {
        using namespace ui::app_state;
        windows::open_workspace_window(first_a);
        // The first window has to be open before its connection can be looked up, and the lookup
        // supplies the destination for the second connection.
        QPointer<QWidget> first = window_of_connection(first_a);
        windows::open_connection_workspace(first_b, first);
        windows::open_workspace_window(second);
        QPointer<QWidget> other = window_of_connection(second);
        settle();
        EXPECT_NE(first, other);
        return {first, other};
    }

    // Ends the oldest waiting attempt as the connect flow does.
    void end_attempt(bool succeeded) {
        ASSERT_FALSE(requests_.empty());
        // The request leaves the vector before anything else runs, because a new attempt started
        // by the calls below would append to the same vector.
        auto request = std::move(requests_.front());
        requests_.erase(requests_.begin());
        const std::string id = request.record.id;
        // finish_connecting stands first so that a failed attempt is ended too. It returns false
        // for an attempt that is no longer current, and then no window opens even if succeeded is
        // true.
        if (ui::app_state::finish_connecting(id, request.attempt) && succeeded) {
            if (request.destination) {
                ui::app_state::windows::open_connection_workspace(id, request.destination);
            } else {
                ui::app_state::windows::open_workspace_window(id);
            }
        }
        // Reached after success, failure and a stale attempt alike, so a waiting restore is not
        // held up by how this one ended.
        ui::app_state::resume_restore_queue(id);
    }

    // Lets deferred steps (QTimer 0) and queued calls run.
    static void settle() {
        // Handling one event can post another, so a single pass could stop halfway through a chain
        // of deferred steps.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    storage::testing::TempFolder scratch_;
    // Refers into scratch_, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::filesystem::path& root_ = scratch_.path();
    platform::KnownFolders folders_;
    // Shared with the state, so a test can count and run the background jobs the state has queued.
    std::shared_ptr<FakeTaskRunner> runner_ = std::make_shared<FakeTaskRunner>();
    std::shared_ptr<storage::EntraTokenProvider> sign_in_;    // none: the manager's own
    std::shared_ptr<platform::CredentialStore> credentials_;  // none: the desktop's
    std::shared_ptr<const storage::EngineOpeners> openers_ =
        std::make_shared<const storage::EngineOpeners>();
    bool plain_connect_flow_ = false;  // true: the registry's own connect flow runs
    // When set, the connect flow of the attempts (the real one, in tests that link it).
    std::function<void(ui::app_state::ConnectRequest)> connect_flow_;
    std::map<std::string, QPointer<TestWorkspace>> workspaces_;
    std::map<std::string, ui::app_state::WorkspaceKind> kinds_;
    std::vector<ui::app_state::ConnectRequest> requests_;
    std::vector<std::pair<QPointer<QWidget>, QString>> notices_;
    std::vector<Question> questions_;
};

}  // namespace velmo::testing
