// The pending-changes bar: wording by count, busy and disabled states, and its buttons.

#include "ui/content/editing/pending_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace velmo::ui::content::editing {
namespace {

TEST(PendingBar, CountsUseSingularAndPlural) {
    EXPECT_EQ(uncommitted_summary("table", 1).summary, "1 unsaved change");
    EXPECT_EQ(uncommitted_summary("table", 0).summary, "0 unsaved changes");
    EXPECT_EQ(uncommitted_summary("table", 2).summary, "2 unsaved changes");
    EXPECT_EQ(not_run_summary("structure", 1).summary, "1 change not yet executed");
    EXPECT_EQ(not_run_summary("structure", 3).primary_label, "Run…");
    EXPECT_TRUE(uncommitted_summary("table", 1).primary_tooltip.starts_with("Commit changes ("));
}

TEST(PendingBarWidget, BusyDisablesEveryButtonAndAReasonOnlyThePrimary) {
    PendingBarWidget bar;
    int commits = 0, discards = 0;
    auto description = [&] {
        return uncommitted_summary("result", 2).with_discard([&] { ++discards; }).with_commit([&] {
            ++commits;
        });
    };
    bar.show_bar(description());
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.objectName(), "result-pending-bar");
    EXPECT_EQ(bar.summary_label()->text(), "2 unsaved changes");
    EXPECT_TRUE(bar.preview_button()->isHidden());  // no preview handler, no button
    bar.primary_button()->click();
    bar.discard_button()->click();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(discards, 1);

    bar.show_bar(description().busy(true, "Committing…"));
    EXPECT_EQ(bar.summary_label()->text(), "Committing…");
    EXPECT_FALSE(bar.primary_button()->isEnabled());
    EXPECT_FALSE(bar.discard_button()->isEnabled());

    bar.show_bar(description().with_disabled_reason("Read-only connection"));
    EXPECT_FALSE(bar.primary_button()->isEnabled());
    EXPECT_TRUE(bar.discard_button()->isEnabled());
    EXPECT_EQ(bar.primary_button()->toolTip(), "Read-only connection");

    bar.show_bar(std::nullopt);
    EXPECT_TRUE(bar.isHidden());
}

}  // namespace
}  // namespace velmo::ui::content::editing
