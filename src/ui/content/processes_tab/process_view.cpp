/*
 * Wraps a process tab as a TabView page of the content area, with the tab filling it edge to edge.
 */
#include "ui/content/processes_tab/process_view.h"

#include <QVBoxLayout>

namespace velmo::ui::content {

ProcessView::ProcessView(process_tab::ProcessTabContext context, QWidget* parent)
    : TabView(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tab_ = new process_tab::ProcessTab(std::move(context), this);
    column->addWidget(tab_);
}

}  // namespace velmo::ui::content
