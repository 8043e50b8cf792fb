#pragma once

// The Structure mode of a table tab: the table's columns, indexes, foreign keys, triggers and
// DDL in a grid, edits staged in a draft with undo, a preview of the statements and their run,
// then a reload. The description loads in the background; a newer load drops an older answer.
// The draft and its rules are `db::structure`'s, its undo steps `DraftHistory`'s and what the
// toolbar and body show `structure_state`'s; this view keeps the grid and tells its tab what
// happened through the event sink.
//
//   auto* view = new StructureView(parent);
//   view->set_target(driver, "conn-1", "public", "orders");
//   view->ensure_loaded();

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/structure/apply.h"
#include "db/structure/draft.h"
#include "ui/content/grid/page_install.h"
#include "ui/content/structure/draft_history.h"
#include "ui/content/structure/section_grid.h"
#include "ui/content/structure/structure_state.h"
#include "ui/kit/toast.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace velmo::ui::kit {
class Button;
}
namespace velmo::ui::sql_view {
class SqlView;
}
namespace velmo::ui::kit::motion {
class Animated;
}

namespace velmo::ui::content::editing {
class PendingBarWidget;
}

namespace velmo::ui::content::structure {

class KeySummaryView;
class StatusPage;

enum class StructureViewEvent : std::uint8_t {
    DraftChanged,
    Applied,
    ApplyRequested,  // the sink answers false to refuse (data edits staged)
    ApplyFailed,     // nothing reached the database
    NewTrigger,
};

class StructureView : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::size_t kHistoryLimit = DraftHistory::kLimit;

    explicit StructureView(QWidget* parent = nullptr);

    using EventSink = std::function<bool(StructureViewEvent event, const std::string& text)>;
    void set_event_sink(EventSink sink) { sink_ = std::move(sink); }
    // Asked at each change: a read-only connection refuses every edit.
    void set_read_only_source(std::function<bool()> source) { read_only_ = std::move(source); }

    void set_target(std::shared_ptr<db::driver::Driver> driver,
                    std::optional<std::string> connection_id, std::optional<std::string> database,
                    std::optional<std::string> table);
    void reset();
    void ensure_loaded();
    void load();

    StructureLoadState state() const { return state_; }
    const QString& failure() const { return failure_; }
    const db::driver::TableDescription* description() const { return description_.get(); }
    const db::structure::StructureDraft& draft() const { return history_.draft(); }
    std::size_t history_size() const { return history_.size(); }
    std::size_t change_count() const { return db::structure::change_count(history_.draft()); }
    // What the pending bar announces: the draft's changes with the open editor's text applied.
    std::size_t pending_change_count() const;
    // The open cell editor's text, as the user types it.
    void editor_text_changed(const QString& text);
    bool executing() const { return executing_; }
    StructureSection section() const { return section_; }
    QTableWidget* grid() const { return grid_; }
    sql_view::SqlView* ddl_editor() const { return ddl_; }
    // How the grid draws a column: 0 type, 1 YES/NO check box, 2 Key badges.
    const std::map<std::size_t, std::uint8_t>& column_kinds() const { return column_kinds_; }
    // Columns whose cells carry the dropdown of their suggestion list.
    const std::set<std::size_t>& dropdown_columns() const { return dropdown_columns_; }
    editing::PendingBarWidget* pending_bar() const { return pending_bar_; }

    // The sections this table's engine offers, in order; `set_section` keeps to them.
    std::vector<StructureSection> sections() const;
    void set_section(StructureSection section);
    void search(const QString& text);

    // The draft changes: every one commits through one step with undo.
    bool is_read_only() const;
    bool refuse_if_read_only();
    void apply_draft_edit(StructureSection section, std::size_t row, std::size_t column,
                          const std::string& text);
    void discard_changes();
    void undo();
    void add_row();
    void delete_or_restore_row();
    void copy_ddl();
    // Asks the tab to open the dialect's trigger template for this table in a query tab.
    void open_trigger_template();
    // What the open cell editor offers: type names, defaults that fit the row's type, Extra words.
    std::vector<std::string> cell_suggestions() const;

    // The cell editor of the grid.
    void begin_cell_edit(std::size_t row, std::size_t column);
    void commit_cell_edit(const QString& text);
    // Where an editor was opened and with what: its text lands there whatever is shown now.
    struct OpenedEdit {
        StructureSection section = StructureSection::Columns;
        std::uint64_t generation = 0;
        std::optional<std::pair<std::size_t, std::size_t>> at;
        QString start;
    };
    void commit_cell_edit_of(const OpenedEdit& edit, const QString& text);
    // Applies the open editor's text now (before the section changes under it).
    void commit_open_editor();
    std::uint64_t generation() const { return generation_; }
    // Tab's step from the edit of `from` to the next (1) or previous (-1) cell, once it is applied.
    void edit_next_cell(std::optional<std::pair<std::size_t, std::size_t>> from, int step);
    const std::optional<std::pair<std::size_t, std::size_t>>& cell_edit() const {
        return cell_edit_;
    }
    const QString& cell_edit_start() const { return cell_edit_start_; }
    // The cell whose dropdown trigger is under the pointer.
    const std::optional<std::pair<std::size_t, std::size_t>>& trigger_under_pointer() const {
        return trigger_under_pointer_;
    }

