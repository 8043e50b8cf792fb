/*
 * Adapts the ER diagram widget to the content view by forwarding focus, refresh and table requests
 * to it and building the session record from its current state.
 */
#include "ui/er/tab/er_tab_view.h"

#include <QVBoxLayout>

#include "ui/er/tab/er_canvas.h"
#include "ui/er/tab/er_tab.h"

namespace velmo::ui::er::tab {

ErTabView::ErTabView(ErTab* tab, QWidget* parent) : TabView(parent), tab_(tab) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The view owns the tab from here, so Qt deletes both together.
    tab->setParent(this);
    column->addWidget(tab);
}

std::optional<session_state::TabSession> ErTabView::session_record() const {
    // A diagram of no database (MySQL with none chosen) draws nothing worth bringing back.
    if (tab_->schema().empty()) return std::nullopt;
    // An empty database name reads back as the workspace's database.
    return session_state::tab::Er{tab_->database(), tab_->schema()};
}

void ErTabView::take_focus() {
    tab_->canvas()->setFocus(Qt::OtherFocusReason);
}

void ErTabView::focus_part(const std::string& table) {
    tab_->focus_table(table);
}

void ErTabView::refresh() {
    tab_->reload();
}

}  // namespace velmo::ui::er::tab
