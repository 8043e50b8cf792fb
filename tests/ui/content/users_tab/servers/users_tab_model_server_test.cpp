// The users tab's model with no widget at all, over the PostgreSQL test server: a role edited on
// the General and Privileges pages counts two changes, Save prepares exactly the statements for
// them and runs them, discarding returns to the role as loaded, and a read-only connection edits
// nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/users_tab/users_tab_model.h"
#include "ui/kit/background_task.h"

// Each test drives a UsersTabModel through direct calls and reads its state back, while a live
// PostgreSQL driver answers the model's requests. Answers reach the model only as the Qt event
// loop runs, so the tests wait after a load or save and check in-between states before waiting. A
// save delivers its statements through preview_ready into preview_, and nothing is executed until
// run_prepared is called. The model asks for the write protection through a callback, which lets a
// test change it halfway.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::users_tab {
namespace {

using test::process_events_until;

// The process id keeps test processes sharing a server apart: process 4321 gets "utm_role_4321".
// There is no counter, so one stem gives the same name throughout a process.
std::string tag(std::string_view stem) {
    return std::string(stem) + "_" + std::to_string(::getpid());
}

// A failed ASSERT returns from this helper only. The test is marked failed, but its caller carries
// on with the next statement.
void run(db::driver::Driver& driver, const std::string& sql) {
    auto done = driver.execute(std::nullopt, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// Picks the field that set_attribute is to change. It gives a null pointer when the attributes
// belong to another engine.
bool* createdb(db::driver::AccountAttributes& attributes) {
    auto* pg = std::get_if<db::driver::PostgresAccountAttributes>(&attributes);
    return pg ? &pg->createdb : nullptr;
}

class UsersTabModelServer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto pg = test_servers::postgres();
        ASSERT_TRUE(pg) << pg.error();
        pg_ = *pg;
        driver_ = test::postgres_driver(pg_);
        ASSERT_TRUE(driver_);
        // The callback captures the fixture and reads protection_ at each call instead of fixing
        // its value here. protection_ is declared before model_, so it is destroyed after it.
        model_ = std::make_unique<UsersTabModel>(
            UsersTabContext{"conn", "", driver_, [this] { return protection_; }});
        // The last preview stays in preview_ until a test resets it, so a test that waits for a
        // second one must clear it first.
        QObject::connect(model_.get(), &UsersTabModel::preview_ready,
                         [this](const ChangePreview& preview) { preview_ = preview; });
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when there may be no
        // driver to clean up with.
        if (!driver_) return;
        // The order matters: a schema that still holds a table is not dropped without CASCADE, and
        // a role is not dropped while it holds a grant on that table. IF EXISTS covers the tests
        // that create none of them.
        for (const std::string& sql :
             {"DROP TABLE IF EXISTS " + schema_ + "." + table_, "DROP SCHEMA IF EXISTS " + schema_,
              "DROP ROLE IF EXISTS " + role_})
            run(*driver_, sql);
    }
    // The load must already have been started, or the condition holds at once and nothing is
    // waited for. Only a list error is reported here, so callers check loaded() themselves before
    // using it.
    void wait_loaded() {
        ASSERT_TRUE(process_events_until(
            [&] { return !model_->list_loading() && !model_->details_loading(); }, 15000));
        ASSERT_FALSE(model_->list_error()) << *model_->list_error();
    }

    test_servers::PostgresServer pg_;
    std::shared_ptr<db::driver::Driver> driver_;
    std::optional<storage::WriteProtection> protection_ = storage::WriteProtection::Off;
    std::unique_ptr<UsersTabModel> model_;
    std::optional<ChangePreview> preview_;
    const std::string role_ = tag("utm_role");
    const std::string schema_ = tag("utm_schema");
    const std::string table_ = tag("utm_orders");
};

TEST_F(UsersTabModelServer, DraftEditedOnTwoPagesSavesItsStatementsAndDiscardsBackToTheRole) {
    // CREATE ROLE has no IF NOT EXISTS, so a role left under a reused process id is dropped first.
    run(*driver_, "DROP ROLE IF EXISTS " + role_);
    run(*driver_, "CREATE ROLE " + role_ + " NOLOGIN");
    run(*driver_, "CREATE SCHEMA IF NOT EXISTS " + schema_);
    run(*driver_, "CREATE TABLE IF NOT EXISTS " + schema_ + "." + table_ + " (id int)");
    model_->load_users();
    wait_loaded();
    // The connection's own role comes first: it may not be deleted.
    ASSERT_EQ(model_->selected_key()->name, pg_.user);
    EXPECT_FALSE(model_->toolbar().delete_enabled);
    EXPECT_STREQ(model_->toolbar().delete_tip, "admin.users_tab.cannot_delete_current_account");

    EXPECT_EQ(model_->list_shown(), ListShown::Accounts);
    model_->select_account(AccountKey{role_, std::nullopt});
    EXPECT_EQ(model_->pane_shown(), PaneShown::Account);
    // Checked before events run again, so the answer cannot have been applied yet.
    EXPECT_TRUE(model_->details_loading());
    wait_loaded();
    ASSERT_TRUE(model_->loaded());
    ASSERT_EQ(model_->loaded()->name, role_);
    EXPECT_TRUE(model_->editable());
    EXPECT_TRUE(model_->toolbar().delete_enabled);
    EXPECT_TRUE(model_->toolbar().new_enabled);
    EXPECT_EQ(model_->pending_count(), 0u);
    EXPECT_FALSE(model_->pending_bar());
    EXPECT_FALSE(model_->discard_question_needed());
    // Nothing staged: Save has nothing to prepare.
    model_->save();
    // Any notice ends this wait, which works because none is expected earlier in this test.
    ASSERT_TRUE(process_events_until([&] { return model_->last_notice().has_value(); }, 15000));
    EXPECT_EQ(*model_->last_notice(), "No changes to execute");
    EXPECT_FALSE(preview_);

    // General: CREATEDB; Privileges: SELECT on the table.
    model_->set_attribute(createdb, true);
    const PrivilegeScope orders{PrivilegeScope::Table{schema_, table_}};
    model_->set_page(UserPage::Privileges);
    // Adding a scope also selects it. set_privilege takes no scope and acts on the selected one,
    // so this has to come first.
    model_->add_scope(orders);
    EXPECT_EQ(model_->selected_scope(), orders);
    model_->set_privilege("SELECT", GrantState::Granted);
    EXPECT_EQ(model_->pending_count(), 2u);
    const auto bar = model_->pending_bar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->count, 2u);
    EXPECT_FALSE(bar->disabled_reason);
    EXPECT_FALSE(bar->summary);
    EXPECT_TRUE(model_->discard_question_needed());
    EXPECT_EQ(model_->discard_question_title().toStdString(),
              "Discard 2 changes for " + role_ + "?");

