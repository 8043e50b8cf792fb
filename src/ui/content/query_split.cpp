/*
 * Holds the query panes of one tab in a splitter and keeps track of which is active. The vectors
 * of panes and frames run parallel to the splitter's order, so one index names a pane in all
 * three. Adding, closing or activating a pane changes that state first and then calls render(),
 * which brings headers, names and divider sizes into line with it. Closing goes through the pane's
 * own confirmation, which may answer later, so those callbacks hold guarded pointers and look
 * positions up again.
 */
#include "ui/content/query_split.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content {

namespace {

// Numbers start at 1 and are not reused while the program runs, which keeps the splitter ids of
// different tabs apart.
std::uint64_t next_split_number() {
    static std::uint64_t number = 0;
    return ++number;
}

QLabel* header_label(QWidget* frame) {
    return frame->findChild<QLabel*>("query-split-pane-label");
}

// Found by type, not by name, because render() renames the button whenever its position changes. A
// second kit::Button in the header would make this lookup ambiguous.
kit::Button* header_close(QWidget* frame) {
    return frame->findChild<QWidget*>("query-split-header")->findChild<kit::Button*>();
}

}  // namespace

QuerySplit::QuerySplit(query_tab::ProfileSource profiles, QString title, QWidget* parent,
                       query_tab::ColumnCacheMaker columns)
    : TabView(parent),
      profiles_(std::move(profiles)),
      columns_(std::move(columns)),
      title_(std::move(title)),
      split_id_(QString::number(next_split_number())) {
    setObjectName("query-split");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    column->addWidget(split_);
    // The signal covers the whole application, so on_focus_changed() also hears of focus moving in
    // other tabs and windows.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { on_focus_changed(now); });
}

// Builds header and pane in one frame and enters them at `position`, which must not exceed
// panes_.size(). It neither checks the pane limit nor calls render(); the callers do both.
query_tab::QueryTab* QuerySplit::make_pane(std::size_t position, const std::string& connection_id,
                                           std::shared_ptr<db::driver::Driver> driver,
                                           std::optional<std::string> database,
                                           const QString& sql) {
    auto* frame = new QWidget(split_);
    frame->setObjectName("query-split-pane");
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(frame);
    header->setObjectName("query-split-header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 2, 4, 2);
    auto* label = new QLabel(header);
    label->setObjectName("query-split-pane-label");
    row->addWidget(label, 1);
    auto* close = new kit::Button(kit::ButtonStyle::Ghost, {}, header);
    close->set_icon_path("icons/x.svg");
    close->set_compact(true);
    row->addWidget(close);
    column->addWidget(header);
    auto* pane = new query_tab::QueryTab(profiles_, frame, columns_);
    pane->set_structure_cache(structures_);
    pane->set_connection(connection_id, std::move(driver), std::move(database));
    pane->set_sql(sql);
    column->addWidget(pane, 1);
    // The button finds its pane's place at the click: panes before it may have closed.
    connect(close, &QPushButton::clicked, this, [this, frame] {
        const auto at = std::find(frames_.begin(), frames_.end(), frame);
        if (at != frames_.end()) request_close_pane(static_cast<std::size_t>(at - frames_.begin()));
    });
    // A frame made with the splitter as its parent would stand last; this moves it to its place,
    // matching the two vectors.
    split_->insertWidget(static_cast<int>(position), frame);
    panes_.emplace(panes_.begin() + static_cast<std::ptrdiff_t>(position), pane);
    frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(position), frame);
    connect(pane, &query_tab::QueryTab::changed, this, &TabView::changed);
    connect(pane, &query_tab::QueryTab::schema_changed, this, &QuerySplit::schema_changed);
    return pane;
}

