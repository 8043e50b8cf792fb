#pragma once

// An object tree over stored connections, with the row lookups and menu clicks its tests share.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "support/qt_application.h"
#include "ui/kit/background_task.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::sidebar::testing {

class SidebarFixture : public workspace::testing::StoredConnections {
  protected:
    // Jobs a test's last step started (a reload after a restore, say) still use the manager:
    // they end before it goes.
    void TearDown() override {
        kit::background_pool().waitForDone(15000);
        StoredConnections::TearDown();
    }

    // A record of an empty DuckDB file of that name in the test folder.
    storage::StoredConnectionConfig duckdb_record(const std::string& id, const std::string& file) {
        auto r = record(id, storage::DbKind::DuckDb);
        r.path = folder / file;
        duckdb_database db = nullptr;
        EXPECT_EQ(duckdb_open(r.path->string().c_str(), &db), DuckDBSuccess);
        duckdb_close(&db);
        return r;
    }

    std::unique_ptr<SidebarView> sidebar(const std::string& id) {
        auto view = std::make_unique<SidebarView>(id, shared_manager());
        view->resize(320, 600);
        view->show();
        return view;
    }

    static bool has_row(const SidebarView& view, const std::string& id) {
        return view.tree_model()->index_of(id).isValid();
    }

    static bool wait_for_row(const SidebarView& view, const std::string& id, bool present = true) {
        return test::process_events_until([&] { return has_row(view, id) == present; }, 15000);
    }

    // The database list has loaded and one entry is chosen; a slow peer under a full parallel
    // run gets half a minute. A failure says where the tree stood.
    static ::testing::AssertionResult list_loaded(const SidebarView& view) {
        const bool done = test::process_events_until(
            [&] {
                return view.model().schemas.state == SchemaListState::State::Loaded &&
                       view.model().selected_schema.has_value();
            },
            30000);
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "list state " << static_cast<int>(view.model().schemas.state) << ", chosen "
               << view.model().selected_schema.value_or("(none)") << ", error "
               << view.model().database_list_error.value_or("(none)");
    }

    // The kinds of object the view asks the workspace for from now on, session switches left out.
    static std::shared_ptr<std::vector<workspace::ObjectRequestKind>> record_requests(
        SidebarView& view) {
        auto kinds = std::make_shared<std::vector<workspace::ObjectRequestKind>>();
        QObject::connect(&view, &workspace::SidebarPane::object_requested,
                         [kinds](const workspace::ObjectRequest& request) {
                             if (request.kind != workspace::ObjectRequestKind::UseSession)
                                 kinds->push_back(request.kind);
                         });
        return kinds;
    }

    // Clicks the chevron of a row, as the user folds or unfolds a table or a folder.
    static void click_toggle(SidebarView& view, const std::string& id) {
        const QRect box = view.toggle_rect(id);
        if (box.isEmpty()) {
            ADD_FAILURE() << "no chevron on " << id;
            return;
        }
        QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, box.center());
    }

    // Opens a row's menu and runs the entry with this text.
    static void run_menu_entry(SidebarView& view, const std::string& row_id, const QString& text) {
        std::unique_ptr<QMenu> menu(view.row_menu(row_id));
        if (!menu) {
            ADD_FAILURE() << "no menu on " << row_id;
            return;
        }
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << text.toStdString();
    }
};

}  // namespace velmo::ui::sidebar::testing