    // Save sends both pages' edits and no password.
    const auto change = model_->save_change();
    ASSERT_TRUE(change);
    const auto* save = std::get_if<db::driver::UserChange::Save>(&change->value);
    ASSERT_NE(save, nullptr);
    // The change carries the role both as loaded and as edited; the statements below name only
    // what differs between the two.
    EXPECT_EQ(save->loaded, model_->loaded());
    EXPECT_EQ(save->edited, model_->edited());
    EXPECT_FALSE(save->new_password);
    model_->save();
    ASSERT_TRUE(process_events_until([&] { return preview_.has_value(); }, 15000));
    EXPECT_EQ(preview_->title.toStdString(), "Save changes to " + role_ + "?");
    EXPECT_FALSE(preview_->warning);
    EXPECT_FALSE(preview_->is_delete);
    const std::string role = "\"" + role_ + "\"";
    // The whole list is compared, so an extra statement or another order fails too. NOLOGIN, set
    // when the role was created, is unchanged and does not appear.
    EXPECT_EQ(preview_->statements,
              (std::vector<std::string>{
                  "ALTER ROLE " + role + " WITH CREATEDB",
                  "GRANT SELECT ON TABLE \"" + schema_ + "\".\"" + table_ + "\" TO " + role}));
    EXPECT_TRUE(model_->has_prepared_statements());

