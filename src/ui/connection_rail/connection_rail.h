#pragma once

// The narrow column at the left edge of a workspace window: one icon entry per open connection
// with a stored record, one per connection being opened into the window, and the Add Connection
// button. The host hands it its whole input after every change; the rail keeps no state of its
// own and turns clicks into the host's and the application's calls.

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "storage/connection_record.h"
#include "ui/connection_rail/rail_model.h"

class QMenu;
class QVBoxLayout;

namespace velmo::ui::connection_rail {

inline constexpr int kRailWidth = 72;
inline constexpr int kRailHeaderHeight = 52;

// Where the rail's clicks go.
struct RailTargets {
    std::function<void(std::size_t position)> activate;
    std::function<void(const std::string& id)> cancel_opening;
    std::function<void(storage::StoredConnectionConfig record)> edit_connection;
    std::function<void(const std::string& id)> close_connection;
    std::function<void()> add_connection;
};

// The click action of "Edit Connection…": holds its own copy of the record and hands a fresh
// copy to `open` on every click.
struct EditConnectionAction {
    storage::StoredConnectionConfig record;
    std::function<void(storage::StoredConnectionConfig record)> open;
    void operator()() const;
};

// The click action of "Close Connection": holds the id.
struct CloseConnectionAction {
    std::string id;
    std::function<void(const std::string& id)> close;
    void operator()() const;
};

// The context menu of an entry: "Edit Connection…", a separator, "Close Connection".
QMenu* rail_item_menu(const storage::StoredConnectionConfig& record, const RailTargets& targets,
                      QWidget* parent);

// One entry: the engine tile, its colour tag, status dot and active mark.
class RailEntry : public QWidget {
    Q_OBJECT

  public:
    RailEntry(storage::StoredConnectionConfig record, bool opening, QWidget* parent);

    void set_status(std::uint8_t status);
    void set_active(bool active);
    std::uint8_t status() const { return status_; }
    bool active() const { return active_; }
    bool opening() const { return opening_; }
    const storage::StoredConnectionConfig& record() const { return record_; }

  signals:
    void clicked();
    void menu_requested(const QPoint& global_position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QSize sizeHint() const override;

  private:
    void refresh_tile();

    storage::StoredConnectionConfig record_;
    QPixmap tile_;
    bool opening_ = false;
    std::uint8_t status_ = kStatusConnected;
    bool active_ = false;
    int spin_angle_ = 0;
};

class ConnectionRail : public QFrame {
    Q_OBJECT

  public:
    explicit ConnectionRail(RailTargets targets, QWidget* parent = nullptr);

    // Rebuilds the entries from the host's state.
    void set_state(std::vector<RailItem> items,
                   std::vector<storage::StoredConnectionConfig> opening, std::size_t active,
                   std::size_t count);

    // Entries in order: open connections, then those being opened. Test and screenshot access.
    std::vector<RailEntry*> entries() const;
    RailEntry* entry(const QString& object_name) const;
    QWidget* add_button() const { return add_button_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RailTargets targets_;
    QVBoxLayout* list_ = nullptr;
    QWidget* add_button_ = nullptr;
};

}  // namespace velmo::ui::connection_rail
