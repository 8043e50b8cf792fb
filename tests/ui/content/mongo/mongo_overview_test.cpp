// The overview page of a MongoDB database on the wire-protocol peer: collections and documents in
// place of tables and rows, the engine's own actions, no relationship map.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/overview/overview_page.h"
#include "ui/kit/card.h"

namespace velmo::ui::content::overview {
namespace {

class MongoOverview : public db::mongo::test::PeerTest {};

TEST_F(MongoOverview, NamesCollectionsAndDocumentsAndOffersTheServerViews) {
    lib::i18n::set_locale("en");
    insert("people", {R"({"_id": 1})", R"({"_id": 2})", R"({"_id": 3})"});
    insert("pets", {R"({"_id": 1})"});
    OverviewSource source;
    source.connection_id = "m1";
    source.driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    source.database = database_;
    source.schema = database_;
    source.kind_label = "MongoDB";
    OverviewPage page(source);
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

}  // namespace
}  // namespace velmo::ui::content::overview
