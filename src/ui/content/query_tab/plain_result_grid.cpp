/*
 * A table model owns one result set and its columns, and a Qt table view paints it as the default
 * result grid. install() moves a result into the model and take_rows() moves the rows back out,
 * leaving the model without them. In between, the view asks data() and headerData() for text as it
 * needs it.
 */
#include "ui/content/query_tab/plain_result_grid.h"

#include <QHeaderView>
#include <QTableView>

#include "db/driver/cell_value.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::query_tab {

void ResultTableModel::set_result(std::vector<db::driver::ResultColumn> columns,
                                  db::driver::ResultSet rows) {
    // Columns and rows change within one reset, since columnCount() reads the first and data()
    // checks the second; views must not ask while they disagree.
    beginResetModel();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    endResetModel();
}

db::driver::ResultSet ResultTableModel::take_rows() {
    beginResetModel();
    auto rows = std::move(rows_);
    // A moved-from set has no promised contents, so a new one takes its place before views count
    // rows again.
    rows_ = db::driver::ResultSet{};
    columns_.clear();
    endResetModel();
    return rows;
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.row_count());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    // Bounded by the set's own width, so a column known only to the header stays blank. The row is
    // not checked: indexes must belong to the current result.
    if (!index.isValid() || static_cast<std::size_t>(index.column()) >= rows_.column_count())
        return {};
    const auto& cell = rows_.cell(static_cast<std::size_t>(index.row()),
                                  static_cast<std::size_t>(index.column()));
    if (role == Qt::DisplayRole) {
        if (cell.is_null()) return QStringLiteral("NULL");
        QString text = QString::fromStdString(db::driver::cell_display_text(cell));
        // One line per cell; the whole value stays in the result.
        if (text.size() > 500) text = text.left(500) + QChar(0x2026);
        // Swaps one character for one after the cut, so a long value ends at 501: 500 plus the
        // ellipsis.
        text.replace(QLatin1Char('\n'), QChar(0x21B5));
        return text;
    }
    if (role == Qt::ForegroundRole && cell.is_null()) {
        return kit::Theme::global().color("muted.foreground");
    }
    return {};
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row numbers start at 1: section 0 shows 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || static_cast<std::size_t>(section) >= columns_.size()) return {};
    return QString::fromStdString(columns_[static_cast<std::size_t>(section)].name);
}

PlainResultGrid::PlainResultGrid(QWidget* parent) {
    view_ = new QTableView(parent);
    view_->setObjectName("result-grid");
    // The view owns the model and `parent` owns the view, so the destructor frees nothing.
    model_ = new ResultTableModel(view_);
    view_->setModel(model_);
    view_->setWordWrap(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    view_->horizontalHeader()->setDefaultSectionSize(140);
    view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
}

PlainResultGrid::~PlainResultGrid() = default;

QWidget* PlainResultGrid::widget() {
    return view_;
}

void PlainResultGrid::install(std::vector<db::driver::ResultColumn> columns,
                              db::driver::ResultSet rows) {
    model_->set_result(std::move(columns), std::move(rows));
    view_->scrollToTop();
}

db::driver::ResultSet PlainResultGrid::take_rows() {
    return model_->take_rows();
}

std::size_t PlainResultGrid::row_count() const {
    return model_->rows().row_count();
}

// Returns a reference, so assigning to it changes which grid later calls create.
ResultGridFactory& result_grid_factory() {
    static ResultGridFactory factory = [](QWidget* parent) -> std::unique_ptr<ResultGrid> {
        return std::make_unique<PlainResultGrid>(parent);
    };
    return factory;
}

}  // namespace velmo::ui::content::query_tab
