#pragma once

// The root view of a workspace window: the connections open in it, one shown at a time, the rail
// of them at the left edge, the window title equal to the shown connection's name, keyboard focus
// carried along when the user switches, and the ten connection_host actions. The application
// state adds and removes connections; the host never opens or closes one itself.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_record.h"
#include "ui/app_state/host_frame.h"
#include "ui/app_state/hosted_views.h"
#include "ui/connection_host/host_model.h"

class QStackedWidget;

namespace velmo::ui::connection_rail {
class ConnectionRail;
}

namespace velmo::ui::connection_host {

// What the host reads of and hands to a hosted view beyond its widget. Workspaces implement it
// and emit a `state_changed()` signal when their rail status may have changed; views without it
// count as connected and take the focus themselves.
class HostedViewHooks {
  public:
    virtual ~HostedViewHooks() = default;
    // 0 connecting, 1 connected, 2 failed.
    virtual std::uint8_t rail_status() const = 0;
    // The element inside the view that takes the focus when the view is shown.
    virtual QWidget* focus_target() { return nullptr; }
    // The title row's left inset, set by the host on every frame.
    virtual void set_host_inset(float /*inset*/) {}
};

// What the host reads of the application. `app_state_context()` reads the installed state; with
// no state there are no records and nothing is being opened.
struct HostContext {
    std::function<std::optional<storage::StoredConnectionConfig>(const std::string& id)>
        find_record;
    // The frame's decisions: title to set, rail shown, ids being opened into the window.
    std::function<app_state::HostFrame(
        QWidget* window, const std::optional<std::string>& active_connection_id, std::size_t count,
        const std::optional<std::string>& last_title)>
        frame;
    // Shows the connections window, remembering `window` as the one to add connections to.
    std::function<void(QWidget* window)> show_connections;
    // Cancels the open in progress of the connection.
    std::function<void(const std::string& id)> cancel_opening;
    // The rail menu: edit the record in its connection window; close with the discard question.
    std::function<void(storage::StoredConnectionConfig record)> edit_connection;
    std::function<void(const std::string& id)> close_connection;
    // Notifications that make the host redraw (connection list and connecting set changes).
    std::function<void(QObject* receiver, std::function<void()> on_change)> observe;
};

HostContext app_state_context();

class ConnectionHost : public QWidget, public app_state::HostView {
    Q_OBJECT

  public:
    explicit ConnectionHost(QWidget* parent = nullptr);
    ConnectionHost(HostContext context, QWidget* parent);
    ~ConnectionHost() override;

    // HostView
    std::vector<Hosted> hosted() const override;
    std::optional<std::size_t> active_index() const override;
    void add_workspace(Hosted workspace, std::size_t position) override;
    bool select_connection(const std::string& connection_id) override;
    void remove_connection(const std::string& connection_id) override;

    // Shows the connection at this position (the rail's click); nothing when out of range or
    // already shown.
    void activate_index(std::size_t position);
    std::size_t count() const { return model_.size(); }
    const HostModel& model() const { return model_; }
    QWidget* active_view() const;
    connection_rail::ConnectionRail* rail() const { return rail_; }
    // The title last given to the window.
    const std::optional<std::string>& window_title_set() const { return window_title_; }

    // Applies the current state: title, rail, shown view. Runs after every change.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private slots:
    void on_view_state_changed();

  private:
    struct Slot {
        Hosted hosted;
        QPointer<QWidget> saved_focus;
    };

    void save_focus();
    void restore_focus();
    void show_active();
    void on_focus_changed(QWidget* old_widget, QWidget* now);
    void register_actions();
    void queue_refresh();
    void update_rail(const std::vector<std::string>& opening);
    void switch_to(std::size_t position);
    QWidget* window_widget() const;

    HostContext context_;
    HostModel model_;
    std::vector<Slot> slots_;  // parallel to model_.entries()
    std::uint64_t next_view_key_ = 0;
    std::optional<std::string> window_title_;
    QStackedWidget* stack_ = nullptr;
    connection_rail::ConnectionRail* rail_ = nullptr;
    QWidget* rail_motion_ = nullptr;
    bool refresh_queued_ = false;
};

// The slot `ViewFactories::make_host`: a host as the content of `window`.
QWidget* make_host(QWidget* window);

}  // namespace velmo::ui::connection_host
