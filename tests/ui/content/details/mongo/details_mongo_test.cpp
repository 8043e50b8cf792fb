// The details panel on a collection of the MongoDB test peer: the collection's figures are read
// and shown from the statistics the peer gives.

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/table_tab/table_tab.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::details {
namespace {

using db::mongo::test::json;
using table_tab::TableTab;
using velmo::test::process_events_until;

// A panel beside a table tab of one collection.
class PanelBeside {
  public:
    PanelBeside(std::shared_ptr<db::driver::Driver> driver, const std::string& database,
                const std::string& collection) {
        lib::i18n::set_locale("en");
        auto* line = new QHBoxLayout(&window_);
        tab_ = new TableTab(std::move(driver), {database, "", collection}, 100, &window_);
        panel_ =
            new DetailsPanel(workspace::ChildContext{nullptr, nullptr, "mongo-conn", &window_});
        line->addWidget(tab_);
        line->addWidget(panel_);
        window_.resize(1200, 700);
        window_.show();
        EXPECT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
        panel_->set_source(tab_);
    }
    ~PanelBeside() { panel_->set_source(nullptr); }

    // The tiles' values once the figures are read, or empty when the read failed.
    std::vector<QString> tiles() {
        EXPECT_TRUE(
            process_events_until([&] { return !values().empty() || !failure().isEmpty(); }, 15000));
        return values();
    }
    QString failure() const {
        for (auto* label : panel_->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith("Failed to read"))
                return label->text();
        }
        return {};
    }

    std::string dump() const {
        std::string out;
        for (auto* label : panel_->findChildren<QLabel*>())
            out += label->objectName().toStdString() + "=" + label->text().toStdString() +
                   (label->isVisible() ? "" : "(hidden)") + "\n";
        out += panel_->selected_row() ? "row shown\n" : "no row\n";
        return out;
    }

  private:
    std::vector<QString> values() const {
        std::vector<QString> out;
        for (auto* label : panel_->findChildren<QLabel*>("detail-stat-value"))
            out.push_back(label->text());
        return out;
    }

    QWidget window_;
    TableTab* tab_ = nullptr;
    DetailsPanel* panel_ = nullptr;
};

class MongoDetails : public db::mongo::test::PeerTest {};

// With no document there is no row to show: the panel shows the collection's figures.
TEST_F(MongoDetails, CollectionFiguresAreShownFromThePeersStatistics) {
    insert("people", {R"({"name": "ann"})"});
    {
        auto lease = pool_->lease();
        mongoc_collection_t* people =
            mongoc_client_get_collection(lease.get(), database_.c_str(), "people");
        bson_error_t error;
        EXPECT_TRUE(
            mongoc_collection_delete_many(people, json("{}").get(), nullptr, nullptr, &error))
            << error.message;
        mongoc_collection_destroy(people);
    }
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    PanelBeside panel(driver, database_, "people");
    const auto tiles = panel.tiles();
    ASSERT_EQ(tiles.size(), 4u) << panel.failure().toStdString() << panel.dump();
    for (const auto& tile : tiles) EXPECT_NE(tile, QStringLiteral("\u2014")) << "the peer gives it";
}

}  // namespace
}  // namespace velmo::ui::content::details
