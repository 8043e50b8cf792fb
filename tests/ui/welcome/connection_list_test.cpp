#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QThreadPool>
#include <cstdint>
#include <fstream>

#include "storage/export_import/connection_files.h"
#include "storage/sidebar_state.h"
#include "welcome_fixture.h"

namespace velmo::testing {
namespace {

TEST_F(WelcomeTest, LoadsRecordsSidebarStateAndUnreadableCount) {
    store({connection("a", "A", "G"), connection("b", "B")});
    {
        // An entry of a newer version is kept in the file but is no record.
        std::ifstream in(manager_->path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        text.insert(text.rfind(']'),
                    ",\n  {\"id\": \"n\", \"name\": \"New\", \"kind\": \"futuredb\"}");
        std::ofstream(manager_->path()) << text;
    }
    storage::SidebarState sidebar;
    sidebar.collapsed_groups = {"G"};
    sidebar.last_opened = {{"b", 42}};
    ASSERT_TRUE(storage::write_sidebar_state(manager_->path(), sidebar));

    auto& list = open_list();
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.collapsed_groups(), (std::set<std::string>{"G"}));
    EXPECT_EQ(list.last_opened().at("b"), 42);
    EXPECT_EQ(list.unreadable_count(), 1u);
    EXPECT_FALSE(list.load_error());
}

TEST_F(WelcomeTest, AFailedFirstLoadEndsLoadingWithTheError) {
    corrupt_store();
    auto& list = open_list();
    EXPECT_FALSE(list.loading());
    EXPECT_TRUE(list.records().empty());
    ASSERT_TRUE(list.load_error());
    EXPECT_TRUE(list.load_error().value_or("").starts_with(
        "Configuration file corrupted or failed to parse: "));
}

// How often the file was opened since `watch` began, from the kernel's account of the folder. The
// kernel folds an event into an equal one just before it, so closes are watched too and the reads
// run on one thread, one after the other.
int opens_of(int watch, const std::string& name) {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        if (got <= 0) return opens;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) && event->len > 0 && name == event->name) ++opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// At start the application's list and the welcome list are made in one turn: the file is read
// once, and both end loading with what it holds, or with why it could not be read. A welcome list
// gone before its read landed leaves the application's list to load for itself, unless it went
// with the application's list, whose child it is in the application.
TEST_F(WelcomeTest, TheStartsTwoListsReadTheFileOnceAndBothEndLoading) {
    enum class Gone : std::uint8_t { Neither, Welcome, Both };
    struct Case {
        const char* name;
        bool corrupt;
        Gone gone;
        int opens;
    };
    auto& pool = ui::kit::background_pool();
    // Put back even when a check below ends the test early.
    struct PoolSize {
        QThreadPool& pool;
        int threads;
        ~PoolSize() { pool.setMaxThreadCount(threads); }
    } restore{pool, pool.maxThreadCount()};
    pool.setMaxThreadCount(1);
    for (const Case c : {Case{"stored records", false, Gone::Neither, 1},
                         Case{"a corrupt file", true, Gone::Neither, 1},
                         Case{"welcome list gone before its read", false, Gone::Welcome, 2},
                         Case{"both lists gone before the read", false, Gone::Both, 1}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(manager_->path());
        store({connection("a", "A"), connection("b", "B", "G")});
        if (c.corrupt) corrupt_store();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);

        records_ = std::make_unique<ui::app_state::ConnectionList>(manager_);
        if (c.gone == Gone::Both) {
            new ui::welcome::connection_list::ConnectionList(*records_, manager_, records_.get());
            records_.reset();
        } else {
            list_ =
                std::make_unique<ui::welcome::connection_list::ConnectionList>(*records_, manager_);
        }
        if (c.gone == Gone::Welcome) list_.reset();
        EXPECT_TRUE(test::process_events_until(
            [&] { return (!records_ || !records_->loading()) && (!list_ || !list_->loading()); }));
        ui::kit::background_pool().waitForDone();
        EXPECT_EQ(opens_of(watch, "connections.json"), c.opens);
        ::close(watch);

        if (!records_) continue;
        if (c.corrupt) {
            ASSERT_TRUE(records_->load_error());
            EXPECT_EQ(records_->load_error(), list_->load_error());
            EXPECT_TRUE(records_->records().empty());
        } else {
            EXPECT_FALSE(records_->load_error());
            std::vector<std::string> ids;
            for (const auto& r : records_->records()) ids.push_back(r.id);
            EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
            if (list_) {
                EXPECT_EQ(list_ids(), ids);
            }
        }
        list_.reset();
        records_.reset();
    }
}

TEST_F(WelcomeTest, AStarThatCannotBeSavedIsTakenBackWithANotice) {
    store({connection("a", "A")});
    auto& list = open_list();
    finish([&] { list.toggle_star("a", window_.get()); });
    EXPECT_TRUE(list.records()[0].starred);
    EXPECT_TRUE(stored()[0].starred);

    corrupt_store();
    bool starred_meanwhile = false;
    finish([&] {
        list.toggle_star("a", window_.get());
        starred_meanwhile = !list.records()[0].starred;  // optimistic: shown at once
    });
    EXPECT_TRUE(starred_meanwhile);
    EXPECT_TRUE(list.records()[0].starred) << "put back after the failed save";
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_TRUE(toasts()[0].startsWith("Failed to update star: Configuration file corrupted"));
}

TEST_F(WelcomeTest, GroupChangesAreConfirmedByTheStoreFirst) {
    store({connection("a", "A"), connection("b", "B", "Staging"), connection("c", "C", "Prod")});
    auto& list = open_list();
    list.set_group_collapsed("Staging", true);
    finish([&] { list.set_group("a", "Prod", window_.get()); });
    EXPECT_EQ(list.records()[0].group, std::optional<std::string>("Prod"));
    EXPECT_EQ(stored()[0].group, std::optional<std::string>("Prod"));

    finish([&] { list.rename_group("Staging", "Test", window_.get()); });
    EXPECT_EQ(list.records()[1].group, std::optional<std::string>("Test"));
    EXPECT_FALSE(list.collapsed_groups().contains("Staging")) << "the renamed group shows open";

    corrupt_store();
    finish([&] { list.rename_group("Test", std::nullopt, window_.get()); });
    EXPECT_EQ(list.records()[1].group, std::optional<std::string>("Test"))
        << "unchanged on failure";
    ASSERT_FALSE(toasts().empty());
    EXPECT_TRUE(toasts().back().startsWith("Failed to update group: "));
}

TEST_F(WelcomeTest, AMoveIsShownAtOnceAndReloadedFromTheStoreWhenItFails) {
    store({connection("a", "A"), connection("b", "B"), connection("c", "C")});
    auto& list = open_list();
    finish([&] {
        list.move_connection("a", std::nullopt, storage::export_import::MoveAnchor::after("c"),
                             window_.get());
    });
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b", "c", "a"}));
    std::vector<std::string> stored_ids;
    for (const auto& r : stored()) stored_ids.push_back(r.id);
    EXPECT_EQ(stored_ids, list_ids());

    // A refused anchor changes nothing and writes nothing.
    list.move_connection("a", std::nullopt, storage::export_import::MoveAnchor::before("deleted"),
                         window_.get());
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b", "c", "a"}));

    // The store moved on under the list: the move fails and the list comes back to the store.
    store({connection("b", "B"), connection("c", "C")});
    finish([&] {
        list.move_connection("a", std::nullopt, storage::export_import::MoveAnchor::before("b"),
                             window_.get());
    });
    EXPECT_TRUE(test::process_events_until([&] {
        return list_ids() == std::vector<std::string>{"b", "c"};
    }));
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(),
              "Failed to move connection: Connection configuration not found: id = a");
}

