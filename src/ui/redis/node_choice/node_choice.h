#pragma once

// The node choice of the tabs that show one node of a Sentinel or cluster deployment at a time
// (the server tab, the users tab): the nodes of the driver's topology, the chosen one, the error of
// the last failed connection to it and one cached connection per node; the picker button, the
// node error view, and the steps every host follows to fill the list and to choose a node.

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"

class QLabel;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis::node_choice {

struct NodeEntry {
    std::string address;  // as the topology gives it
    bool is_primary = true;
    bool healthy = true;
    bool operator==(const NodeEntry&) const = default;
};

struct NodeChoice {
    std::vector<NodeEntry> nodes;
    std::optional<std::string> chosen;
    std::optional<std::string> error;
    // One connection per node address (compared byte for byte), kept for the host's life.
    std::map<std::string, std::shared_ptr<db::redis::KvDriver>> sessions;
};

std::vector<NodeEntry> node_entries(const db::redis::RedisTopology& topology);
// The node a host chooses by itself once the list arrives: with two or more entries and nothing
// chosen, the first primary, else the first entry.
std::optional<std::string> automatic_choice(const NodeChoice& choice);
std::shared_ptr<db::redis::KvDriver> node_sessions_get(const NodeChoice& choice,
                                                       const std::string& address);
// The connection a host works on: its own with fewer than two nodes, else the chosen node's
// cached one, or none while no node is chosen or its connection is not open yet.
std::shared_ptr<db::redis::KvDriver> active_driver(const NodeChoice& choice,
                                                   const std::shared_ptr<db::redis::KvDriver>& own);

// "<addr> · Master", "<addr> · Replica", with " (down)" for an unhealthy node.
QString node_label(const NodeEntry& entry);
// The picker's label: the chosen entry's, else "Select node".
QString picker_label(const NodeChoice& choice);

// The picker button; `apply` takes the host's current choice, a click opens the menu of nodes
// with a check mark on the chosen one, and picking an item calls `on_select` with its address.
class NodePicker : public QPushButton {
    Q_OBJECT

  public:
    NodePicker(const QString& id, std::function<void(const std::string&)> on_select,
               QWidget* parent = nullptr);
    void apply(const NodeChoice& choice);
    // The menu as a click opens it (the caller owns it).
    class QMenu* make_menu(QWidget* parent) const;

  private:
    std::vector<NodeEntry> nodes_;
    std::optional<std::string> chosen_;
    std::function<void(const std::string&)> on_select_;
};

// "Cannot connect to this node: <err>" with the "node-retry" button running `on_retry`.
class NodeErrorView : public QWidget {
    Q_OBJECT

  public:
    explicit NodeErrorView(std::function<void()> on_retry, QWidget* parent = nullptr);
    void set_error(const QString& error);
    QLabel* text() const { return text_; }
    kit::Button* retry() const { return retry_; }

  private:
    QLabel* text_;
    kit::Button* retry_;
};

NodeErrorView* render_node_error(const QString& error, std::function<void()> on_retry,
                                 QWidget* parent = nullptr);

// What a host gives the shared steps: its choice, its generation counter and what to do on it.
struct NodeHost {
    QPointer<QObject> owner;
    NodeChoice* choice = nullptr;
    std::uint64_t* generation = nullptr;
    std::function<void()> reload;  // loads the current page or list on the active driver
    std::function<void()> redraw;
    std::function<void()> on_switch;  // what a host drops when the node changes
};

// Reads the topology on `driver` in the background; on success replaces the list and, when
// `automatic_choice` names a node, chooses it with `select`. A failure changes nothing.
void load_nodes(const NodeHost& host, const std::shared_ptr<db::redis::KvDriver>& driver,
                std::function<void(const std::string&)> select);
// Chooses `address`: sets it and clears the error, raises the generation (earlier answers are
// then dropped), then reloads on the cached connection, or opens one with `node_driver` and keeps
// it only when the generation and the choice still match.
void select_node(const NodeHost& host, const std::shared_ptr<db::redis::KvDriver>& driver,
                 const std::string& address);

}  // namespace velmo::ui::redis::node_choice
