/*
 * Gives the welcome tests a real store on disk to work against, with only the credential store
 * faked. A test writes records with store(), calls open_list() to load them through the manager,
 * starts changes inside finish(), then reads the outcome from list_ or, past the model, from the
 * file with stored(). The order matters: records stored after open_list() are not in the model it
 * returned. The file, the manager, the record list and the model are layers over one another, so
 * TearDown takes them apart with care.
 */
#pragma once

// A connection manager on a temporary data folder with the in-memory credential store, the
// application's record list over it and the welcome list model, all without an application
// state; texts in English and the kit's icons registered.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toast.h"
#include "ui/welcome/connection_list/connection_list.h"

namespace velmo::testing {

// Only `kind` follows the argument: a Redis or Sqlite record still carries port 5432 and the host
// and user below, and a file kind has no path until the test sets one.
inline storage::StoredConnectionConfig connection(
    std::string id, std::string name, std::optional<std::string> group = std::nullopt,
    storage::DbKind kind = storage::DbKind::Postgres) {
    storage::StoredConnectionConfig r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.kind = kind;
    r.host = "db.local";
    r.port = 5432;
    r.user = "app";
    r.group = std::move(group);
    return r;
}

class WelcomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        ui::brand::init_assets();
        scratch_.emplace();
        folder_ = scratch_->path();
        store_ = std::make_shared<platform::InMemoryCredentialStore>();
        storage::ConnectionManagerServices services;
        services.credentials = store_;
        manager_ = std::make_shared<storage::ConnectionManager>(folder_ / "connections.json",
                                                                std::move(services));
        window_ = std::make_unique<QWidget>();
        window_->resize(780, 540);
    }
    void TearDown() override {
        // Background store writes still running must end before their folder goes.
        ui::kit::background_pool().waitForDone();
        // The model was built over *records_, so it goes first; the folder goes last, once nothing
        // here uses its files.
        list_.reset();
        records_.reset();
        window_.reset();
        scratch_.reset();
    }

    // Writes the file directly, past the manager and the model. A failed ASSERT_TRUE leaves this
    // helper, not the test that called it.
    void store(const std::vector<storage::StoredConnectionConfig>& records) {
        ASSERT_TRUE(storage::save_connections(manager_->path(), records));
    }
    // A file that cannot be read comes back as an empty vector, just like an empty one, so callers
    // check for that before they take back() or an index.
    std::vector<storage::StoredConnectionConfig> stored() {
        auto records = storage::load_connections(manager_->path());
        return records ? *records : std::vector<storage::StoredConnectionConfig>{};
    }
    // The model over what is stored, once its first load is done.
    ui::welcome::connection_list::ConnectionList& open_list() {
        records_ = std::make_unique<ui::app_state::ConnectionList>(
            std::vector<storage::StoredConnectionConfig>{}, nullptr);
        list_ = std::make_unique<ui::welcome::connection_list::ConnectionList>(*records_, manager_);
        EXPECT_TRUE(test::process_events_until([&] { return !list_->loading(); }));
        return *list_;
    }
    // Runs `start` and waits until the store change it began has ended.
    template <typename Start>
    void finish(Start start) {
        bool done = false;
        // Connected before `start` runs, so a change that ends within the call is counted too. It
        // is cut again below because the handler writes to the local `done`, which is gone once
        // this returns.
        auto connection = QObject::connect(
            list_.get(), &ui::welcome::connection_list::ConnectionList::operation_finished,
            [&] { done = true; });
        start();
        EXPECT_TRUE(test::process_events_until([&] { return done; }));
        QObject::disconnect(connection);
        QApplication::processEvents();
    }
    // Empty when the window has no toast overlay yet.
    std::vector<QString> toasts() {
        std::vector<QString> texts;
        if (auto* overlay = ui::kit::ToastOverlay::find(window_.get())) {
            for (auto* toast : overlay->toasts()) texts.push_back(toast->text());
        }
        return texts;
    }
    std::vector<std::string> list_ids() {
        std::vector<std::string> ids;
        for (const auto& r : list_->records()) ids.push_back(r.id);
        return ids;
    }
    // Opening the stream empties the file first, so nothing of the earlier content remains.
    void corrupt_store() { std::ofstream(manager_->path()) << "{ broken"; }

    std::optional<storage::testing::TempFolder> scratch_;
    std::filesystem::path folder_;
    std::shared_ptr<platform::InMemoryCredentialStore> store_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<ui::app_state::ConnectionList> records_;
    std::unique_ptr<ui::welcome::connection_list::ConnectionList> list_;
};

}  // namespace velmo::testing
