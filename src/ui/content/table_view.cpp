/*
 * Fills a content tab with one TableTab, built from the session record's address, and hands
 * keyboard focus to its grid.
 */
#include "ui/content/table_view.h"

#include <QVBoxLayout>

#include "ui/app_state/app_state.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"

namespace velmo::ui::content {

TableView::TableView(std::shared_ptr<db::driver::Driver> driver, session_state::tab::Table record,
                     ObjectName object, QWidget* parent)
    : TabView(parent), record_(std::move(record)), object_(std::move(object)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The cap is applied to the unsigned value before the cast, so a huge preference cannot turn
    // negative.
    const auto page_size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(app_state::preferences().page_size, table_tab::kMaxLimit));
    // The address is read from record_, as the parameter was already moved from.
    tab_ = new table_tab::TableTab(std::move(driver),
                                   {record_.database, record_.catalog.value_or(""), record_.table}, page_size, this);
    layout->addWidget(tab_);
}

void TableView::take_focus() {
    tab_->grid()->view()->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo::ui::content