    // Plans in the background, then shows the preview; confirming runs the statements.
    void apply_changes();
    // The statements a confirmed preview runs (the preview's confirm calls it).
    void start_execution(db::structure::TableChangePlan plan);
    // The preview of the last planning, for tests and the details panel.
    const std::optional<db::structure::TableChangePlan>& planned() const { return planned_; }
    // What the details panel lists for a table with staged changes; none when there is nothing.
    struct PendingStatements {
        std::expected<std::vector<std::string>, std::string> outcome;
        bool references_pending = false;  // SQLite: the apply examines the other tables first
        bool executing = false;
    };
    std::optional<PendingStatements> pending_statements() const;

    // ClickHouse: the comment, TTL and SETTINGS form, staged into the draft; and the New Skip Index
    // form, whose statement is previewed and run on its own.
    void open_table_options_form();
    void open_skip_index_form();
    // The form's three texts into the draft; none on success, else the message.
    std::optional<std::string> stage_table_options(const std::string& comment,
                                                   const std::string& ttl,
                                                   const std::string& settings);
    kit::Button* table_options_button() const { return table_options_; }
    KeySummaryView* key_summary_view() const { return key_summary_; }
    // Shows the preview dialog as soon as a plan is ready (off for headless callers).
    void set_show_preview(bool show) { show_preview_ = show; }

  signals:
    void loaded();
    // Another section is shown.
    void section_changed();
    void planned_ready();
    void apply_finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool offers(StructureSection section) const;
    void rebuild_grid();
    void place_widths();
    // The toolbar's rem sizes, again at each text size.
    void size_toolbar();
    void show_row_buttons();
    void show_pending_bar();
    void commit_draft(db::structure::StructureDraft next);
    void finish_load(std::uint64_t generation,
                     db::driver::DbResult<db::driver::TableDescription> result);
    // `planned_draft`: the draft the plan was made for; a plan for another one is dropped.
    void finish_planning(
        std::uint64_t generation, const db::structure::StructureDraft& planned_draft,
        std::expected<db::structure::TableChangePlan, db::structure::PlanFailure> plan,
        std::size_t count);
    void finish_apply(const db::structure::ApplyOutcome& outcome);
    void show_preview(const db::structure::TableChangePlan& plan, std::size_t count);
    void toast(kit::ToastKind kind, const QString& text);
    bool emit_event(StructureViewEvent event, const std::string& text = {});
    void show_state();
    db::driver::SqlDialect dialect() const;
    StructureStanding standing() const;
    std::string schema() const { return database_.value_or(""); }
    std::optional<std::size_t> selected_row() const;

    std::shared_ptr<db::driver::Driver> driver_;
    std::optional<std::string> connection_id_;
    std::optional<std::string> database_;
    std::optional<std::string> table_;
    std::shared_ptr<const db::driver::TableDescription> description_;
    StructureLoadState state_ = StructureLoadState::NotLoaded;
    QString failure_;
    DraftHistory history_;
    StructureSection section_ = StructureSection::Columns;
    // Set from a double click on a YES/NO cell until the click its second press reports.
    bool second_click_ = false;
    std::optional<std::pair<std::size_t, std::size_t>> cell_edit_;
    std::optional<std::pair<std::size_t, std::size_t>> trigger_under_pointer_;
    QString cell_edit_start_;
    QString editor_text_;
    bool executing_ = false;
    bool show_preview_ = true;
    bool refocus_grid_ = false;
    bool reset_grid_ = false;
    std::uint64_t generation_ = 0;
    // Where the grid stood before a run's reload, given back once the table is read again.
    struct GridPlace {
        int row = -1;
        int column = -1;
        int vertical = 0;
        int horizontal = 0;
        std::vector<grid::RowKey> keys;
    };
    std::vector<grid::RowKey> grid_row_keys() const;
    // The dropdown trigger at a point of the grid's viewport, if any.
    std::optional<std::pair<std::size_t, std::size_t>> trigger_at(QPoint point) const;
    void point_at_trigger(std::optional<std::pair<std::size_t, std::size_t>> cell);
    std::optional<GridPlace> restore_;
    std::optional<db::structure::TableChangePlan> planned_;
    EventSink sink_;
    std::function<bool()> read_only_;
    std::map<std::size_t, std::uint8_t> column_kinds_;
    std::set<std::size_t> dropdown_columns_;
    std::vector<float> measured_widths_;
    std::map<StructureSection, std::map<QString, int>> user_widths_;
    int fitted_width_ = -1;
    bool placing_widths_ = false;

    StructureSection shown_section_ = StructureSection::Columns;
    QWidget* toolbar_row_;
    QHBoxLayout* toolbar_buttons_;
    QLineEdit* search_;
    kit::Button* copy_ddl_;
    kit::Button* new_trigger_;
    kit::Button* add_;
    kit::Button* delete_;
    kit::Button* table_options_;
    KeySummaryView* key_summary_;
    QStackedWidget* body_;
    StatusPage* status_;
    QTableWidget* grid_;
    sql_view::SqlView* ddl_;
    editing::PendingBarWidget* pending_bar_;
};

}  // namespace velmo::ui::content::structure
