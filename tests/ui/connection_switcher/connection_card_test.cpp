/*
 * Checks the connection card, first as plain data and then as a widget. The status text, tooltip
 * and border colour are computed from a ConnectionCard value alone; ConnectionCardView draws such
 * a value and takes a changed one through apply. The card does not open its switcher by itself: a
 * click calls the toggle function with the wanted state, and the owner answers by applying a card
 * that is marked open and carries a panel.
 */
#include "ui/connection_switcher/connection_card.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/theme_fonts.h"
#include "ui/brand/engine_icon.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_switcher {
namespace {

// The starting card is connected but has no database, latency or switcher. The with_ functions
// return the card, so tests chain what they need onto it.
ConnectionCard connected_card() {
    ConnectionCard card;
    card.name = "orders";
    card.kind = storage::DbKind::Postgres;
    card.status = CardStatus::Connected;
    return std::move(card).with_subtitle("PostgreSQL 16 · db.local:5432");
}

TEST(ConnectionCardTexts, StatusLineFollowsTheStateDatabaseAndLatency) {
    struct Case {
        CardStatus status;
        std::optional<std::string> database, latency;
        std::string text;
    };
    // Database and latency count only while connected: the connecting card has both and still
    // reads "Connecting…". A latency without a database is left out as well.
    const Case cases[] = {
        {CardStatus::Connecting, "app · public", "Latency 3 ms", "Connecting…"},
        {CardStatus::Failed, std::nullopt, std::nullopt, "Connection failed"},
        {CardStatus::Connected, std::nullopt, "Latency 3 ms", "Connected"},
        {CardStatus::Connected, "app · public", std::nullopt, "app · public"},
        {CardStatus::Connected, "app · public", "Latency 3 ms", "app · public · Latency 3 ms"},
    };
    for (const auto& c : cases) {
        ConnectionCard card = connected_card().with_database(c.database).with_latency(c.latency);
        card.status = c.status;
        EXPECT_EQ(card_status_text(card), c.text);
    }
}

TEST(ConnectionCardTexts, TooltipJoinsSubtitleAndModeLeavingOutWhatIsMissing) {
    struct Case {
        std::string subtitle;
        bool read_only, guarded;
        std::string tooltip;
    };
    // Read-only wins over guarded when both are set. A missing part takes its separator with it,
    // so an empty subtitle gives just "Read-only", and with no mode either the tooltip is empty.
    const Case cases[] = {
        {"PostgreSQL 16 · db.local", true, false, "PostgreSQL 16 · db.local · Read-only"},
        {"PostgreSQL 16 · db.local", true, true, "PostgreSQL 16 · db.local · Read-only"},
        {"PostgreSQL 16 · db.local", false, true,
         "PostgreSQL 16 · db.local · Confirm before writes"},
        {"PostgreSQL 16 · db.local", false, false, "PostgreSQL 16 · db.local"},
        {"", true, false, "Read-only"},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        ConnectionCard card = connected_card().with_subtitle(c.subtitle);
        card.read_only = c.read_only;
        card.guarded = c.guarded;
        EXPECT_EQ(card_tooltip(card), c.tooltip);
    }
}

class ConnectionCardViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::init_icons();
        window_.resize(300, 400);
        // A layout built with a widget as its parent installs itself there and is owned by it, so
        // nothing has to keep the pointer.
        new QVBoxLayout(&window_);
    }
    // Adds a view to the window and lets the layout give it a size before returning. The window
    // owns the view, so the pointer is good until the fixture ends or the test deletes the view.
    ConnectionCardView* show(ConnectionCard card) {
        auto* view = new ConnectionCardView(std::move(card), &window_);
        window_.layout()->addWidget(view);
        window_.show();
        QApplication::processEvents();
        return view;
    }
    // GoogleTest makes a new fixture for each test, so tests do not share a window. It is
    // destroyed after the test body, which means the views in it outlive the body's locals.
    QWidget window_;
};