TEST_F(WelcomeTest, DeleteDropsTheConnectionAndSaysWhenItsPasswordStays) {
    store({connection("a", "A"), connection("b", "B")});
    ASSERT_TRUE(manager_->store_secret("a", "pw"));
    ASSERT_TRUE(manager_->store_secret("b", "pw"));
    auto& list = open_list();
    std::vector<std::string> deleted;
    QObject::connect(records_.get(), &ui::app_state::ConnectionList::deleted,
                     [&](const std::string& id) { deleted.push_back(id); });
    finish([&] { list.delete_connection("a", window_.get()); });
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(*manager_->stored_secret("a"));
    EXPECT_TRUE(toasts().empty());

    // Stored nowhere any more (a reload while the confirmation was open): still a delete, so the
    // connection's open windows close.
    finish([&] { list.delete_connection("gone", window_.get()); });
    EXPECT_EQ(deleted, (std::vector<std::string>{"a", "gone"}));
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(toasts().empty());

    store_->fail_with("keyring locked");
    finish([&] { list.delete_connection("b", window_.get()); });
    store_->fail_with(std::nullopt);
    EXPECT_TRUE(list_ids().empty()) << "the record is gone even though its secret stays";
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_TRUE(toasts()[0].contains("stored password could not be removed"));
    EXPECT_TRUE(toasts()[0].contains("keyring locked"));
}