// Leaves active_ and the keyboard alone, so panes can be added in a row while the first stays
// active.
query_tab::QueryTab* QuerySplit::add_pane(const std::string& connection_id,
                                          std::shared_ptr<db::driver::Driver> driver,
                                          std::optional<std::string> database, const QString& sql) {
    if (panes_.size() >= kMaxQueryPanes) return nullptr;
    auto* pane =
        make_pane(panes_.size(), connection_id, std::move(driver), std::move(database), sql);
    render();
    return pane;
}

query_tab::QueryTab* QuerySplit::insert_pane(const std::string& connection_id,
                                             std::shared_ptr<db::driver::Driver> driver,
                                             std::optional<std::string> database) {
    if (panes_.size() >= kMaxQueryPanes) return nullptr;
    // With two panes and the first active, the new pane gets position 1 and the former second
    // moves to 2.
    const std::size_t position = panes_.empty() ? 0 : active_ + 1;
    auto* pane = make_pane(position, connection_id, std::move(driver), std::move(database), {});
    // Set before the focus moves, so on_focus_changed() finds the pane already active and does not
    // render again.
    active_ = position;
    render();
    pane->editor()->setFocus(Qt::OtherFocusReason);
    return pane;
}

query_tab::QueryTab* QuerySplit::active_pane() const {
    return active_ < panes_.size() ? panes_[active_].data() : nullptr;
}

void QuerySplit::on_focus_changed(QWidget* now) {
    // Qt reports null when no widget has the focus, as when the application loses it; the active
    // pane is kept for the return. Focus outside the panes, a pane's header included, changes
    // nothing either.
    if (!now) return;
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i] && panes_[i]->isAncestorOf(now)) {
            if (active_ != i) {
                active_ = i;
                render();
            }
            return;
        }
    }
}

void QuerySplit::close_pane(std::size_t index) {
    if (index >= panes_.size() || panes_.size() < 2) return;
    const std::size_t count = panes_.size();
    QWidget* frame = frames_[index];
    panes_.erase(panes_.begin() + static_cast<std::ptrdiff_t>(index));
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(index));
    // The close may come from a click on a button inside this frame, so deleting it at once would
    // destroy the sender during its own signal. Hiding it frees its space right away.
    frame->hide();
    frame->deleteLater();
    // Closing a pane before the active one shifts the index, not the choice: with pane 2 active,
    // closing pane 0 makes it pane 1.
    if (index < active_) {
        --active_;
    } else if (index == active_) {
        // `count` is the number before the removal, so count - 2 is the new last index. Of three
        // panes, closing active pane 2 gives min(2, 1) = 1; closing active pane 1 also gives 1,
        // now the former pane 2.
        active_ = std::min(index, count - 2);
        // The pane that took the closed one's place, or the new last, takes the keyboard.
        QPointer<query_tab::QueryTab> next = panes_[active_];
        // Focus moves once control is back in the event loop, after the click or dialog that led
        // here; by then the pane may be gone, hence the guard.
        QTimer::singleShot(0, this, [next] {
            if (next) next->editor()->setFocus(Qt::OtherFocusReason);
        });
    }
    render();
    emit changed();
}

void QuerySplit::request_close_pane(std::size_t index) {
    if (index >= panes_.size()) return;
    QPointer<query_tab::QueryTab> pane = panes_[index];
    QPointer<QuerySplit> self(this);
    // Looks for the pane itself, not its old index, since other panes may have closed while the
    // question was open.
    const auto close_that_pane = [self, pane] {
        if (!self || !pane) return;
        for (std::size_t i = 0; i < self->panes_.size(); ++i) {
            if (self->panes_[i] == pane) {
                self->close_pane(i);
                return;
            }
        }
    };
    // True means there is nothing to wait for, so the pane closes now; otherwise the callback
    // closes it if the pane later runs it.
    if (pane->confirm_close(close_that_pane)) close_that_pane();
}

bool QuerySplit::close_active_part() {
    if (panes_.size() < 2) return false;
    // The close counts as taken over even while the pane is still asking, so the caller must not
    // close the tab.
    request_close_pane(active_);
    return true;
}

