/*
 * Puts a workspace for one record into a real Qt window, so that a test can drive it with focus
 * and a known size. Either entry point first runs make_window, which fills list and window, and
 * leaves ws set once it finishes; host is set by the hosted variant alone. A test must call one of
 * them before it uses ws.
 */
#pragma once

// A workspace on one stored connection, alone in a shown, active window.

#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "ui/app_state/connection_list.h"
#include "ui/app_state/host_frame.h"
#include "ui/brand/brand_assets.h"
#include "ui/connection_host/connection_host.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::workspace::testing {

class WorkspaceWindow : public StoredConnections {
  protected:
    void open(const storage::StoredConnectionConfig& record,
              const ChildViews& views = child_views()) {
        make_window(record);
        ws = new Workspace(shared_manager(), list.get(), record.id, window.get(), views);
        // No layout manages the window here, so the workspace is given the window's 1280 by 800 by
        // hand.
        ws->resize(window->size());
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The same, hosted as the program hosts it: the rail beside it, made before it.
    void open_in_host(const storage::StoredConnectionConfig& record,
                      const ChildViews& views = child_views()) {
        make_window(record);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        connection_host::HostContext context;
        // The id is ignored: whatever the host asks for, it gets the captured copy of this record.
        context.find_record = [record](const std::string&) { return record; };
        context.frame = [](QWidget*, const std::optional<std::string>&, std::size_t,
                           const std::optional<std::string>&) {
            app_state::HostFrame frame;
            frame.rail_visible = true;
            return frame;
        };
        host = new connection_host::ConnectionHost(context, window.get());
        column->addWidget(host);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Made without a parent, unlike in open, because the host is handed the widget on the next
        // line. A window that fails to become active returns above, leaving ws null.
        ws = new Workspace(shared_manager(), list.get(), record.id, nullptr, views);
        host->add_workspace({record.id, app_state::WorkspaceKind::Sql, ws}, 0);
    }

    void make_window(const storage::StoredConnectionConfig& record) {
        brand::init_assets();
        save({record});
        list = std::make_unique<app_state::ConnectionList>(
            std::vector<storage::StoredConnectionConfig>{record}, nullptr);
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
    }

    // Declared before window, so it is destroyed after it: the window's child widgets go while the
    // list they were given still exists.
    std::unique_ptr<app_state::ConnectionList> list;
    std::unique_ptr<QWidget> window;
    Workspace* ws = nullptr;
    connection_host::ConnectionHost* host = nullptr;
};

}  // namespace velmo::ui::workspace::testing
