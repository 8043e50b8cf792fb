// A restore or import run from the backup and restore window has the open workspace of its
// connection reload its object tree once the run ends; a backup changes nothing there.

#include <gtest/gtest.h>

#include <QCheckBox>

#include "ui/app_state/app_state_fixture.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::testing {
namespace {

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

}  // namespace
}  // namespace velmo::testing
