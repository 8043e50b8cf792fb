#pragma once

// An object tree over stored connections, with the row lookups and menu clicks its tests share.

#include <gtest/gtest.h>

#include <QMenu>

#include <memory>
#include <string>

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

    // Opens a row's menu and runs the entry with this text.
    static void run_menu_entry(SidebarView& view, const std::string& row_id, const QString& text) {
        std::unique_ptr<QMenu> menu(view.row_menu(row_id));
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << text.toStdString();
    }
};

}  // namespace velmo::ui::sidebar::testing
