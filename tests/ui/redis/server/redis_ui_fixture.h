#pragma once

// Redis views against the test servers: a connection manager wired to the real engines, records of
// the standalone servers with their passwords stored, and a driver of the same connection for
// setting keys up. Each test works under a prefix of its own, so tests can run side by side.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "db/redis/kv_driver.h"
#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "storage/connection_file.h"
#include "support/qt_application.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::ui::redis::testing {

enum class Product : std::uint8_t { Redis, Valkey };

inline std::string product_name(const ::testing::TestParamInfo<Product>& info) {
    return info.param == Product::Valkey ? "Valkey" : "Redis";
}

class RedisUi : public engine_wiring::testing::WiredManagerTest {
  protected:
    std::shared_ptr<storage::ConnectionManager> shared_manager() {
        return std::shared_ptr<storage::ConnectionManager>(&manager(), [](auto*) {});
    }

    storage::StoredConnectionConfig standalone_record(
        const test_servers::RedisServer& server, std::string id,
        storage::DbKind kind = storage::DbKind::Redis) {
        auto r = record(std::move(id), kind);
        r.host = server.host;
        r.port = static_cast<std::uint16_t>(server.port);
        store_password(r, server.password);
        return r;
    }
    // Saves the product's standalone server as the record "kv"; a missing server fails or skips
    // the test (the caller returns when `IsSkipped()` or `HasFatalFailure()`).
    void save_standalone(Product product, storage::StoredConnectionConfig& saved) {
        VELMO_REQUIRE_SERVER(
            server, product == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        saved = standalone_record(
            server, "kv",
            product == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
        save({saved});
    }
    // A Sentinel-managed record: the Sentinel's own password apart from the data nodes'.
    storage::StoredConnectionConfig sentinel_record(const test_servers::SentinelSet& set,
                                                    std::string id, storage::DbKind kind) {
        auto r = record(std::move(id), kind);
        r.host = set.host;
        r.port = static_cast<std::uint16_t>(set.port);
        r.redis.mode = storage::RedisMode::Sentinel;
        r.redis.master_name = set.master_name;
        r.redis.sentinel_auth = storage::SentinelAuth::Separate;
        store_password(r, set.master_password);
        EXPECT_TRUE(manager().store_secret(
            storage::secret_entry_name(r.id, storage::SecretKind::SentinelPassword), set.password));
        return r;
    }
    void save(std::vector<storage::StoredConnectionConfig> records) {
        ASSERT_TRUE(storage::save_connections(folder / "connections.json", records));
    }
    std::shared_ptr<db::redis::KvDriver> driver_of(const storage::StoredConnectionConfig& r) {
        auto driver = manager().get_kv_driver(r);
        EXPECT_TRUE(driver) << driver.error().display();
        return driver ? *driver : nullptr;
    }
    // The driver of the saved record `id` on `server`, signed in as `user` (password "pw-" and the
    // name), whom `admin` makes anew with every key and command and then `rules`.
    std::shared_ptr<db::redis::KvDriver> limited_driver(db::redis::KvDriver& admin,
                                                        const test_servers::RedisServer& server,
                                                        const std::string& user, std::string id,
                                                        const std::vector<std::string>& rules) {
        std::vector<std::string> all{"on", ">pw-" + user, "~*", "+@all"};
        all.insert(all.end(), rules.begin(), rules.end());
        if (!admin.acl_set_user(user, true, all)) {
            ADD_FAILURE() << "could not make the user " << user;
            return nullptr;
        }
        auto r = standalone_record(server, std::move(id));
        r.user = user;
        store_password(r, "pw-" + user);
        save({r});
        return driver_of(r);
    }
    // The driver of a saved cluster record named `id`, entered through the first primary.
    std::shared_ptr<db::redis::KvDriver> cluster_driver(
        const test_servers::RedisCluster& cluster, std::string id,
        storage::DbKind kind = storage::DbKind::Redis) {
        auto r = record(std::move(id), kind);
        r.host = cluster.host;
        r.port = static_cast<std::uint16_t>(cluster.ports.front());
        r.redis.mode = storage::RedisMode::Cluster;
        save({r});
        return driver_of(r);
    }
    // A prefix no other test process uses.
    static std::string unique_prefix() {
        return "ui:" + std::to_string(::getpid()) + ":" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    }
    static void fill(const std::shared_ptr<db::redis::KvDriver>& driver, std::uint32_t db,
                     const std::string& prefix, int count) {
        std::vector<db::redis::CommandWords> commands;
        for (int i = 0; i < count; ++i) {
            commands.push_back({"SET", prefix + std::to_string(i), "v"});
            if (commands.size() == 1000 || i + 1 == count) {
                ASSERT_TRUE(driver->run_pipeline(db, commands));
                commands.clear();
            }
        }
    }
    static void drop(const std::shared_ptr<db::redis::KvDriver>& driver, std::uint32_t db,
                     const std::string& prefix) {
        if (!driver) return;
        (void)driver->run_pipeline(
            db, {{"EVAL",
                  "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('UNLINK', k) end",
                  "0", prefix + "*"}});
    }
    static bool exists(const std::shared_ptr<db::redis::KvDriver>& driver, std::uint32_t db,
                       const std::string& key) {
        auto details = driver->key_details(db, {key});
        return details && !details->empty() && (*details)[0].has_value();
    }

    template <typename Done>
    static bool wait_for(Done done, int timeout_ms = 15000) {
        return velmo::test::process_events_until(done, timeout_ms);
    }
    static QStringList toasts(QWidget* window) {
        QStringList texts;
        if (auto* overlay = kit::ToastOverlay::find(window)) {
            for (auto* toast : overlay->toasts()) texts << toast->text();
        }
        return texts;
    }
    static bool has_toast(QWidget* window, const QString& text) {
        return toasts(window).contains(text);
    }
    template <typename T>
    static T* top_dialog(QWidget* window) {
        const auto dialogs = kit::open_dialogs(window);
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if (auto* d = qobject_cast<T*>(*it); d && !d->is_closing()) return d;
        }
        return nullptr;
    }
};

}  // namespace velmo::ui::redis::testing