    // Run: the role is reloaded as the server now has it.
    bool executed = false;
    // Connected before the run starts, so the signal cannot be missed.
    QObject::connect(model_.get(), &UsersTabModel::executed, [&] { executed = true; });
    model_->run_prepared(false);
    // While the statements run, the model refuses edits.
    EXPECT_TRUE(model_->executing());
    EXPECT_FALSE(model_->editable());
    ASSERT_TRUE(process_events_until([&] { return executed; }, 15000));
    wait_loaded();
    EXPECT_EQ(*model_->last_notice(), "Saved " + role_);
    ASSERT_TRUE(model_->loaded());
    ASSERT_EQ(model_->loaded()->name, role_);
    // These values come from the reload after the run, so they show what the server stored, not
    // what was staged.
    EXPECT_TRUE(
        std::get<db::driver::PostgresAccountAttributes>(model_->loaded()->attributes).createdb);
    EXPECT_EQ(grant_state(model_->loaded()->privileges, orders, "SELECT"), GrantState::Granted);
    EXPECT_EQ(model_->pending_count(), 0u);

    // Discard returns to the role as loaded.
    model_->select_scope(orders);
    model_->set_privilege("INSERT", GrantState::Grantable);
    // The reload made CREATEDB part of the loaded role, so switching it off is now a change: with
    // INSERT that makes two.
    model_->set_attribute(createdb, false);
    EXPECT_EQ(model_->pending_count(), 2u);
    model_->discard_edits();
    EXPECT_EQ(model_->edited(), model_->loaded());
    EXPECT_EQ(model_->pending_count(), 0u);
    EXPECT_FALSE(model_->pending_bar());

    // A read-only connection: nothing may be edited, created or deleted.
    protection_ = storage::WriteProtection::ReadOnly;
    EXPECT_FALSE(model_->editable());
    EXPECT_FALSE(model_->toolbar().new_enabled);
    EXPECT_FALSE(model_->toolbar().delete_enabled);
    EXPECT_TRUE(model_->toolbar().read_only);
    model_->set_privilege("INSERT", GrantState::Granted);
    // The loaded role has CREATEDB, so this would show as a difference if it were not ignored.
    model_->set_attribute(createdb, false);
    EXPECT_EQ(model_->edited(), model_->loaded());
    EXPECT_FALSE(model_->switch_wanted(std::nullopt));
    EXPECT_FALSE(model_->save_change());
}

TEST_F(UsersTabModelServer, NewRoleDraftRefusesAnEmptyNameAndIsDiscardedWhole) {
    model_->load_users();
    wait_loaded();
    ASSERT_TRUE(model_->dialect());
    bool focused = false;
    QObject::connect(model_.get(), &UsersTabModel::draft_started, [&] { focused = true; });
    // switch_wanted only tells whether the switch may go ahead; select_account makes it.
    ASSERT_TRUE(model_->switch_wanted(std::nullopt));
    model_->select_account(std::nullopt);
    // No events are run in between, so draft_started is emitted within select_account itself.
    EXPECT_TRUE(focused);
    ASSERT_EQ(model_->selection(), SelectionKind::NewAccount);
    EXPECT_EQ(model_->edited(), new_account(*model_->dialect()));
    // A draft has no loaded state to compare with, which is why it counts as pending while still
    // untouched.
    EXPECT_FALSE(model_->loaded());
    EXPECT_EQ(model_->pane_title(), "New Role");
    EXPECT_EQ(model_->pages().front(), UserPage::General);
    // A draft is pending even before anything is typed, and leaving it asks.
    const auto bar = model_->pending_bar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->summary, "New role, not yet executed");
    EXPECT_TRUE(model_->discard_question_needed());
    EXPECT_EQ(model_->discard_question_title().toStdString(), "Discard newly created account?");

    // A blank name is refused before the server is asked.
    model_->read_inputs(
        [](UserState& edited, std::map<std::string, std::string>&) { edited.name = " \t"; });
    EXPECT_FALSE(model_->save_change());
    EXPECT_EQ(model_->last_notice(), "Name cannot be empty");
    model_->save();
    EXPECT_FALSE(model_->has_prepared_statements());
    EXPECT_FALSE(preview_);

    // Discarding drops the draft and reloads; the connection's own role is selected again.
    model_->discard_edits();
    // Nothing is selected until the new list arrives.
    EXPECT_EQ(model_->selection(), SelectionKind::Nothing);
    EXPECT_FALSE(model_->edited());
    EXPECT_TRUE(model_->list_loading());
    wait_loaded();
    ASSERT_EQ(model_->selection(), SelectionKind::Account);
    EXPECT_EQ(model_->selected_key()->name, pg_.user);
    EXPECT_FALSE(model_->discard_question_needed());
}

