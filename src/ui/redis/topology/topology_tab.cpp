/*
 * Shows a deployment's nodes in a table, with a mode chip, a summary line and the Sentinel peers.
 * The state is loading, failed or a loaded topology, and render picks the stacked page and header
 * from it. reload enters the loading state and asks the driver in the background; its answer
 * either becomes the failed state or goes through apply_topology, which fills the table before it
 * renders. A generation counter ties each answer to the reload that asked for it.
 */
#include "ui/redis/topology/topology_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/chip.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::redis::topology {

namespace {

// Indexes into body_; they must match the order in which the constructor adds its pages.
constexpr int kLoadingPage = 0;
constexpr int kFailedPage = 1;
constexpr int kLoadedPage = 2;
constexpr int kEmptyPage = 3;

// Widths are for a text scale of 1 and go through scaled_px before they reach the table.
struct Column {
    const char* title_key;
    int width;
};
// The order is shared with the cell texts in apply_topology, which fills five columns and treats
// the last as the status.
constexpr Column kColumns[] = {{"redis.topology.col_address", 190},
                               {"redis.topology.col_role", 90},
                               {"redis.topology.col_master", 190},
                               {"redis.topology.col_slots", 200},
                               {"redis.topology.col_status", 160}};

// The shared icon item; `key` is its text's key, followed in the interface language.
QWidget* icon_line(const QString& icon, const char* key, QWidget* parent) {
    auto* item =
        ui::content::status_bar::icon_item(icon, kit::tr(key), std::nullopt, nullptr, parent);
    // The lambda keeps the bare `key` pointer, so the key must outlive the item; the callers here
    // pass string literals.
    kit::follow_language(item, [item, key] { item->set_title(kit::tr(key)); });
    return item;
}

}  // namespace

