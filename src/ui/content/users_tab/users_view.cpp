/*
 * Builds the tab into a column without margins and copies the database value before the context is
 * moved into the tab.
 */
#include "ui/content/users_tab/users_view.h"

#include <QVBoxLayout>

namespace velmo::ui::content {

UsersView::UsersView(users_tab::UsersTabContext context, QWidget* parent)
    : TabView(parent), database_(context.database) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tab_ = new users_tab::UsersTab(std::move(context), this);
    column->addWidget(tab_);
}

}  // namespace velmo::ui::content
