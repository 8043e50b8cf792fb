/*
 * Checks which records get a MongoDB driver source and what calling a source returns when the
 * manager refuses its record. Both tests share a manager that has no services and a record named
 * "Prod", of which only the kind varies.
 */
#include "ui/app_state/driver_sources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/connection_enums.h"

namespace velmo::ui::app_state {
namespace {

std::shared_ptr<storage::ConnectionManager> unopened_manager() {
    // Builds over a path it never reads: the sources here only reach the kind check.
    return std::make_shared<storage::ConnectionManager>(
        std::filesystem::temp_directory_path() / "velmo-driver-sources-unused.json",
        storage::ConnectionManagerServices{});
}

storage::StoredConnectionConfig record_of(storage::DbKind kind) {
    storage::StoredConnectionConfig r;
    r.id = "c1";
    r.name = "Prod";
    r.kind = kind;
    return r;
}

TEST(MongoDriverSourceFor, OnlyMongoRecordsGetASource) {
    const auto manager = unopened_manager();
    // Walks the name table by index and casts the index to the kind, so the table must stay in
    // enum order; a kind added to it is covered here at once.
    for (std::size_t i = 0; i < storage::kDbKindNames.size(); ++i) {
        const auto kind = static_cast<storage::DbKind>(i);
        const auto source = mongo_driver_source_for(record_of(kind), manager);
        EXPECT_EQ(source != nullptr, kind == storage::DbKind::MongoDb) << storage::kDbKindNames[i];
    }
    EXPECT_EQ(mongo_driver_source_for(std::nullopt, manager), nullptr);
    EXPECT_EQ(mongo_driver_source_for(record_of(storage::DbKind::MongoDb), nullptr), nullptr);
}

TEST(MongoDriverSource, KeepsItsCopyAndGivesTheManagersFailureText) {
    // Built directly with a SQLite record, since the factory function would give no source for it;
    // that way the call reaches the manager's kind check.
    auto record = record_of(storage::DbKind::Sqlite);
    const MongoDriverSource source(record, unopened_manager());
    // Changes the caller's record after construction; the source must still say "Prod", both in
    // its record and in its error text.
    record.name = "Renamed";
    EXPECT_EQ(source.record().name, "Prod");
    // Callable any number of times; each call goes through the manager again.
    for (int call = 0; call < 2; ++call) {
        const auto driver = source();
        ASSERT_FALSE(driver);
        EXPECT_EQ(driver.error(), "Prod is not a MongoDB connection");
    }
}

}  // namespace
}  // namespace velmo::ui::app_state