// Builds every page up front, since render and apply_topology use the table, error panel and
// Sentinel box without checking that they exist. The first load or render therefore has to come
// after all the widgets are made.
TopologyTab::TopologyTab(std::shared_ptr<db::redis::KvDriver> driver,
                         std::optional<RedisTopology> initial, QWidget* parent)
    : QWidget(parent), driver_(std::move(driver)) {
    setObjectName("redis-topology-tab");
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    mode_ = new kit::Chip({}, kit::ChipTone::Primary, true, this);
    mode_->setObjectName("topology-mode");
    header->addWidget(mode_);
    summary_ = new QLabel(this);
    summary_->setObjectName("topology-summary");
    header->addWidget(summary_, 1);
    auto* refresh = new kit::Button(QString(), this);
    kit::set_text_following_language(refresh, "redis.topology.refresh");
    refresh->setObjectName("topology-refresh");
    refresh->set_size(kit::ButtonSize::Small);
    refresh->set_icon_path("icons/refresh-cw.svg");
    header->addWidget(refresh);
    column->addLayout(header);

    body_ = new QStackedWidget(this);
    body_->addWidget(icon_line("icons/loader.svg", "redis.topology.loading", body_));
    auto* failed = new QWidget(body_);
    auto* failed_column = new QVBoxLayout(failed);
    failed_column->setContentsMargins(0, 0, 0, 0);
    error_ = new kit::ErrorPanel(QStringLiteral("topology-error"), failed);
    failed_column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    auto* retry = new kit::Button(QString(), failed);
    kit::set_text_following_language(retry, "redis.topology.retry");
    retry->setObjectName("topology-retry");
    retry->set_size(kit::ButtonSize::Small);
    buttons->addWidget(retry);
    buttons->addStretch(1);
    failed_column->addLayout(buttons);
    failed_column->addStretch(1);
    body_->addWidget(failed);

    auto* loaded = new QWidget(body_);
    auto* loaded_column = new QVBoxLayout(loaded);
    loaded_column->setContentsMargins(0, 0, 0, 0);
    sentinels_ = new QFrame(loaded);
    sentinels_->setObjectName("topology-sentinels");
    static_cast<QFrame*>(sentinels_)->setFrameShape(QFrame::StyledPanel);
    sentinel_lines_ = new QVBoxLayout(sentinels_);
    loaded_column->addWidget(sentinels_);
    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), loaded);
    table_->setObjectName("topology-table");
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setShowGrid(false);
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
        table_->setColumnWidth(static_cast<int>(i), kit::scaled_px(kColumns[i].width));
    // A text size chosen while the tab is shown widens or narrows the columns at once; a column
    // the user dragged to another width keeps it.
    connect(&kit::Theme::global(), &kit::Theme::changed, table_,
            [table = table_, shown = std::make_shared<double>(kit::text_scale())] {
                // `shown` is the scale the current widths were set for. It lives behind a shared
                // pointer so that this lambda can update it between calls.
                const double scale = kit::text_scale();
                // The theme signal also arrives for changes that leave the text size alone; those
                // must not touch the widths.
                if (scale == *shown) return;
                for (std::size_t i = 0; i < std::size(kColumns); ++i) {
                    const int column = static_cast<int>(i);
                    // Only a column still at its default for the old scale is resized. Going from
                    // scale 1 to 1.5, an address column at 190 matches 190 * 1 and is widened,
                    // while one dragged to 240 does not match and stays.
                    if (table->columnWidth(column) == std::lround(kColumns[i].width * *shown))
                        table->setColumnWidth(column, kit::scaled_px(kColumns[i].width));
                }
                *shown = scale;
            });
    kit::follow_language(table_, [table = table_] {
        // Setting the labels creates the header items that are still missing, so it must come
        // before the loop that uses them. The ids topology-col-0 to topology-col-4 stay the same
        // in every language.
        QStringList titles;
        for (const auto& c : kColumns) titles << kit::tr(c.title_key);
        table->setHorizontalHeaderLabels(titles);
        for (int i = 0; i < table->columnCount(); ++i)
            table->horizontalHeaderItem(i)->setData(kColumnIdRole,
                                                    QStringLiteral("topology-col-%1").arg(i));
    });
    loaded_column->addWidget(table_, 1);
    // Focus given to the tab lands in the node table, where the arrow keys move.
    setFocusProxy(table_);
    body_->addWidget(loaded);
    body_->addWidget(icon_line("icons/inbox.svg", "redis.topology.empty", body_));
    column->addWidget(body_, 1);

    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(retry, &QPushButton::clicked, this, [this] { reload(); });
    // A topology handed in by the caller is shown at once and saves the first request; an empty
    // one still counts as loaded and leads to the empty page.
    if (initial) {
        apply_topology(std::move(*initial));
    } else {
        reload();
    }
    // The mode, the summary and the Sentinel lines are drawn again in the new language.
    kit::follow_language(this, [this] { render(); });
}

// Drops the shown topology for the loading page, so a failed reload ends on the error page and not
// on the former nodes. The table keeps its old rows meanwhile, hidden behind the current page.
void TopologyTab::reload() {
    // Each reload takes a new number. If a second one starts before the first has answered, the
    // counter is 2 and the answer carrying 1 is dropped, whichever arrives first.
    const auto generation = ++generation_;
    state_ = Loading{};
    render();
    QPointer<TopologyTab> self(this);
    kit::run_in_background(
        this,
        [driver = driver_]() -> std::variant<RedisTopology, std::string> {
            // The work uses its own copy of the driver pointer and nothing of the tab, so the
            // driver stays alive even if the tab is closed during the request. A missing driver is
            // reported like a failed request.
            if (!driver) return std::string("No connection");
            auto topology = driver->topology();
            if (!topology) return topology.error().display();
            return std::move(*topology);
        },
        [self, generation](std::variant<RedisTopology, std::string> answer) {
            // The tab may be gone by now, so the guarded pointer has to be tested before the
            // generation is read through it.
            if (!self || self->generation_ != generation) return;
            if (auto* error = std::get_if<std::string>(&answer)) {
                self->state_ = Failed{std::move(*error)};
                self->render();
                return;
            }
            self->apply_topology(std::get<RedisTopology>(std::move(answer)));
        });
}