// Must follow each change to the number of panes or to active_; it can be repeated without harm,
// as the sizes are reset only when the id changes.
void QuerySplit::render() {
    const bool several = panes_.size() > 1;
    // A new id with every count, so divider positions of another layout are not reused.
    const QString id = "query-split-" + split_id_ + "-" + QString::number(panes_.size());
    if (split_->objectName() != id) {
        split_->setObjectName(id);
        // Equal values make the splitter share its width evenly, so adding or closing a pane drops
        // divider positions the user had set.
        split_->setSizes(QList<int>(static_cast<qsizetype>(frames_.size()), 1));
    }
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        QWidget* frame = frames_[i];
        frame->findChild<QWidget*>("query-split-header")->setVisible(several);
        auto* label = header_label(frame);
        label->setText(
            kit::tr("query.query_split.query_split_pane", {{"p0", std::to_string(i + 1)}}));
        kit::use_text_color(label, i == active_ ? "foreground" : "muted.foreground");
        auto* close = header_close(frame);
        // Named by the pane's place, which moves when a pane before it closes.
        close->setObjectName(QString::fromStdString(
            kit::element_id_text(std::pair<std::string, std::size_t>{"query-split-close", i})));
        close->setToolTip(kit::tr("query.query_split.close_split"));
    }
}

// The first pane fills the record's own database and SQL, and later ones go to its panes list:
// three panes give two entries there. An empty database name is saved as none.
std::optional<session_state::TabSession> QuerySplit::session_record() const {
    session_state::tab::Query record;
    record.title = kit::to_utf8(title_);
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (!panes_[i]) continue;
        const std::string sql = kit::to_utf8(panes_[i]->sql());
        auto database = panes_[i]->database();
        if (database && database->empty()) database.reset();
        if (i == 0) {
            record.database = database;
            record.sql = sql;
        } else {
            record.panes.push_back({database, sql});
        }
    }
    return record;
}

bool QuerySplit::has_pending_work() const {
    for (const auto& pane : panes_) {
        // Counts staged changes only, whereas needs_close_confirm() goes by each pane's own
        // has_pending_work().
        if (pane && pane->staged_change_count() > 0) return true;
    }
    return false;
}

bool QuerySplit::needs_close_confirm() const {
    for (const auto& pane : panes_) {
        if (pane && pane->has_pending_work()) return true;
    }
    return false;
}

bool QuerySplit::runs_write() const {
    return std::ranges::any_of(
        panes_, [](const auto& pane) { return pane && pane->runner().running_write(); });
}

// Each pane with work to lose asks in turn; the close goes ahead after the last agrees.
bool QuerySplit::confirm_panes_from(std::size_t index, const std::function<void()>& close) {
    for (std::size_t i = index; i < panes_.size(); ++i) {
        if (!panes_[i] || !panes_[i]->has_pending_work()) continue;
        QPointer<QuerySplit> self(this);
        // If panes 0 and 2 have work, pane 0 asks and this call returns false. Its agreement
        // resumes at index 1, where pane 1 is skipped and pane 2 asks; that agreement resumes at
        // 3, finds nothing left and runs close(). The callback copies `close` because it can run
        // after this call has returned.
        const bool free = panes_[i]->confirm_close([self, i, close] {
            if (self && self->confirm_panes_from(i + 1, close)) close();
        });
        if (!free) return false;
    }
    return true;
}

// On true the caller closes the tab itself and `close` is not run from here; on false it runs once
// the last pane has agreed, or not at all.
bool QuerySplit::confirm_close(std::function<void()> close) {
    return confirm_panes_from(0, close);
}

void QuerySplit::take_focus() {
    if (auto* pane = active_pane()) pane->editor()->setFocus(Qt::OtherFocusReason);
}

void QuerySplit::refresh() {
    for (const auto& pane : panes_) {
        if (pane) pane->clear_completion_caches();
    }
}

}  // namespace velmo::ui::content
