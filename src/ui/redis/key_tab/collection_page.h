#pragma once

// The list of a collection key (hash, set, sorted set, list, stream): its toolbar (filter, order,
// stream view, paging, add and delete), the grid with its cell editor, and the load-more bar.

#include <QWidget>
#include <functional>
#include <vector>

#include "ui/kit/choice_strip.h"
#include "ui/redis/key_tab/key_state.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis::key_tab {

class KeyGridModel;

class CollectionPage : public QWidget {
  public:
    struct Actions {
        std::function<void()> apply_filter;
        std::function<void(bool descending)> set_order;
        std::function<void(bool groups)> set_stream_view;
        std::function<void(bool forward)> turn_page;
        std::function<void(bool head)> add_row;
        std::function<void()> toggle_row_deletion;
        std::function<void()> load_more;
        std::function<void()> selection_changed;
        std::function<void(int row, int column)> edit_cell;  // a value column, from 0
        std::function<void()> columns_resized;
        std::function<void()> grid_scrolled;
        std::function<void()> cell_entered;
        std::function<void()> cell_typed;
    };
    CollectionPage(const Actions& actions, QWidget* parent);

    void render(const ToolbarView& view);
    QLineEdit* filter_input() const { return filter_input_; }
    QTableView* table() const { return table_; }
    KeyGridModel* model() const { return model_; }
    QLineEdit* cell_input() const { return cell_input_; }
    QPushButton* delete_row_button() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One line when both groups fit side by side, else the right-hand group under the other.
    void fit_toolbar();

    QWidget* toolbar_ = nullptr;
    QBoxLayout* tools_ = nullptr;
    QHBoxLayout* ends_ = nullptr;
    QLineEdit* filter_input_ = nullptr;
    QLabel* loaded_label_ = nullptr;
    kit::ChoiceStrip* order_strip_ = nullptr;
    kit::ChoiceStrip* view_strip_ = nullptr;
    QLabel* range_label_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* add_head_ = nullptr;
    QPushButton* add_tail_ = nullptr;
    QPushButton* add_row_ = nullptr;
    kit::Button* delete_row_ = nullptr;
    QTableView* table_ = nullptr;
    KeyGridModel* model_ = nullptr;
    QLineEdit* cell_input_ = nullptr;
    QWidget* load_more_bar_ = nullptr;
    QLabel* loaded_all_ = nullptr;
    QPushButton* load_more_button_ = nullptr;
};

}  // namespace velmo::ui::redis::key_tab
