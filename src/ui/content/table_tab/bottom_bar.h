#pragma once

// The table tab's bottom bar: the view switch and add-row button at its left, the page's row
// range, count, load time and selection summary in its middle (cut when the bar
// is short), and export, filters, columns and the paging group at its right (the Data view's
// only). It fits itself to the tab, shedding labels, folding the sections and then taking a line
// for each of its parts, its middle cut where it must: it never widens the window. The tab tells it
// what to show and hears what the user asks for. A collection's views past Data fold into one
// button with a menu when their strip does not fit the bar.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "db/structure/draft.h"
#include "ui/content/table_tab/paging.h"
#include "ui/content/table_tab/table_tab_model.h"
#include "ui/kit/clip_row.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class ElidedLabel;
class Spinner;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::table_tab {

// What the bar draws of the tab's page, filter and columns.
struct BottomBarStatus {
    bool loading = false;
    bool load_failed = false;
    bool page_loaded = false;  // the last answered load brought a page: the paging group shows
    bool has_more = false;
    bool filter_bar_shown = false;
    std::size_t conditions = 0;  // of the filter in force
    std::size_t hidden_columns = 0;
    std::size_t columns = 0;
    bool can_export = false;
    std::uint64_t offset = 0;
    std::uint64_t limit = 1;
    std::uint64_t rows = 0;
    std::optional<std::uint64_t> total;
    bool counting = false;
    std::optional<QString> count_error;  // shown in place of the count button
};

class PagingGroup;

class BottomBar : public kit::ClipRow {
    Q_OBJECT

  public:
    // The bar of a tab over a table, or over a collection (`documents`: the JSON, tree, indexes
    // and validation views instead of the structure).
    BottomBar(QWidget* parent, bool documents);

    void show_status(const BottomBarStatus& status);
    void show_elapsed(std::uint64_t nanoseconds);
    // A read-only connection: the add-row button is disabled, nothing else changes.
    void set_read_only(bool read_only);
    // The selection's statistics (empty: none); without them, two or more selected rows are
    // counted instead.
    void show_selection_summary(const QString& summary, std::size_t selected_rows = 0);
    void show_view_mode(ViewMode mode);
    // The structure sections the table offers, one button each ("btn-view-structure" for
    // Columns); below the narrow width they fold into one button with a menu.
    void show_sections(const std::vector<db::structure::StructureSection>& sections,
                       db::structure::StructureSection current);
    // A collection's Validation button; none for a view.
    void show_validation(bool shown);
    // The folded choices' menu (the sections, or a collection's views past Data), a check mark on
    // the current one; the caller owns it.
    QMenu* section_menu();
    // The table's properties as the Structure view shows them at the bar's right (empty until
    // the structure view has read them).
    void show_structure_summary(const QString& summary);
    // Where the columns menu opens, in global coordinates.
    QPoint columns_menu_place() const;

    PagingGroup* paging() const { return paging_; }

  signals:
    void count_requested();
    void filters_requested();
    void add_row_requested();
    void export_requested();
    void columns_requested();
    void view_requested(ViewMode mode);
    void section_requested(db::structure::StructureSection section);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One entry of the folded picker and its menu.
    struct FoldChoice {
        QString label;
        bool chosen = false;  // the one the picker names
        std::function<void()> pick;
    };
    std::vector<FoldChoice> fold_choices();
    // Each view's button, Data first.
    std::array<std::pair<kit::Button*, ViewMode>, 5> view_buttons() const;
    // Where the bar's width or text size moved: the labels, the sections' and views' folds.
    void fit_form();
    // The left part's width in the Data view with every view of a collection shown.
    int unfolded_left_width() const;
    // "Count Total", or its icon alone in the compact bar.
    void show_count_button();
    // What shows of the right group and the status in this view mode.
    void show_mode_parts();
    // The section buttons, or the folded picker, for the width and the mode.
    void show_section_parts();
    void order_tab_stops();
    // The bar's parts on as few lines as keep every control whole.
    void fit_lines();

    PagingGroup* paging_;
    QLabel* range_;
    kit::Spinner* loading_;
    QLabel* load_failed_;
    kit::Button* count_;
    QLabel* count_state_;
    QLabel* count_error_;
    kit::ClipRow* middle_;
    QWidget* left_;
    QWidget* right_;
    QVBoxLayout* lines_;
    std::array<int, 4> placed_lines_{};  // the line of each part: left, status, tools, paging
    kit::Button* view_data_;
    kit::Button* view_json_;
    kit::Button* view_tree_;
    kit::Button* view_indexes_;
    kit::Button* view_validation_;
    QWidget* sections_box_;
    QHBoxLayout* sections_row_;
    std::vector<std::pair<db::structure::StructureSection, kit::Button*>> section_buttons_;
    kit::Button* section_pick_;
    kit::Button* section_menu_button_;
    db::structure::StructureSection section_ = db::structure::StructureSection::Columns;
    bool documents_ = false;
    bool narrow_ = false;
    bool views_folded_ = false;
    bool validation_shown_ = true;
    ViewMode folded_view_ = ViewMode::Json;  // the collection view the folded picker names
    QWidget* view_switch_;
    kit::Button* add_row_;
    kit::Button* export_;
    kit::Button* columns_;
    QLabel* elapsed_;
    kit::Button* filters_;
    kit::ElidedLabel* structure_summary_;
    kit::ElidedLabel* summary_;
    bool compact_ = false;
    ViewMode mode_ = ViewMode::Data;
    BottomBarStatus status_;
};

}  // namespace velmo::ui::content::table_tab