// Shared by the constructor and a successful reload. The rows hold their own copies of the texts,
// so the topology can be moved into the state afterwards.
void TopologyTab::apply_topology(RedisTopology topology) {
    rows_ = topology_rows(topology);
    // Shrinking the count deletes surplus rows with their items; in rows that remain, setItem
    // replaces and deletes the old item. The table owns the items it is given.
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const auto& row = rows_[static_cast<std::size_t>(r)];
        const std::string* texts[] = {&row.address, &row.role, &row.master, &row.slot_text,
                                      &row.status};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(*texts[c]));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Column 4 is the status; only that cell turns to the danger color for an unhealthy
            // node.
            if (c == 4 && !row.ok) item->setForeground(kit::Theme::global().color("danger"));
            table_->setItem(r, c, item);
        }
    }
    // The state must be set before render, which reads the topology from it and would otherwise
    // draw the previous state.
    state_ = std::move(topology);
    render();
}

// Draws everything but the table's cells from the state, and can be called again at any time, as a
// language change does. The mode chip and summary show only with a loaded topology.
void TopologyTab::render() {
    const auto* topology = std::get_if<RedisTopology>(&state_);
    mode_->setVisible(topology != nullptr);
    summary_->setVisible(topology != nullptr);
    if (const auto* failed = std::get_if<Failed>(&state_)) {
        error_->set_text(QString::fromStdString(failed->error));
        body_->setCurrentIndex(kFailedPage);
        return;
    }
    if (!topology) {
        body_->setCurrentIndex(kLoadingPage);
        return;
    }
    const auto mode = mode_of(*topology);
    mode_->setText(kit::tr(
        mode == TopologyMode::Sentinel  ? "connection.connection_modal.redis_mode_sentinel"
        : mode == TopologyMode::Cluster ? "connection.connection_modal.redis_mode_cluster"
                                        : "connection.connection_modal.redis_mode_standalone"));
    summary_->setText(QString::fromStdString(summary_text(*topology)));
    // Mode and summary are already set here, so an empty node list still shows its header above
    // the empty page. The Sentinel lines are left as they were, because their page is not shown.
    if (topology->nodes.empty()) {
        body_->setCurrentIndex(kEmptyPage);
        return;
    }
    // The lines are rebuilt on each render, so the old ones go first or they would pile up. takeAt
    // hands over only the layout item, which is deleted here; its widget needs its own deletion.
    while (auto* item = sentinel_lines_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The box is hidden when there is no Sentinel data or the peer list is empty, so no heading
    // stands alone.
    const bool sentinels = topology->sentinel && !topology->sentinel->sentinels.empty();
    sentinels_->setVisible(sentinels);
    if (sentinels) {
        auto* heading = new QLabel(kit::tr("redis.topology.sentinels_heading"), sentinels_);
        QFont bold = heading->font();
        bold.setWeight(QFont::DemiBold);
        heading->setFont(bold);
        sentinel_lines_->addWidget(heading);
        for (const auto& peer : topology->sentinel->sentinels) {
            auto* line = new QWidget(sentinels_);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new QLabel(QString::fromStdString(peer.address), line));
            auto* state = new QLabel(kit::tr(peer.reachable ? "redis.topology.sentinel_ok"
                                                            : "redis.topology.sentinel_down"),
                                     line);
            state->setObjectName("topology-sentinel-state");
            if (!peer.reachable) kit::use_text_color(state, "danger");
            row->addWidget(state);
            row->addStretch(1);
            sentinel_lines_->addWidget(line);
        }
    }
    body_->setCurrentIndex(kLoadedPage);
}

}  // namespace velmo::ui::redis::topology
