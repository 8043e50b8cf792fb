/*
 * Keeps a host's node list, its chosen node and the connections opened so far consistent while
 * answers arrive from the background. load_nodes fills the list and may pass a first choice to the
 * host's callback; select_node records a choice, connects if no connection is cached and tells the
 * host what to refresh; active_driver turns the resulting NodeChoice into the connection to work
 * on. The generation counter shared through NodeHost decides whether a late answer still counts.
 * NodePicker and NodeErrorView only display this state, and the host has to push each change into
 * them.
 */
#include "ui/redis/node_choice/node_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::redis::node_choice {

using db::redis::KvDriver;

std::vector<NodeEntry> node_entries(const db::redis::RedisTopology& topology) {
    std::vector<NodeEntry> entries;
    entries.reserve(topology.nodes.size());
    // Every role other than Replica counts as primary here.
    for (const auto& node : topology.nodes)
        entries.push_back({node.address, node.role != db::redis::NodeRole::Replica, node.healthy});
    return entries;
}

std::optional<std::string> automatic_choice(const NodeChoice& choice) {
    // An earlier choice is never overridden, so loading the list again does not move the user to
    // another node. The size test also guarantees that front() below has an element. For a replica
    // A followed by primaries B and C the answer is B.
    if (choice.nodes.size() < 2 || choice.chosen) return std::nullopt;
    for (const auto& entry : choice.nodes) {
        if (entry.is_primary) return entry.address;
    }
    return choice.nodes.front().address;
}

std::shared_ptr<KvDriver> node_sessions_get(const NodeChoice& choice, const std::string& address) {
    // find() leaves the map as it is; a null result stands for "no connection cached for this
    // address".
    const auto it = choice.sessions.find(address);
    return it == choice.sessions.end() ? nullptr : it->second;
}

std::shared_ptr<KvDriver> active_driver(const NodeChoice& choice,
                                        const std::shared_ptr<KvDriver>& own) {
    if (choice.nodes.size() < 2) return own;
    // Null, not `own`, so that a host with several nodes does not show data from its own
    // connection as if it came from a chosen node.
    if (!choice.chosen) return nullptr;
    return node_sessions_get(choice, *choice.chosen);
}

QString node_label(const NodeEntry& entry) {
    auto label = kit::tr(
        "redis.server_tab.node_label",
        {{"addr", entry.address},
         {"role", kit::to_utf8(kit::tr(entry.is_primary ? "redis.server_tab.node_role_primary"
                                                        : "redis.server_tab.node_role_replica"))}});
    if (!entry.healthy) label += kit::tr("redis.server_tab.node_unhealthy");
    return label;
}

// A chosen address that a newer list no longer holds falls through to the "select" text, although
// `chosen` itself stays set.
QString picker_label(const NodeChoice& choice) {
    if (choice.chosen) {
        for (const auto& entry : choice.nodes) {
            if (entry.address == *choice.chosen) return node_label(entry);
        }
    }
    return kit::tr("redis.server_tab.select_node");
}

