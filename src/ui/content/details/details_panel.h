#pragma once

// The details panel at the workspace's right: the current row of the active table tab or query
// tab field by field or as JSON, the row's fields edited into the table tab's staged changes as
// the user types, the row actions, and with no row the table's sizes and statistics (loaded in
// the background, kept per connection, database, schema and table). The panel owns the source
// and wires the header and the row actions; what they show and the edit in progress are decided
// in `panel_state`; its pages (`FieldsPage`, `JsonPage`,
// `TableInfoPage`) are widgets of their own. Field rows and editors are kept widgets: another row
// only changes what they show.
//
//   auto* panel = new details::DetailsPanel(context);
//   panel->set_source(content->active_detail_source());

#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/content/details/panel_state.h"
#include "ui/content/details/table_info_cache.h"
#include "ui/content/table_tab/cell_commands.h"
#include "ui/kit/background_task.h"
#include "ui/workspace/panes.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QPushButton;

namespace velmo::ui::kit {
class Button;
class ElidedLabel;
class SegmentedStrip;
}  // namespace velmo::ui::kit
namespace velmo::ui::content::grid {
class DataGrid;
class GridState;
}  // namespace velmo::ui::content::grid
namespace velmo::ui::content::table_tab {
class TableTab;
}
namespace velmo::ui::content::query_tab {
class QueryTab;
}

namespace velmo::ui::content::details {

class FieldEditor;
class FieldsPage;
class JsonPage;
class TableInfoPage;

// The structure editor answers here; without a reader the structure counts as not loaded.
using StructureReader = std::function<StructureInfo(const table_tab::TableTab&)>;
StructureReader& structure_reader();

class DetailsPanel : public workspace::DetailsPane {
    Q_OBJECT

  public:
    explicit DetailsPanel(const workspace::ChildContext& context);
    ~DetailsPanel() override;

    void set_source(QWidget* source) override;
    int minimum_width() const override;
    void invalidate_table_info() override;

    DetailsMode mode() const { return mode_; }
    void set_mode(DetailsMode mode);
    // The source's current row, read afresh.
    std::optional<table_tab::RowDetail> selected_row() const;
    const TableInfoCache& table_info() const { return table_info_; }
    const std::optional<FieldEdit>& editing() const { return edit_.current(); }
    QLineEdit* search_input() const { return search_; }
    FieldEditor* field_editor(std::size_t column) const;
    // Redraws now (it otherwise follows every notice of the source at once).
    void render();

    // The field rows' actions.
    void copy_value(std::size_t row, std::size_t column);
    void toggle_fold(std::size_t column);
    void revert_field(std::size_t row, std::size_t column);
    void open_large_editor(std::size_t row, std::size_t column);
    void open_enum_menu(std::size_t row, std::size_t column, QWidget* anchor);
    void choose_enum(std::size_t row, std::size_t column, std::optional<std::string> value);

    // The editors' events.
    void editor_text_changed(std::size_t column);
    void editor_enter(std::size_t column);
    void editor_focus_in(std::size_t column);
    void editor_focus_out(std::size_t column);
    // Puts the field's text in its editor when the editor is on screen or within a screen of it.
    void fill_if_near(std::size_t column);
    void cancel_edit();
    void set_edit_null();
    // Tab and Shift+Tab inside an edit: to the next or previous shown editable field.
    bool move_edit_focus(int step);
    void commit_changes();
    void discard_changes();

  protected:
    void changeEvent(QEvent* event) override;
    // The body's viewport resized: more editors may be on screen.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    QWidget* build_header();
    QWidget* build_query_empty();
    QWidget* build_footer();
    // The margins, gaps, heights and icons sized in rem.
    void size_parts();
    void fit_copies();
    void fit_mode_box();
    // The Deleted tag shows whole or not at all; hidden, its meaning stays in the header's
    // tooltip and the title's accessible description.
    void fit_deleted_tag();
    int header_line_width() const;
    void restyle();
    // Texts set once at build time, read again in the active language.
    void retranslate();
    void on_source_notice();
    // Hears the followed query tab's grid: its selection and the rows a commit wrote.
    void follow_result_grid(grid::DataGrid& grid);
    void refresh_table_info();
    void sync_field_editors();
    // The editors on screen or about to be get their text; the others wait for a scroll.
    void fill_near_editors();
    bool near_screen(const QWidget* card) const;
    void begin_edit(std::size_t column);
    void flush_edit();
    void end_edit();
    void send_back_initial(const FieldEdit& edit);
    std::optional<TableInfoKey> table_key() const;
    bool documents_source() const;
    void render_header(const std::optional<table_tab::RowDetail>& row, const PanelChrome& chrome);
    void render_body(const std::optional<table_tab::RowDetail>& row);
    // The grid the shown rows come from, if any.
    const grid::GridState* source_state() const;
    // Copies the shown row as the JSON export writes it, or says why not.
    void copy_json();
    void render_table_case();
    void render_footer(const PanelChrome& chrome);
    void show_message(const QString& text);
    void row_command(grid::RowMenuCommand command, grid::CopyFormat format);

    std::string connection_id_;
    QPointer<table_tab::TableTab> table_;
    QPointer<query_tab::QueryTab> query_;
    std::uint64_t source_id_ = 0;
    std::uint64_t next_source_id_ = 0;
    std::vector<QMetaObject::Connection> subscriptions_;
    DetailsMode mode_ = DetailsMode::Fields;
    EditSession edit_;
    std::vector<FieldEditor*> editors_;
    UnfoldedFields unfolded_;
    std::string search_query_;
    TableInfoCache table_info_;
    // The table tabs whose close drops their entries.
    std::set<const QObject*> watched_tabs_;
    std::string json_text_;
    bool rendering_ = false;
    bool render_again_ = false;

    QWidget* header_ = nullptr;
    QWidget* first_row_ = nullptr;
    QLabel* title_icon_ = nullptr;
    QLabel* empty_pointer_ = nullptr;
    QHBoxLayout* copies_ = nullptr;
    kit::ElidedLabel* title_ = nullptr;
    kit::ElidedLabel* deleted_tag_ = nullptr;
    bool deleted_ = false;
    QWidget* mode_box_ = nullptr;
    kit::SegmentedStrip* mode_strip_ = nullptr;
    kit::Button* close_ = nullptr;
    QWidget* search_row_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* field_count_ = nullptr;
    QScrollArea* body_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    FieldsPage* fields_page_ = nullptr;
    JsonPage* json_page_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* query_empty_ = nullptr;
    TableInfoPage* table_page_ = nullptr;
    QWidget* footer_ = nullptr;
    kit::Button* restore_ = nullptr;
    QPushButton* delete_ = nullptr;
    kit::Button* copy_insert_ = nullptr;
    kit::Button* copy_json_ = nullptr;
};

// The workspace's maker.
workspace::DetailsPane* make_details_panel(const workspace::ChildContext& context);

}  // namespace velmo::ui::content::details
