// The table tab and its JSON cards look after a live switch of light and dark as ones opened
// after it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include "support/theme_follow.h"
#include "table_tab_fixture.h"
#include "ui/appearance/application_look.h"
#include "ui/content/table_tab/json_cards_view.h"

namespace velmo::ui::content::table_tab {
namespace {

using TableTabTheme = testing::TableTabView;

TEST_F(TableTabTheme, ViewsBuiltBeforeAThemeSwitchLookAsOnesBuiltAfterIt) {
    appearance::install_application_look();
    const std::vector<test::SizedView> views = {
        {"table tab",
         [this](QWidget* host) {
             auto* tab = new TableTab(driver_, {"main", "", "t"}, 10, host);
             tab->resize(1000, 600);
             EXPECT_TRUE(test::process_events_until([&] { return !tab->loading(); }));
             // How long the read took differs from one tab to the next.
             if (auto* took = tab->findChild<QLabel*>(QStringLiteral("load_time")))
                 took->setText(QStringLiteral("1 ms"));
             return tab;
         }},
        // A card being edited whose text does not parse shows the error under it.
        {"json cards with an edit error",
         [](QWidget* host) {
             auto* cards = new JsonCardsView(host);
             cards->resize(700, 400);
             cards->set_cards({{R"({"id": 1})", 0, false, CardStatus::Unchanged},
                               {R"({"id": 2})", 1, true, CardStatus::Unchanged}});
             cards->open_editor(0, QStringLiteral("{\"id\": "));
             cards->set_editor_error(QStringLiteral("unexpected end of input"));
             // Its caret blinks on its own time.
             cards->findChild<QPlainTextEdit*>(QStringLiteral("json-editor"))->setCursorWidth(0);
             return cards;
         }},
    };
    test::expect_views_follow_theme_switch(views);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
