/*
 * Checks for which connections a workspace offers a MongoDB driver source, and over which record.
 * Each test builds a connection list in memory and opens a workspace on one id, with no stored
 * file involved.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::workspace {
namespace {

class WorkspaceMongoSource : public testing::StoredConnections {
  protected:
    Workspace* open(std::vector<storage::StoredConnectionConfig> records, const std::string& id) {
        brand::init_assets();
        window = std::make_unique<QWidget>();  // an earlier workspace goes before its list
        list = std::make_unique<app_state::ConnectionList>(std::move(records), nullptr);
        return new Workspace(shared_manager(), list.get(), id, window.get());
    }

    // Declared before window so that it is destroyed after it: the workspace inside the window
    // holds a pointer to this list.
    std::unique_ptr<app_state::ConnectionList> list;
    std::unique_ptr<QWidget> window;
};

TEST_F(WorkspaceMongoSource, MongoConnectionGetsASourceOverTheTreesRecord) {
    auto mongo = record("docs", storage::DbKind::MongoDb);
    mongo.name = "Docs";
    auto* ws = open({mongo}, "docs");
    ASSERT_TRUE(ws->sidebar()->record());

    // The list moves on; whatever the tree holds is what the source is made over.
    auto newer = mongo;
    newer.name = "Docs renamed";
    list->upsert(newer);

    const auto source = ws->mongo_driver_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->record().id, "docs");
    // Compared with the tree's record and not with a fixed name, so the check holds whether or not
    // the tree took the rename.
    EXPECT_EQ(source->record().name, ws->sidebar()->record()->name);
}

TEST_F(WorkspaceMongoSource, OtherKindsAndMissingRecordsGetNone) {
    auto* sqlite = open({sqlite_record("lite")}, "lite");
    EXPECT_EQ(sqlite->mongo_driver_source(), nullptr);

    // The list is empty, so the id matches no record.
    auto* missing = open({}, "gone");
    EXPECT_EQ(missing->mongo_driver_source(), nullptr);
}

}  // namespace
}  // namespace velmo::ui::workspace