TEST_F(ConnectionCardViewTest, StatusDotShowsWhileNotConnectedInTheStatusColour) {
    struct Case {
        CardStatus status;
        bool dot;
        std::string_view color;
    };
    for (const Case c : {Case{CardStatus::Connecting, true, "warning.background"},
                         Case{CardStatus::Failed, true, "danger.background"},
                         Case{CardStatus::Connected, false, "success.background"}}) {
        ConnectionCard card = connected_card();
        card.status = c.status;
        ConnectionCardView* view = show(card);
        // Only visibility depends on being connected; the hidden dot still carries the success
        // colour in its style sheet.
        EXPECT_EQ(view->status_dot()->isVisible(), c.dot);
        EXPECT_EQ(card_status_color_key(c.status), c.color);
        const QString colour = kit::theme_css(c.color);
        EXPECT_TRUE(view->status_dot()->styleSheet().contains(colour));
        // Deleting the view also takes it out of the window and its layout, so each case starts
        // with a single card.
        delete view;
    }
}

TEST_F(ConnectionCardViewTest, ReadOnlyShowsOnlyTheLockEvenWhenGuardedToo) {
    ConnectionCard card = connected_card().with_database("app").with_latency("Latency 4 ms");
    card.read_only = true;
    card.guarded = true;
    ConnectionCardView* view = show(card);
    ASSERT_TRUE(view->mode_icon()->isVisible());
    EXPECT_EQ(view->mode_icon()->path(), "icons/lock.svg");
    EXPECT_EQ(view->status_label()->text(), "app · Latency 4 ms");
    EXPECT_TRUE(view->button()->toolTip().endsWith(" · Read-only"));

    card.read_only = false;
    // The view was given its own copy, so the edits to card reach it only through apply.
    view->apply(card);
    // With read-only gone, the guarded flag that the lock was hiding now decides the icon.
    EXPECT_EQ(view->mode_icon()->path(), "icons/shield-check.svg");
    card.guarded = false;
    view->apply(card);
    EXPECT_FALSE(view->mode_icon()->isVisible());
}

