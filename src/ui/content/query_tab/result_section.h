#pragma once

// The lower panel of a query tab: the statement result tabs with the active statement's SQL, the
// result area (grid, affected card, failure, interruption, prompt, or the messages list) and the
// footer with the view switcher, the status line, the messages badge and the execution time.

#include <QWidget>

class QLabel;
class QListWidget;
class QStackedWidget;
class QTabBar;
class QPlainTextEdit;

namespace velmo::ui::kit {
class Button;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::query_tab {

class QueryTab;

// Which page of the result area shows.
enum class ResultPage : std::uint8_t { Grid, Affected, Failed, Interrupted, Prompt, Messages, Empty };

class ResultSection : public QWidget {
    Q_OBJECT

  public:
    ResultSection(QueryTab* tab, QWidget* grid);

    void apply();

    ResultPage page() const { return page_; }
    QTabBar* result_tabs() const { return tabs_; }
    QLabel* sql_preview() const { return preview_; }
    QLabel* affected_label() const { return affected_; }
    QPlainTextEdit* error_text() const { return error_; }
    QLabel* interrupted_label() const { return interrupted_; }
    QLabel* prompt_label() const { return prompt_; }
    QListWidget* messages() const { return messages_; }
    QLabel* status_label() const { return status_; }
    QLabel* side_chip() const { return side_; }
    QLabel* time_label() const { return time_; }
    kit::Button* messages_badge() const { return badge_; }
    kit::Button* data_button() const { return data_button_; }
    kit::Button* messages_button() const { return messages_button_; }

  private:
    QWidget* build_centered(QWidget* inner);
    void show_page(ResultPage page);
    void fill_messages();

    QueryTab* tab_;
    ResultPage page_ = ResultPage::Prompt;
    QWidget* tab_row_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QLabel* preview_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* grid_ = nullptr;
    QWidget* affected_page_ = nullptr;
    QLabel* affected_ = nullptr;
    QWidget* error_page_ = nullptr;
    QPlainTextEdit* error_ = nullptr;
    QWidget* interrupted_page_ = nullptr;
    QLabel* interrupted_ = nullptr;
    QWidget* prompt_page_ = nullptr;
    QLabel* prompt_ = nullptr;
    QListWidget* messages_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* side_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* read_only_ = nullptr;
    kit::Button* badge_ = nullptr;
    kit::Button* data_button_ = nullptr;
    kit::Button* messages_button_ = nullptr;
    bool filling_tabs_ = false;
};

}  // namespace velmo::ui::content::query_tab
