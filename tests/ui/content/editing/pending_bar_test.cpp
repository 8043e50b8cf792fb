// The pending-changes bar: wording by count, busy and disabled states, and its buttons.

#include "ui/content/editing/pending_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/panel_motion.h"

namespace velmo::ui::content::editing {
namespace {

// Exactly 1 takes the singular; 0 reads as a plural, like 2. The tooltip is matched by its start
// alone, so whatever stands inside the bracket is left open here.
TEST(PendingBar, CountsUseSingularAndPlural) {
    EXPECT_EQ(uncommitted_summary("table", 1).summary, "1 unsaved change");
    EXPECT_EQ(uncommitted_summary("table", 0).summary, "0 unsaved changes");
    EXPECT_EQ(uncommitted_summary("table", 2).summary, "2 unsaved changes");
    EXPECT_EQ(not_run_summary("structure", 1).summary, "1 change not yet executed");
    EXPECT_EQ(not_run_summary("structure", 3).primary_label, "Run…");
    EXPECT_TRUE(uncommitted_summary("table", 1).primary_tooltip().starts_with("Commit changes ("));
}

TEST(PendingBarWidget, BusyDisablesEveryButtonAndAReasonOnlyThePrimary) {
    PendingBarWidget bar;
    int commits = 0, discards = 0;
    // Builds a new description on each call, so a busy state or disabled reason added for one step
    // does not carry into the next. The handlers count through references to the two locals above.
    auto description = [&] {
        return uncommitted_summary("result", 2).with_discard([&] { ++discards; }).with_commit([&] {
            ++commits;
        });
    };
    bar.show_bar(description());
    EXPECT_FALSE(bar.isHidden());
    // The prefix comes from the description ("result"), not from the constructor, so the name is
    // set when a description is shown.
    EXPECT_EQ(bar.objectName(), "result-pending-bar");
    EXPECT_EQ(bar.summary_label()->text(), "2 unsaved changes");
    EXPECT_TRUE(bar.preview_button()->isHidden());  // no preview handler, no button
    bar.primary_button()->click();
    bar.discard_button()->click();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(discards, 1);

    // The busy text takes the place of the count in the same label, and discard goes off together
    // with commit.
    bar.show_bar(description().busy(true, "Committing…"));
    EXPECT_EQ(bar.summary_label()->text(), "Committing…");
    EXPECT_FALSE(bar.primary_button()->isEnabled());
    EXPECT_FALSE(bar.discard_button()->isEnabled());

    // This description is not busy, so showing it also lifts the busy state: discard works again.
    // The reason blocks the commit alone and becomes its tooltip, while the staged changes can
    // still be thrown away.
    bar.show_bar(description().with_disabled_reason("Read-only connection"));
    EXPECT_FALSE(bar.primary_button()->isEnabled());
    EXPECT_TRUE(bar.discard_button()->isEnabled());
    EXPECT_EQ(bar.primary_button()->toolTip(), "Read-only connection");

    // An empty optional is the way to hide the bar; there is no separate call for it here.
    bar.show_bar(std::nullopt);
    EXPECT_TRUE(bar.isHidden());
}

TEST(PendingBarWidget, TheBarKeepsItsNaturalWidthWithSmallButtonsAndAnEmphasisedPrimary) {
    QWidget owner;
    owner.resize(900, 200);
    auto* column = new QVBoxLayout(&owner);
    // The owner is the parent and deletes the bar, so the raw pointer needs no delete.
    auto* bar = new PendingBarWidget(&owner);
    column->addWidget(bar);
    owner.show();
    bar->show_bar(
        uncommitted_summary("table", 3).with_preview([] {}).with_discard([] {}).with_commit([] {}));
    // Qt applies layouts through posted events. Without this pass the sizes and positions read
    // below could still be the ones from before the bar was filled.
    QApplication::processEvents();
    // Centred at its own width, not stretched over the strip.
    QWidget* surface = bar->appear()->child();
    EXPECT_LT(surface->width(), 600);
    // The surface sits inside other widgets, so its centre is mapped to the owner before
    // comparing: about 450 in a 900 wide owner, with 2 pixels left for integer rounding.
    const int middle = surface->mapTo(&owner, surface->rect().center()).x();
    EXPECT_NEAR(middle, owner.width() / 2, 2);
    for (QPushButton* button : {bar->preview_button(), bar->discard_button()}) {
        // The accessors return plain QPushButton pointers. The cast gives null for another kind of
        // button, and the assert stops the test before that null is used.
        auto* kit_button = qobject_cast<kit::Button*>(button);
        ASSERT_NE(kit_button, nullptr);
        EXPECT_EQ(kit_button->button_style(), kit::ButtonStyle::Ghost);
        EXPECT_EQ(kit_button->size_kind(), kit::ButtonSize::Small);
    }
    auto* primary = qobject_cast<kit::Button*>(bar->primary_button());
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->button_style(), kit::ButtonStyle::Primary);
    // The divider stands between the count and the buttons.
    auto* divider = bar->findChild<QWidget*>("pending-divider");
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->width(), 1);
    // The x positions are compared in the surface's coordinates, so the order holds whichever
    // widgets the three are nested in.
    EXPECT_LT(bar->summary_label()->mapTo(surface, QPoint()).x(),
              divider->mapTo(surface, QPoint()).x());
    EXPECT_LT(divider->mapTo(surface, QPoint()).x(),
              bar->preview_button()->mapTo(surface, QPoint()).x());
}

TEST(PendingBarWidget, RisesIntoPlaceEachTimeItAppears) {
    QWidget owner;
    owner.resize(400, 200);
    owner.show();
    auto* bar = new PendingBarWidget(&owner);
    bar->show_bar(uncommitted_summary("table", 1));
    auto* appear = bar->appear();
    EXPECT_EQ(appear->id(), "table-pending-appear");
    EXPECT_TRUE(appear->animating());
    // Qt's y grows downwards, so a positive y at the start means the child has yet to rise to 0.
    EXPECT_GT(appear->child()->y(), 0);  // still below its place
    // The animation moves on only while events are processed, so they are pumped until it stops,
    // with 2000 as the limit.
    ASSERT_TRUE(test::process_events_until([&] { return !appear->animating(); }, 2000));
    EXPECT_EQ(appear->child()->pos(), QPoint(0, 0));

    // A new count while shown does not replay it; hiding and showing again does.
    bar->show_bar(uncommitted_summary("table", 2));
    EXPECT_FALSE(appear->animating());
    bar->show_bar(std::nullopt);
    // The pointer taken before hiding is read again here, so the bar has to keep one and the same
    // motion widget through hiding and showing.
    bar->show_bar(uncommitted_summary("table", 1));
    EXPECT_TRUE(appear->animating());
}

}  // namespace
}  // namespace velmo::ui::content::editing
