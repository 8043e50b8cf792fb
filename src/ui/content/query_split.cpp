#include "ui/content/query_split.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/kit/text.h"

namespace velmo::ui::content {

QuerySplit::QuerySplit(query_tab::ProfileSource profiles, QString title, QWidget* parent,
                       query_tab::ColumnCacheMaker columns)
    : TabView(parent),
      profiles_(std::move(profiles)),
      columns_(std::move(columns)),
      title_(std::move(title)) {
    setObjectName("query-split");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    column->addWidget(split_);
}

query_tab::QueryTab* QuerySplit::add_pane(const std::string& connection_id,
                                          std::shared_ptr<db::driver::Driver> driver,
                                          std::optional<std::string> database, const QString& sql) {
    if (panes_.size() >= kMaxQueryPanes) return nullptr;
    auto* pane = new query_tab::QueryTab(profiles_, split_, columns_);
    pane->set_structure_cache(structures_);
    pane->set_connection(connection_id, std::move(driver), std::move(database));
    pane->set_sql(sql);
    split_->addWidget(pane);
    panes_.emplace_back(pane);
    connect(pane, &query_tab::QueryTab::changed, this, &TabView::changed);
    connect(pane, &query_tab::QueryTab::schema_changed, this, &QuerySplit::schema_changed);
    return pane;
}

query_tab::QueryTab* QuerySplit::active_pane() const {
    const QWidget* focus = QApplication::focusWidget();
    for (const auto& pane : panes_) {
        if (pane && focus && pane->isAncestorOf(focus)) return pane;
    }
    return panes_.empty() ? nullptr : panes_.front().data();
}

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
        if (pane && pane->has_pending_work()) return true;
    }
    return false;
}

// Each pane with work to lose asks in turn; the close goes ahead after the last agrees.
bool QuerySplit::confirm_panes_from(std::size_t index, std::function<void()> close) {
    for (std::size_t i = index; i < panes_.size(); ++i) {
        if (!panes_[i] || !panes_[i]->has_pending_work()) continue;
        QPointer<QuerySplit> self(this);
        const bool free = panes_[i]->confirm_close([self, i, close] {
            if (self && self->confirm_panes_from(i + 1, close)) close();
        });
        if (!free) return false;
    }
    return true;
}

bool QuerySplit::confirm_close(std::function<void()> close) {
    return confirm_panes_from(0, std::move(close));
}

void QuerySplit::take_focus() {
    if (auto* pane = active_pane()) pane->editor()->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo::ui::content