TEST_F(WelcomeTest, DuplicateLandsDirectlyAfterItsSource) {
    store({connection("m", "Main"), connection("c", "Main Copy")});
    auto& list = open_list();
    finish([&] { list.duplicate_connection("m", window_.get()); });
    ASSERT_EQ(list.records().size(), 3u);
    EXPECT_EQ(list.records()[1].name, "Main Copy 2");
    finish([&] { list.duplicate_connection("gone", window_.get()); });
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(),
              "Failed to duplicate connection: Connection configuration not found: id = gone");
}

TEST_F(WelcomeTest, ExportAndImportReportTheirOutcome) {
    auto pg = connection("p", "Prod");
    auto lite = connection("s", "Shop", std::nullopt, storage::DbKind::Sqlite);
    lite.path = folder_ / "shop.sqlite";
    store({pg, lite});
    auto& list = open_list();
    const auto file = folder_ / "out.json";
    finish([&] { list.export_connections(file, std::nullopt, window_.get()); });
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), "Exported 2 connections (passwords excluded)");

    finish([&] { list.import_connections(file, window_.get()); });
    EXPECT_TRUE(test::process_events_until([&] { return list.records().size() == 4; }));
    EXPECT_EQ(toasts().back(),
              "Imported 2 connections, 1 require re-entering password in Edit Connection");

    std::ofstream(folder_ / "lite.json") << storage::export_import::write_connection_file({lite});
    finish([&] { list.import_connections(folder_ / "lite.json", window_.get()); });
    EXPECT_EQ(toasts().back(), "Imported 1 connections");

    std::ofstream(folder_ / "junk.json") << "[]";
    finish([&] { list.import_connections(folder_ / "junk.json", window_.get()); });
    EXPECT_EQ(toasts().back(), "Import failed: Not a connection file exported by Velmo");

    finish([&] { list.export_connections(folder_, std::nullopt, window_.get()); });
    EXPECT_TRUE(toasts().back().startsWith("Export failed: I/O error: "));
}

TEST_F(WelcomeTest, OpeningAConnectionPutsItFirstInRecent) {
    store({connection("a", "A"), connection("b", "B")});
    storage::SidebarState sidebar;
    sidebar.last_opened = {{"a", 100}};
    ASSERT_TRUE(storage::write_sidebar_state(manager_->path(), sidebar));
    auto& list = open_list();
    const ui::welcome::connection_list::ConnectionListFilter recent{
        "", {}, ui::welcome::connection_list::ListView::Recent};
    EXPECT_EQ(list.rows(recent).size(), 1u);
    list.mark_opened("b");
    const auto rows = list.rows(recent);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*ui::welcome::connection_list::connection_id(rows[0]), "b");
    EXPECT_TRUE(test::process_events_until(
        [&] { return storage::read_sidebar_state(manager_->path()).last_opened.contains("b"); }));
}

TEST_F(WelcomeTest, CollapseWritesOnlyWhenTheSetChanges) {
    store({connection("a", "A", "G")});
    auto& list = open_list();
    int notified = 0;
    QObject::connect(list_.get(), &ui::welcome::connection_list::ConnectionList::changed,
                     [&] { ++notified; });
    list.set_group_collapsed("G", false);
    EXPECT_EQ(notified, 0);
    list.set_group_collapsed("G", true);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(test::process_events_until([&] {
        return storage::read_sidebar_state(manager_->path()).collapsed_groups ==
               std::vector<std::string>{"G"};
    }));
    list.set_group_collapsed("G", true);
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace velmo::testing
