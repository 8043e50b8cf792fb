#pragma once

// The lower panel of a query tab: the statement result tabs with the active statement's SQL, the
// result area (grid, affected card, failure, interruption, prompt, the messages list, the plan
// table or the chart) and the footer with the view switcher, the status line with Export, the
// selection's statistics, the messages badge, the read-only tag and the execution time.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/error_panel.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QStackedWidget;
class QTabBar;

namespace velmo::ui::kit {
class Button;
class IconLabel;
}  // namespace velmo::ui::kit
namespace velmo::ui::kit::motion {
class EnterFade;
}
namespace velmo::ui::content::chart {
class ChartPane;
}
namespace velmo::ui::content::grid {
class SelectionSummaryChip;
}
namespace velmo::ui::content::plan_view {
class PlanTable;
class PlanGraph;
}  // namespace velmo::ui::content::plan_view

namespace velmo::ui::content::query_tab {

class QueryTab;

// Which page of the result area shows.
enum class ResultPage : std::uint8_t {
    Grid,
    Affected,
    Failed,
    Interrupted,
    Prompt,
    Messages,
    Empty,
    Plan,
    Chart,
    Graph
};

class ResultSection : public QWidget {
    Q_OBJECT

  public:
    // The pages the tab owns (its grid, its chart), made in the section's body where they stand.
    using BodyPages = std::function<std::pair<QWidget*, chart::ChartPane*>(QWidget* body)>;
    // `parent` is where the section stands in the tab: a widget built where it stands is styled
    // once, one moved into a styled window is styled again, with all it holds.
    ResultSection(QueryTab* tab, QWidget* parent, const BodyPages& make_pages);

    void apply();
    // The grid's statistics line of its cell range; shown in the Data view only.
    void set_selection_summary(const QString& summary);

    ResultPage page() const { return page_; }
    QTabBar* result_tabs() const { return tabs_; }
    QLabel* sql_preview() const { return preview_; }
    // The pages of an outcome are built when first shown (or asked for).
    QLabel* affected_label();
    QLabel* error_text();
    QLabel* interrupted_label();
    QLabel* prompt_label() const { return prompt_; }
    QListWidget* messages();
    QLabel* status_label() const { return status_; }
    QLabel* side_chip() const { return side_; }
    QLabel* time_label() const { return time_; }
    kit::Button* messages_badge() const { return badge_; }
    kit::Button* data_button() const { return data_button_; }
    kit::Button* messages_button() const { return messages_button_; }
    kit::Button* plan_button() const { return plan_button_; }
    kit::Button* graph_button() const { return graph_button_; }
    kit::Button* chart_button() const { return chart_button_; }
    kit::Button* export_button() const { return export_; }
    QLabel* plan_banner() const { return banner_; }
    QWidget* plan_banner_box() const { return banner_box_; }
    QWidget* tab_row() const { return tab_row_; }
    QWidget* footer() const { return footer_; }
    QLabel* read_only_tag() const { return read_only_; }
    grid::SelectionSummaryChip* selection_chip() const { return summary_; }
    // Built when first asked for: a tab that never explains never builds them.
    plan_view::PlanTable* plan_table();
    plan_view::PlanGraph* plan_graph();
    // The rows and the chart fade in under each run and each result shown.
    kit::motion::EnterFade* result_fade() const { return result_fade_; }
    kit::motion::EnterFade* chart_fade() const { return chart_fade_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The texts that do not follow the results, in the interface language.
    void set_fixed_texts();
    QWidget* build_centered(QWidget* inner);
    // Folds the footer as far as it must to show every text whole in the width it has: a
    // smaller gap, then the time without its caption, then Export as its icon alone; then the
    // texts at its right end go to a second line, and the two lines fold the same way. Not
    // before the footer has a width (`resized`: it has just been given one).
    void fit_footer(bool resized = false);
    // The ways one line folds.
    static constexpr int kFooterFolds = 4;
    void set_footer_fold(int steps);
    QWidget* affected_page();
    kit::ErrorPanel* error_page();
    status_bar::EmptyState* interrupted_page();
    void show_page(ResultPage page);
    void fill_messages();
    void tint_badge();
    // Sizes given in the theme's root text size, measured again when the theme changes.
    void size_to_theme();
    // The rules under the statement tabs and the plan banner and over the footer, in the theme's
    // colour.
    void set_rule_sheets();

    QueryTab* tab_;
    ResultPage page_ = ResultPage::Prompt;
    QWidget* tab_row_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QLabel* preview_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* grid_ = nullptr;
    chart::ChartPane* chart_ = nullptr;
    kit::motion::EnterFade* result_fade_ = nullptr;
    kit::motion::EnterFade* chart_fade_ = nullptr;
    plan_view::PlanTable* plan_ = nullptr;
    plan_view::PlanGraph* graph_ = nullptr;
    QLabel* banner_ = nullptr;
    // The banner over its rule.
    QWidget* banner_box_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* footer_strip_ = nullptr;
    QWidget* footer_row_ = nullptr;
    QHBoxLayout* footer_line_ = nullptr;
    QHBoxLayout* footer_second_ = nullptr;
    // What stands at the first line's right end, or alone on the second.
    QWidget* footer_tail_ = nullptr;
    bool fitting_footer_ = false;
    // The last result's time, as the footer shows it.
    QString elapsed_;
    // The run and result whose plan the table shows.
    using PlanKey = std::pair<std::uint64_t, std::size_t>;
    std::optional<PlanKey> shown_plan_;
    std::optional<PlanKey> shown_graph_;
    QWidget* affected_page_ = nullptr;
    QLabel* affected_ = nullptr;
    kit::ErrorPanel* error_page_ = nullptr;
    status_bar::EmptyState* interrupted_page_ = nullptr;
    QLabel* interrupted_ = nullptr;
    status_bar::EmptyState* prompt_page_ = nullptr;
    QLabel* prompt_ = nullptr;
    QListWidget* messages_ = nullptr;
    QLabel* status_ = nullptr;
    // Stands in for the status text while a run is going.
    status_bar::BusyLine* busy_ = nullptr;
    QLabel* side_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* read_only_ = nullptr;
    kit::Button* badge_ = nullptr;
    kit::Button* data_button_ = nullptr;
    kit::Button* messages_button_ = nullptr;
    kit::Button* plan_button_ = nullptr;
    kit::Button* graph_button_ = nullptr;
    kit::Button* chart_button_ = nullptr;
    kit::Button* export_ = nullptr;
    grid::SelectionSummaryChip* summary_ = nullptr;
    QString summary_text_;
    bool filling_tabs_ = false;
};

}  // namespace velmo::ui::content::query_tab
