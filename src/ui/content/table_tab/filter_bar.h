#pragma once

// The filter bar of a table tab: condition rows one under the other (enable box, column picker,
// operator picker, value input, Apply, remove, insert below), and a footer with the statement
// preview, the keys hint, the last validation message, Clear and Apply All. A row whose column
// picker is set to its first entry holds raw SQL (or, on a collection, a query document). The bar
// never reads the database: it hands its conditions to the tab.

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"
#include "ui/content/table_tab/filter_draft.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class ElidedLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::table_tab {

class FilterBar : public QWidget {
    Q_OBJECT

  public:
    explicit FilterBar(QWidget* parent = nullptr);

    // Replaces the column names the column menu offers; rows whose column is gone take the first.
    void set_columns(std::vector<std::string> columns);
    const std::vector<std::string>& columns() const { return columns_; }
    // A collection's bar: a raw row takes a query document in place of a WHERE condition.
    void set_document_mode(bool documents);
    bool document_mode() const { return document_mode_; }

    // The rows as they stand, value texts included.
    std::vector<FilterRow> rows() const;
    std::size_t condition_count() const { return rows_.size(); }
    const std::optional<QString>& error() const { return error_; }

    // A fresh row at `position` (past the end: last), its value focused.
    void insert_row(std::size_t position);
    void remove_row(std::uint64_t id);
    // None turns the row into a raw condition; a column turns a raw row back into "=".
    void set_row_column(std::uint64_t id, std::optional<std::string> column);
    void set_row_op(std::uint64_t id, db::driver::FilterOperator op);
    void toggle_row_enabled(std::uint64_t id);
    void apply_row(std::uint64_t id);
    void apply_all();
    void preview();
    // Every row gone, one fresh row left, and the filter removed.
    void clear();
    // Rows rebuilt from conditions (a cell's "filter by value", a filtered opening).
    void set_rows(const std::vector<db::driver::FilterCondition>& conditions);
    // Every row gone and no message, with no event: the tab shows another table.
    void clear_rows();
    // On showing: at least one row, the first one's value focused.
    void show_rows();
    std::optional<std::size_t> focused_row_index() const;
    // Moves the focus one row up or down; false when no row had it.
    bool focus_adjacent_row(int step);
    // A condition taken off the applied filter: the first enabled row that still gives it is
    // unticked (a row edited since stays as it is).
    void disable_matching_row(const db::driver::FilterCondition& condition);

  signals:
    // Make these the filter in force (empty: no filter).
    void apply_requested(const std::vector<db::driver::FilterCondition>& conditions);
    // Show the statement these conditions make, without running it.
    void preview_requested(const std::vector<db::driver::FilterCondition>& conditions);
    // The last row was removed.
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Row {
        FilterRow model;  // its value text lives in `value`
        QWidget* box = nullptr;
        QCheckBox* enabled = nullptr;
        kit::Button* column = nullptr;
        kit::Button* op = nullptr;
        QWidget* value_box = nullptr;
        QLineEdit* value = nullptr;
    };
    Row* find(std::uint64_t id);
    std::optional<std::size_t> index_of(std::uint64_t id) const;
    FilterRow snapshot(const Row& row) const;
    QString raw_label() const;
    QString raw_placeholder() const;
    void build_row_widgets(Row& row);
    void refresh_row(Row& row);
    void open_column_menu(std::uint64_t id);
    void open_op_menu(std::uint64_t id);
    void set_error(std::optional<QString> error);
    // The enabled rows' conditions, or none with the message shown.
    std::optional<std::vector<db::driver::FilterCondition>> checked_conditions();
    void focus_row(std::size_t index);

    std::vector<std::string> columns_;
    std::vector<Row> rows_;
    std::uint64_t next_row_id_ = 0;
    bool document_mode_ = false;
    std::optional<QString> error_;
    QVBoxLayout* rows_layout_;
    kit::ElidedLabel* error_label_;
};

}  // namespace velmo::ui::content::table_tab
