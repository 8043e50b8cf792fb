#pragma once

// The query tab's toolbar under the editor: the cursor position and, while a transaction is
// believed open, its badge with Commit and Roll Back on the left; the favourite, format, explain
// and analyze buttons, the row-limit menu, Run All and Run (with its statement-timeout menu) or
// Stop on the right. It shows the tab's state; its clicks call back into the tab. A narrow tab
// folds the less-used controls into a "more" menu, Run and the row limit staying whole.

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace velmo::ui::kit {
class Button;
class ThemedLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::query_tab {

class QueryTab;

inline constexpr std::uint64_t kTimeoutChoices[] = {30, 60, 300};
inline constexpr std::uint64_t kRowLimitChoices[] = {100, 300, 1000, 5000, 10000};

class QueryToolbar : public QWidget {
    Q_OBJECT

  public:
    // Built in `parent`, where it stands: a widget moved into a styled window is styled again.
    QueryToolbar(QueryTab* tab, QWidget* parent);

    // Applies the tab's state to the controls.
    void apply();
    // The editor's cursor as "line:column", both from 1.
    void show_position(int line, int column);

    QLabel* position_label() const { return position_; }
    kit::Button* run_button() const { return run_; }
    kit::Button* run_all_button() const { return run_all_; }
    kit::Button* stop_button() const { return stop_; }
    kit::Button* format_button() const { return format_; }
    kit::Button* explain_button() const { return explain_; }
    kit::Button* analyze_button() const { return analyze_; }
    // The drop-down arrow of the Run split.
    QToolButton* timeout_button() const { return timeout_; }
    kit::Button* row_limit_button() const { return row_limit_; }
    kit::Button* save_favorite_button() const { return save_favorite_; }
    QWidget* transaction_badge() const { return tx_box_; }
    kit::Button* commit_button() const { return commit_; }
    kit::Button* rollback_button() const { return rollback_; }
    // Shown while the row folds a control away.
    kit::Button* more_button() const { return more_; }

    // The two menus, built fresh from the tab's current values.
    QMenu* timeout_menu(QWidget* parent);
    QMenu* row_limit_menu(QWidget* parent);
    // Lists what the row folded away, each doing what its button does.
    QMenu* more_menu(QWidget* parent);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void build_left(QHBoxLayout* row);
    void build_tools(QHBoxLayout* row);
    void build_run(QHBoxLayout* row);
    // The texts that do not follow the tab's state, in the interface language.
    void set_fixed_texts();
    // Shows what the tab's state shows, then folds until the row fits the toolbar's width; not
    // before the toolbar has a width (`resized`: it has just been given one).
    void fit(bool resized = false);
    // Run's key badge, with the room it takes, or neither.
    void show_run_key(bool shown);

    QueryTab* tab_;
    QLabel* position_ = nullptr;
    QWidget* tx_box_ = nullptr;
    kit::ThemedLabel* tx_badge_ = nullptr;
    kit::Button* commit_ = nullptr;
    kit::Button* rollback_ = nullptr;
    kit::Button* save_favorite_ = nullptr;
    kit::Button* format_ = nullptr;
    kit::Button* explain_ = nullptr;
    kit::Button* analyze_ = nullptr;
    kit::Button* more_ = nullptr;
    kit::Button* row_limit_ = nullptr;
    kit::Button* run_all_ = nullptr;
    QWidget* run_split_ = nullptr;
    kit::Button* run_ = nullptr;
    kit::ThemedLabel* run_key_ = nullptr;
    QToolButton* timeout_ = nullptr;
    kit::Button* stop_ = nullptr;
    // What the state shows before folding: Format and Analyze have no place for a document
    // database, Commit and Roll Back only while a transaction is open.
    bool sql_tools_ = true;
    bool in_transaction_ = false;
    // The controls shown before folding, those the row may fold into the "more" menu.
    std::vector<QWidget*> foldable_;
};

}  // namespace velmo::ui::content::query_tab
