// The backup and restore window follows the program's open connections: a restore or import run
// from it has the open workspace of its connection reload its object tree once the run ends (a
// backup changes nothing there), and a database list that failed is asked for again once its
// connection has been opened.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <atomic>

#include "ui/app_state/app_state_fixture.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::testing {
namespace {

using ui::welcome::transfer_picker::Choice;
using ui::welcome::transfer_picker::DatabaseAnswer;
using ui::welcome::transfer_picker::Failed;
using ui::welcome::transfer_picker::Loaded;
using ui::welcome::transfer_picker::PaneKind;
using ui::welcome::transfer_picker::TransferHost;
using ui::welcome::transfer_picker::TransferMode;

class TransferRefresh : public AppStateTest {
  protected:
    void TearDown() override {
        for (auto kind : {PaneKind::SqlRestore, PaneKind::SqlBackup})
            TransferHost::set_pane_factory(kind, {});
        AppStateTest::TearDown();
    }

    // The pane of both modes: a check box whose toggling stands for a run starting and ending.
    void use_toggle_panes() {
        for (auto kind : {PaneKind::SqlRestore, PaneKind::SqlBackup}) {
            TransferHost::set_pane_factory(kind,
                                           [this](PaneKind, const storage::StoredConnectionConfig&,
                                                  const std::string&, QWidget* parent) -> QWidget* {
                                               auto* run = new QCheckBox(parent);
                                               qobject_cast<TransferHost*>(parent)->follow_running(
                                                   static_cast<QAbstractButton*>(run),
                                                   &QAbstractButton::toggled);
                                               pane_ = run;
                                               return run;
                                           });
        }
    }

    QPointer<QCheckBox> pane_;
};

TEST_F(TransferRefresh, AnEndedRestoreReloadsOnlyThatConnectionsTree) {
    const auto shop = record("s", "Shop");
    const auto notes = record("n", "Notes");
    install({shop, notes});
    ui::app_state::windows::open_workspace_window("s");
    ui::app_state::windows::open_workspace_window("n");
    settle();
    ASSERT_TRUE(workspaces_.at("s") && workspaces_.at("n"));
    use_toggle_panes();

    {
        TransferHost backup(TransferMode::Backup, nullptr, {shop, notes}, std::string("s"));
        ASSERT_TRUE(pane_);
        pane_->setChecked(true);
        pane_->setChecked(false);
        EXPECT_EQ(workspaces_.at("s")->refreshes, 0) << "a backup leaves the objects as they were";
    }

    TransferHost restore(TransferMode::Restore, nullptr, {shop, notes}, std::string("s"));
    ASSERT_TRUE(pane_);
    pane_->setChecked(true);
    EXPECT_EQ(workspaces_.at("s")->refreshes, 0) << "not while the run goes on";
    pane_->setChecked(false);
    EXPECT_EQ(workspaces_.at("s")->refreshes, 1);
    EXPECT_EQ(workspaces_.at("n")->refreshes, 0);

    // A connection that has no workspace open: nothing to reload, nothing fails.
    ui::app_state::windows::close_connection("s");
    settle();
    pane_->setChecked(true);
    pane_->setChecked(false);
    EXPECT_EQ(workspaces_.at("n")->refreshes, 0);
}

TEST_F(TransferRefresh, AFailedListIsAskedAgainOnceItsConnectionIsOpened) {
    const auto maria = record("m", "Maria", storage::DbKind::MySql);
    const auto shop = record("s", "Shop");
    install({maria, shop});
    // Maria's password is typed only when it is opened: until then the list fails for it.
    auto typed = std::make_shared<std::atomic<bool>>(false);
    auto asked = std::make_shared<std::atomic<int>>(0);
    const auto lister = [typed, asked](storage::ConnectionManager*,
                                       const storage::StoredConnectionConfig& r) -> DatabaseAnswer {
        ++*asked;
        if (r.id == "m" && !*typed)
            return std::unexpected(
                storage::StorageError::need_secret("m", storage::SecretKind::DatabasePassword));
        return std::vector<Choice>{Choice::for_database(r.id == "m" ? "velmo_test" : "main")};
    };
    TransferHost host(TransferMode::Backup, nullptr, {maria, shop}, std::string("m"), lister);
    auto& source = *host.source();
    const QLabel* failure = host.source_view()->failure_label();
    ASSERT_TRUE(test::process_events_until(
        [&] { return std::holds_alternative<Failed>(source.database_list()); }));
    EXPECT_TRUE(failure->isVisibleTo(&host));
    const int first = *asked;

    // Another connection opening leaves Maria's failure as true as it was.
    ui::app_state::windows::open_workspace_window("s");
    settle();
    EXPECT_EQ(*asked, first);
    EXPECT_TRUE(failure->isVisibleTo(&host));

    *typed = true;
    ui::app_state::windows::open_workspace_window("m");
    ASSERT_TRUE(test::process_events_until(
        [&] { return std::holds_alternative<Loaded>(source.database_list()); }));
    EXPECT_EQ(*asked, first + 1);
    EXPECT_FALSE(failure->isVisibleTo(&host)) << failure->text().toStdString();
    EXPECT_EQ(source.chosen_database(), std::optional<std::string>("velmo_test"));

    // A list that loaded is not asked again when its connection is opened anew.
    ui::app_state::windows::close_connection("m");
    settle();
    ui::app_state::windows::open_workspace_window("m");
    settle();
    EXPECT_EQ(*asked, first + 1);
}

}  // namespace
}  // namespace velmo::testing
