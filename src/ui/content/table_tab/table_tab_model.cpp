/*
 * Holds one table tab's query state and turns it into page requests. A new sort or filter goes
 * back to the first page, and page_request() joins the typed query with the page window. Structure
 * loads feed into this: the columns they store give conditions their types.
 */
#include "ui/content/table_tab/table_tab_model.h"

#include <utility>

#include "db/sql/grid_filter.h"

namespace velmo::ui::content::table_tab {

TableTabModel::TableTabModel(TableAddress address, std::int64_t page_size)
    : address_(std::move(address)), paging_(page_size) {}

void TableTabModel::set_sort(std::optional<db::driver::SortSpec> sort) {
    query_.sort = std::move(sort);
    // The count stays, since another order matches the same rows.
    paging_.first();
}

void TableTabModel::apply_filter(std::vector<db::driver::FilterCondition> conditions) {
    query_.conditions = std::move(conditions);
    paging_.first();
    count_.reset();
}

void TableTabModel::clear_filter() {
    apply_filter({});
}

std::vector<db::driver::FilterCondition> TableTabModel::typed(
    std::vector<db::driver::FilterCondition> conditions) const {
    // Until a structure has loaded there are no columns and conditions pass through unchanged, as
    // does one naming an unknown column.
    for (auto& condition : conditions)
        for (const auto& column : columns_)
            if (column.name == condition.column)
                condition =
                    db::sql::condition_of_type(dialect_, std::move(condition), column.data_type);
    return conditions;
}

db::driver::PageRequest TableTabModel::page_request() const {
    // The page number rounds down while the exact offset goes along: offset 250 with limit 100
    // gives page 2.
    const std::uint64_t offset = paging_.offset();
    return {typed_query(), paging_.limit(), offset / paging_.limit(), offset};
}

void TableTabModel::structure_started() {
    structure_state_ = StructureState::Loading;
    structure_error_.clear();
}

void TableTabModel::structure_loaded(std::vector<db::driver::ColumnDescription> columns,
                                     std::vector<std::string> primary_key) {
    columns_ = std::move(columns);
    primary_key_ = std::move(primary_key);
    structure_state_ = StructureState::Loaded;
    structure_error_.clear();
}

// Columns and key of an earlier load stay, so typed() goes on using them.
void TableTabModel::structure_failed(std::string error) {
    structure_state_ = StructureState::Failed;
    structure_error_ = std::move(error);
}

std::vector<std::string> TableTabModel::column_names() const {
    std::vector<std::string> names;
    names.reserve(columns_.size());
    for (const auto& c : columns_) names.push_back(c.name);
    return names;
}

}  // namespace velmo::ui::content::table_tab