// A narrow side column or a larger text size leaves the name and status line less room than their
// text: they end with "…" inside the card instead of being cut mid-letter.
TEST_F(ConnectionCardViewTest, TextsTooLongForTheCardEndWithAnEllipsisAndFit) {
    ConnectionCard card =
        connected_card().with_database("velmo_test · public").with_latency("Latency 0 ms");
    card.name = "orders on the reporting replica";
    ConnectionCardView* view = show(card);
    const test::ThemeFontSize sizes;
    // Read before any case changes the size, so each case scales from the same base and not from
    // the one before it.
    const double base = kit::Theme::global().font_size();
    // The order matters: a wide window follows the narrow ones, so a label must also get its whole
    // text back after being cut, and the last case cuts it again.
    const struct {
        int width;
        double font_size;
        bool whole;
    } cases[] = {{800, base, true},
                 {170, base, false},
                 {170, base * 1.5, false},
                 {800, base * 1.5, true},
                 {240, base, false}};
    for (const auto& c : cases) {
        sizes.set(c.font_size);
        window_.resize(c.width, 400);
        // The new font and window sizes reach the labels while events are processed, so the texts
        // are read only after this.
        QApplication::processEvents();
        for (kit::ElidedLabel* label : {view->name_label(), view->status_label()}) {
            const QString shown = label->shown_text();
            const std::string where = QStringLiteral("%1 at %2 px, text %3 px: %4")
                                          .arg(label->objectName())
                                          .arg(c.width)
                                          .arg(c.font_size)
                                          .arg(shown)
                                          .toStdString();
            if (c.whole) {
                EXPECT_EQ(shown, label->full_text()) << where;
            } else {
                EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << where;
                // The ellipsis is one character, so more than one means that some of the text is
                // still readable.
                EXPECT_GT(shown.size(), 1) << where;
            }
            // Measured in the label's own font, so the check also holds at the larger text size.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
                << where;
            // A label's geometry is relative to its direct parent. Mapping its corner into the
            // button puts both rectangles in the same coordinates, and mapTo needs the button to
            // be an ancestor of the label.
            const QRect in_button(label->mapTo(view->button(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(view->button()->rect().contains(in_button)) << where;
        }
    }
}

TEST_F(ConnectionCardViewTest, WithoutASwitcherThereIsNoChevronNoPopoverAndClicksDoNothing) {
    ConnectionCardView* view = show(connected_card());
    EXPECT_FALSE(view->chevron()->isVisible());
    EXPECT_EQ(view->popover(), nullptr);
    QTest::mouseClick(view->button(), Qt::LeftButton);
    EXPECT_EQ(view->popover(), nullptr);
    EXPECT_EQ(view->button()->objectName(), "connection-card");
}

TEST_F(ConnectionCardViewTest, BorderTakesTheConnectionColourOpenOrNot) {
    const auto& theme = kit::Theme::global();
    ConnectionCard card = connected_card();
    // Without a colour of its own the card uses "border" while closed and "ring" while open. A
    // connection colour replaces both, so opening such a card does not change its border.
    EXPECT_EQ(card_border_color(card), theme.color("border"));
    card.open = true;
    EXPECT_EQ(card_border_color(card), theme.color("ring"));
    card.color = QColor("#22aa66");
    EXPECT_EQ(card_border_color(card), QColor("#22aa66"));
    card.open = false;
    EXPECT_EQ(card_border_color(card), QColor("#22aa66"));
}

TEST_F(ConnectionCardViewTest, AttachedSwitcherTogglesThroughTheOwnerAndShowsThePanelWhileOpen) {
    std::vector<bool> toggles;
    // A value shared by both sides: the card writes its button's width into it, and the panel
    // receives the same holder below.
    CardWidth width = make_card_width();
    const auto toggle = [&](bool open, QWidget*) { toggles.push_back(open); };
    ConnectionCardView* view = show(connected_card().with_switcher(false, nullptr, width, toggle));
    EXPECT_TRUE(view->chevron()->isVisible());
    EXPECT_FALSE(view->button()->toolTip().isEmpty());
    EXPECT_EQ(*width, view->button()->width());
    EXPECT_GT(*width, 0);

    QTest::mouseClick(view->button(), Qt::LeftButton);
    // The click only asks for the open state. Nothing opens until the owner applies a card with a
    // panel.
    EXPECT_EQ(toggles, (std::vector<bool>{true}));

    // The owner opened a panel: the card draws the popover around it and drops the tooltip.
    SwitcherModel model;
    model.sections.push_back({});
    model.sections[0].items.emplace_back("app", true);
    // The panel starts as a child of the window and moves into the popover when the card is
    // applied, so a widget owns it throughout.
    auto* panel = new SwitcherPanel(std::move(model), width, &window_, &window_);
    view->apply(connected_card().with_switcher(true, panel, width, toggle));
    ASSERT_NE(view->popover(), nullptr);
    EXPECT_EQ(view->popover()->objectName(), "connection-card-popover");
    EXPECT_TRUE(view->popover()->isVisible());
    EXPECT_EQ(panel->parentWidget(), view->popover());
    EXPECT_TRUE(view->button()->toolTip().isEmpty());

    // The popover closing by itself asks the owner to close the switcher.
    view->popover()->hide();
    // Hiding the popover directly stands for any close the owner did not ask for, and the card
    // reports it as a request for false.
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    view->apply(connected_card().with_switcher(false, nullptr, width, toggle));
    EXPECT_FALSE(view->popover()->isVisible());
    // The owner's own close hides the popover without a second request; otherwise each answer
    // would set off another toggle. The popover itself is kept, only hidden.
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace velmo::ui::connection_switcher
