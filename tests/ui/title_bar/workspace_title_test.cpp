#include "ui/title_bar/workspace_title.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "ui/actions/action.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/installation.h"

namespace velmo::ui::title_bar {
namespace {

TEST(WriteMode, ReadOnlyWinsThenGuardedThenReadWrite) {
    struct Case {
        bool read_only, guarded;
        std::string_view label, icon;
    };
    const Case cases[] = {
        {true, true, "title_bar.mode.read_only", "icons/lock.svg"},
        {true, false, "title_bar.mode.read_only", "icons/lock.svg"},
        {false, true, "title_bar.mode.guarded", "icons/shield-check.svg"},
        {false, false, "title_bar.mode.read_write", ""},
    };
    for (const auto& c : cases) {
        const WriteMode mode = write_mode(c.read_only, c.guarded);
        EXPECT_EQ(mode.label_key, c.label);
        EXPECT_EQ(mode.icon, c.icon);
    }
}

TEST(WriteModeBadge, CompactHidesOnlyTheLabel) {
    kit::init_icons();
    WriteModeBadge badge(std::nullopt, false, true, false);
    ASSERT_NE(badge.label(), nullptr);
    EXPECT_EQ(badge.label()->text(), "Confirm Writes");
    EXPECT_NE(badge.icon_box(), nullptr);
    EXPECT_EQ(badge.toolTip(), "Commits and write statements ask for confirmation first");

    badge.set_state(std::nullopt, false, true, true);
    EXPECT_EQ(badge.label(), nullptr);
    EXPECT_NE(badge.icon_box(), nullptr);
    EXPECT_NE(badge.dot(), nullptr);
    EXPECT_EQ(badge.toolTip(), "Commits and write statements ask for confirmation first");
}

TEST(WriteModeBadge, ReadWriteHasNoIconBoxAndAColourlessConnectionTakesTheThemeTint) {
    kit::init_icons();
    const auto& theme = kit::Theme::global();
    WriteModeBadge badge(std::nullopt, false, false, false);
    EXPECT_EQ(badge.icon_box(), nullptr);
    EXPECT_EQ(badge.label()->text(), "Read-write");
    EXPECT_EQ(badge.accent(), theme.color("muted.foreground"));
    EXPECT_EQ(badge.dot_color(), theme.color("success.background"));
    EXPECT_EQ(badge.text_color(), theme.color("foreground"));

    const QColor red("#d03030");
    badge.set_state(red, true, false, false);
    EXPECT_EQ(badge.accent(), red);
    EXPECT_EQ(badge.dot_color(), red);
    EXPECT_EQ(badge.text_color(), red);
    EXPECT_EQ(badge.label()->text(), "Read-only");
    EXPECT_EQ(badge.objectName(), "title-mode");
}

TEST(MenuSlot, NoMenuBarGivesNoSlotWhateverTheFlag) {
    QWidget focus;
    EXPECT_EQ(render_menu(false, nullptr, &focus), nullptr);
    EXPECT_EQ(render_menu(true, nullptr, &focus), nullptr);
}

TEST(MenuSlot, CollapsedSlotOffersTheApplicationMenusInOrder) {
    kit::init_icons();
    QWidget host;
    auto* bar = new QMenuBar;
    bar->addMenu("File")->addAction("Quit");
    bar->addMenu("Edit")->addAction("Copy");
    bar->addMenu("Help");
    QWidget focus(&host);
    MenuSlot* slot = render_menu(false, bar, &focus, &host);
    ASSERT_NE(slot, nullptr);
    host.show();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(slot->menu_button()->isVisible());

    slot->set_collapsed(true);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(slot->menu_button()->isVisible());
    EXPECT_EQ(slot->menu_button()->objectName(), "title-menu");
    EXPECT_EQ(slot->menu_button()->toolTip(), "Menu");

    QTest::mouseClick(slot->menu_button(), Qt::LeftButton);
    QMenu* popup = slot->open_popup();
    ASSERT_NE(popup, nullptr);
    QStringList titles;
    for (QAction* entry : popup->actions()) titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Help"}));
    EXPECT_EQ(popup->actions()[0]->menu<QMenu*>()->actions()[0]->text(), "Quit");
    popup->close();
}

// The application's own bar builds its drop-downs when first reached; a folded title's button
// is such a way in, before the bar was ever shown.
TEST(MenuSlot, AFoldedApplicationMenuOffersEveryEntryBeforeTheBarWasReached) {
    kit::init_icons();
    shortcuts::install_startup_keymap();
    app_menu::install({});
    QWidget host;
    auto* bar = new app_menu::AppMenuBar;
    QWidget focus(&host);
    MenuSlot* slot = render_menu(true, bar, &focus, &host);
    ASSERT_NE(slot, nullptr);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QTest::mouseClick(slot->menu_button(), Qt::LeftButton);
    QMenu* popup = slot->open_popup();
    ASSERT_NE(popup, nullptr);
    const auto& model = app_menu::AppMenus::global().menus();
    ASSERT_EQ(popup->actions().size(), qsizetype(model.size()));
    for (std::size_t m = 0; m < model.size(); ++m) {
        QAction* title = popup->actions()[qsizetype(m)];
        EXPECT_EQ(title->text(), kit::plain_label(kit::q(model[m].label)));
        auto* drop_down = title->menu<QMenu*>();
        ASSERT_NE(drop_down, nullptr) << model[m].label;
        EXPECT_EQ(drop_down->actions().size(), qsizetype(model[m].entries.size()));
    }
    popup->close();
    delete bar;
    actions::clear_app_actions();
}

TEST(SearchSlot, WidthStaysWithinItsBounds) {
    auto* view = new QWidget;
    SearchSlot slot(false, view);
    EXPECT_EQ(slot.minimumWidth(), 224);
    EXPECT_EQ(slot.maximumWidth(), kit::rem_px(34));
    slot.set_narrow(true);
    EXPECT_EQ(slot.minimumWidth(), 160);
    EXPECT_EQ(view->parentWidget(), &slot);
}

}  // namespace
}  // namespace velmo::ui::title_bar
