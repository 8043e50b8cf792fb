#pragma once

// The query tab's toolbar: Run, Run All, Stop, the statement-timeout and row-limit menus and the
// transaction badge with its commit and roll-back buttons. It shows the tab's state; its clicks
// call back into the tab.

#include <QWidget>
#include <cstdint>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::query_tab {

class QueryTab;

inline constexpr std::uint64_t kTimeoutChoices[] = {30, 60, 300};
inline constexpr std::uint64_t kRowLimitChoices[] = {100, 300, 1000, 5000, 10000};

class QueryToolbar : public QWidget {
    Q_OBJECT

  public:
    explicit QueryToolbar(QueryTab* tab);

    // Applies the tab's state to the buttons.
    void apply();

    kit::Button* run_button() const { return run_; }
    kit::Button* run_all_button() const { return run_all_; }
    kit::Button* stop_button() const { return stop_; }
    kit::Button* explain_button() const { return explain_; }
    kit::Button* analyze_button() const { return analyze_; }
    QToolButton* timeout_button() const { return timeout_; }
    QToolButton* row_limit_button() const { return row_limit_; }
    kit::Button* save_favorite_button() const { return save_favorite_; }
    QWidget* transaction_badge() const { return tx_box_; }
    kit::Button* commit_button() const { return commit_; }
    kit::Button* rollback_button() const { return rollback_; }

    // The two menus, built fresh from the tab's current values.
    QMenu* timeout_menu(QWidget* parent);
    QMenu* row_limit_menu(QWidget* parent);

  private:
    QueryTab* tab_;
    kit::Button* run_ = nullptr;
    kit::Button* run_all_ = nullptr;
    kit::Button* stop_ = nullptr;
    kit::Button* explain_ = nullptr;
    kit::Button* analyze_ = nullptr;
    QToolButton* timeout_ = nullptr;
    QToolButton* row_limit_ = nullptr;
    kit::Button* save_favorite_ = nullptr;
    QWidget* tx_box_ = nullptr;
    QLabel* tx_label_ = nullptr;
    kit::Button* commit_ = nullptr;
    kit::Button* rollback_ = nullptr;
};

}  // namespace velmo::ui::content::query_tab
