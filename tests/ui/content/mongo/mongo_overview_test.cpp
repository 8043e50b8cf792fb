// The overview page of a MongoDB database on the wire-protocol peer: collections and documents in
// place of tables and rows, the engine's own actions, no relationship map.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/follows_language.h"
#include "support/qt_application.h"
#include "ui/content/overview/overview_page.h"
#include "ui/kit/card.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::overview {
namespace {

class MongoOverview : public db::mongo::test::PeerTest {
  protected:
    OverviewSource source() const {
        OverviewSource source;
        source.connection_id = "m1";
        source.driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        source.database = database_;
        source.schema = database_;
        source.kind_label = "MongoDB";
        return source;
    }
};

TEST_F(MongoOverview, NamesCollectionsAndDocumentsAndOffersTheServerViews) {
    lib::i18n::set_locale("en");
    insert("people", {R"({"_id": 1})", R"({"_id": 2})", R"({"_id": 3})"});
    insert("pets", {R"({"_id": 1})"});
    OverviewPage page(source());
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    // Drawn while loading: the peer cannot give collection statistics, so the labels are read now.
    const auto cards = page.stat_cards();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0]->label()->text(), "Collections");
    EXPECT_EQ(cards[1]->label()->text(), "Documents");
    EXPECT_EQ(cards[3]->label()->text(), "Largest Collection");
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(page.action_rows().size(), 7u);
    EXPECT_TRUE(page.er_button()->isHidden());
    EXPECT_EQ(page.tour(), nullptr);
}

// The page's fixed buttons and the panels it draws from what it loaded follow a change of the
// interface language.
TEST_F(MongoOverview, TheOverviewFollowsTheInterfaceLanguage) {
    lib::i18n::set_locale("en");
    insert("people", {R"({"_id": 1})"});
    OverviewPage page(source());
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    // The label of the page that reads `key` in the active language; empty without one.
    const auto label_reading = [&](const char* key) {
        return [&page, key] {
            for (auto* label : page.findChildren<QLabel*>()) {
                if (label->text() == kit::tr(key)) return label->text();
            }
            return QString();
        };
    };
    const auto text_of = [](const char* key) { return [key] { return kit::tr(key); }; };
    velmo::test::expect_texts_follow_language({
        {"new query",
         [&] {
             return page.findChild<QPushButton*>("overview-new-query")->text().section("  ", 0, 0);
         },
         text_of("table.tab.new_query")},
        {"actions panel", label_reading("table.overview.actions"),
         text_of("table.overview.actions")},
    });
}

}  // namespace
}  // namespace velmo::ui::content::overview