NodePicker::NodePicker(const QString& id, std::function<void(const std::string&)> on_select,
                       QWidget* parent)
    : QPushButton(parent), on_select_(std::move(on_select)) {
    setObjectName(id);
    setIcon(kit::asset_icon(QStringLiteral("icons/network.svg")));
    setStyleSheet(
        kit::button_style_sheet(kit::ButtonStyle::Secondary, kit::ButtonSize::Small, true));
    connect(this, &QPushButton::clicked, this, [this] {
        auto* menu = make_menu(this);
        // popup() returns at once while the menu is still open, so the menu cannot be freed here
        // and deletes itself on closing. Without this, each click would leave one more menu under
        // the button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

// Copies only the nodes and the choice, so the button holds no connection open. The menu is built
// from these copies at each click, so the host must call this after every change to either.
void NodePicker::apply(const NodeChoice& choice) {
    nodes_ = choice.nodes;
    chosen_ = choice.chosen;
    NodeChoice shown;
    shown.nodes = nodes_;
    shown.chosen = chosen_;
    setText(picker_label(shown));
}

QMenu* NodePicker::make_menu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->setObjectName(objectName() + "-menu");
    // The menu may be given another parent and outlive the picker, hence the guarded pointer. The
    // address is captured by value because the next apply() replaces nodes_.
    QPointer<const NodePicker> self(this);
    for (const auto& entry : nodes_) {
        auto* action = menu->addAction(kit::plain_label(node_label(entry)));
        action->setCheckable(true);
        action->setChecked(chosen_ && *chosen_ == entry.address);
        connect(action, &QAction::triggered, menu, [self, address = entry.address] {
            if (self && self->on_select_) self->on_select_(address);
        });
    }
    return menu;
}

NodeErrorView::NodeErrorView(std::function<void()> on_retry, QWidget* parent) : QWidget(parent) {
    setObjectName("node-error");
    // A plain QWidget subclass does not paint a style sheet's background or border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    const auto restyle = [this] {
        // The id selector keeps the border and background off the label and button inside. The
        // colours are written into the sheet as text, so it is built again on each theme change.
        setStyleSheet(QStringLiteral("#node-error { border: 1px solid %1; border-radius: 6px; "
                                     "background: %2; }")
                          .arg(kit::theme_css("border"), kit::theme_css("group_box.background")));
    };
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, restyle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    text_ = new QLabel(this);
    text_->setObjectName("node-error-text");
    text_->setWordWrap(true);
    // Error text may hold characters that QLabel would otherwise take for markup.
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(text_, 1);
    retry_ = new kit::Button(kit::tr("redis.server_tab.node_retry"), this);
    retry_->setObjectName("node-retry");
    retry_->set_size(kit::ButtonSize::Small);
    row->addWidget(retry_);
    connect(retry_, &QPushButton::clicked, this, [on_retry = std::move(on_retry)] {
        if (on_retry) on_retry();
    });
}

void NodeErrorView::set_error(const QString& error) {
    text_->setText(kit::tr("redis.server_tab.node_connect_failed", {{"err", kit::to_utf8(error)}}));
}

NodeErrorView* render_node_error(const QString& error, std::function<void()> on_retry,
                                 QWidget* parent) {
    auto* view = new NodeErrorView(std::move(on_retry), parent);
    view->set_error(error);
    return view;
}

void load_nodes(const NodeHost& host, const std::shared_ptr<KvDriver>& driver,
                std::function<void(const std::string&)> select) {
    // `host` is copied into the answer's callback, but its choice and generation are raw pointers,
    // so both must still be valid when the answer arrives.
    if (!driver || !host.owner) return;
    kit::run_in_background(
        host.owner.data(), [driver] { return driver->topology(); },
        [host, select = std::move(select)](db::redis::KvResult<db::redis::RedisTopology> topology) {
            if (topology) {
                host.choice->nodes = node_entries(*topology);
                // When a node is chosen here the redraw is left to `select`, as select_node
                // redraws by itself. In the other cases, a failed read included, the redraw below
                // runs.
                if (auto address = automatic_choice(*host.choice)) {
                    select(*address);
                    return;
                }
            }
            if (host.redraw) host.redraw();
        });
}

void select_node(const NodeHost& host, const std::shared_ptr<KvDriver>& driver,
                 const std::string& address) {
    if (!host.owner) return;
    host.choice->chosen = address;
    host.choice->error.reset();
    // Raised before anything else can start, so answers to earlier requests stop matching. If A is
    // chosen at generation 5 and B at 6 while A still connects, A's answer carries 5, is dropped
    // and is not cached.
    const auto generation = ++*host.generation;
    if (host.on_switch) host.on_switch();
    if (node_sessions_get(*host.choice, address)) {
        if (host.reload) host.reload();
        if (host.redraw) host.redraw();
        return;
    }
    // With no driver nothing is opened: the choice stays set and only the redraw at the end runs.
    if (driver) {
        kit::run_in_background(
            host.owner.data(), [driver, address] { return driver->node_driver(address); },
            [host, generation, address](db::redis::KvResult<std::shared_ptr<KvDriver>> connection) {
                // The address is compared as well, which covers a host that changed or cleared the
                // choice without raising the generation.
                if (*host.generation != generation || !host.choice->chosen ||
                    *host.choice->chosen != address)
                    return;
                if (!connection) {
                    host.choice->error = connection.error().display();
                } else {
                    // Stored before reload() runs, because active_driver finds the connection
                    // through this map.
                    host.choice->sessions[address] = std::move(*connection);
                    if (host.reload) host.reload();
                }
                if (host.redraw) host.redraw();
            });
    }
    // Runs while the connection is still being opened, so the host can show the new choice at
    // once; active_driver gives null until the answer is in.
    if (host.redraw) host.redraw();
}

}  // namespace velmo::ui::redis::node_choice
