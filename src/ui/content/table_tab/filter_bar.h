#pragma once

// The filter bar of a table tab: condition rows (column, operator, value) and a raw WHERE line.
// It only edits a draft; the tab applies it (Enter or Apply) and reports errors.

#include <QWidget>
#include <string>
#include <vector>

#include "ui/content/table_tab/filter_draft.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QLabel;

namespace velmo::ui::content::table_tab {

class FilterBar : public QWidget {
    Q_OBJECT

  public:
    explicit FilterBar(QWidget* parent = nullptr);

    void set_columns(std::vector<std::string> columns);
    // A collection's bar: the raw line takes a query document in place of a WHERE condition.
    void set_document_mode(bool documents);
    bool document_mode() const { return document_mode_; }
    FilterDraft draft() const;
    void add_condition(const std::string& column = {});
    // Shows a draft's rows and raw WHERE in place of what the bar held.
    void set_draft(const FilterDraft& draft);
    // On showing: at least one row, its value focused.
    void focus_first_value();
    std::size_t condition_count() const { return rows_.size(); }
    void set_error(const QString& error);
    // A condition taken off the applied filter: its row is unticked when it still reads the same
    // (a row edited since stays as it is); a raw text that still reads the same is emptied.
    void disable_matching(const FilterRow& row);
    void disable_matching_raw(const std::string& raw);
    QLineEdit* raw_where_edit() const { return raw_; }

  signals:
    void apply_requested();
    void clear_requested();
    // The statement the current rows would run, shown and not run.
    void preview_requested();

  private:
    struct Row {
        QWidget* box;
        QCheckBox* enabled;
        QComboBox* column;
        QComboBox* op;
        QLineEdit* value;
        QLineEdit* second;
    };
    void remove_row(QWidget* box);
    void clear_rows();
    void update_row(const Row& row);

    std::vector<std::string> columns_;
    std::vector<Row> rows_;
    QVBoxLayout* rows_layout_;
    QLineEdit* raw_;
    QLabel* raw_label_;
    bool document_mode_ = false;
    QLabel* error_;
};

}  // namespace velmo::ui::content::table_tab