// Save asks the server about the role's name; a name edited before the answer came gets neither
// the old name's refusal nor a preview of its statements, and the next Save asks about the name
// the draft now holds. The edit is made before the UI thread runs again, so it precedes the
// answer's arrival whatever the server's speed.
TEST_F(UsersTabModelServer, AnAnswerForARoleNameEditedMeanwhileIsNotApplied) {
    model_->load_users();
    wait_loaded();
    // PostgreSQL identifiers hold at most 63 bytes, and this name has 64: "utm_role_4321" has 13
    // characters and gets 51 more.
    const std::string cut = role_ + std::string(64 - role_.size(), 'x');
    const auto name = [&](const std::string& text) {
        model_->read_inputs(
            [&](UserState& edited, std::map<std::string, std::string>&) { edited.name = text; });
    };
    const auto notice = [&] { return model_->last_notice().value_or(""); };
    // Waits for the background work to end and then delivers its results. The checks that nothing
    // was applied would prove little if the answer could still be on its way.
    const auto answered = [] {
        kit::wait_for_background_jobs();
        ASSERT_TRUE(test::run_queued_events());
    };
    struct Case {
        std::string first;
        std::string edited;
    };
    // The first round would show a stale refusal, the second a stale preview.
    for (const Case& c : {Case{cut, role_}, Case{role_, cut}}) {
        SCOPED_TRACE(c.first + " then " + c.edited);
        ASSERT_TRUE(model_->switch_wanted(std::nullopt));
        model_->select_account(std::nullopt);
        name(c.first);
        model_->save();
        name(c.edited);
        answered();
        EXPECT_FALSE(preview_);
        EXPECT_FALSE(model_->has_prepared_statements());
        EXPECT_EQ(notice().find("63 bytes"), std::string::npos) << notice();
        model_->save();
        // Either outcome ends the wait, so a wrong one fails in the checks below instead of
        // running into the timeout.
        ASSERT_TRUE(process_events_until(
            [&] { return preview_ || notice().find("63 bytes") != std::string::npos; }, 15000));
        if (c.edited == role_) {
            ASSERT_TRUE(preview_) << notice();
            ASSERT_FALSE(preview_->statements.empty());
            EXPECT_NE(preview_->statements.front().find(role_), std::string::npos)
                << preview_->statements.front();
            // The long name begins with the short one, so finding role_ alone would not rule it
            // out.
            EXPECT_EQ(preview_->statements.front().find(cut), std::string::npos);
        } else {
            EXPECT_FALSE(preview_);
            EXPECT_NE(notice().find("Role name"), std::string::npos) << notice();
        }
        // A preview left over would fail the next round's first check. The reload is awaited so
        // that round starts with no draft open.
        preview_.reset();
        model_->discard_edits();
        wait_loaded();
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
