#pragma once

// A workspace on one stored connection, alone in a shown, active window.

#include <QTest>
#include <memory>
#include <vector>

#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::workspace::testing {

class WorkspaceWindow : public StoredConnections {
  protected:
    void open(const storage::StoredConnectionConfig& record,
              const ChildViews& views = child_views()) {
        brand::init_assets();
        save({record});
        list = std::make_unique<app_state::ConnectionList>(
            std::vector<storage::StoredConnectionConfig>{record}, nullptr);
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        ws = new Workspace(shared_manager(), list.get(), record.id, window.get(), views);
        ws->resize(window->size());
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<app_state::ConnectionList> list;
    std::unique_ptr<QWidget> window;
    Workspace* ws = nullptr;
};

}  // namespace velmo::ui::workspace::testing
