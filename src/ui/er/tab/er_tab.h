#pragma once

// The ER diagram of one schema as a tab: it loads the schema's relations and row estimates in the
// background, keeps the model built from them and every view state (options, zoom and pan with
// their animation, selection, hover, drag, the relationship path and the export flags), and draws
// it on a canvas with a toolbar above. The canvas and the path finder read and change the state
// through the tab; nothing keeps a copy.

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sql/join_paths.h"
#include "storage/engine_openers.h"
#include "ui/er/diagram/er_model.h"
#include "ui/er/tab/er_marks.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toast.h"

class QLabel;
class QMenu;
class QLayout;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;

namespace velmo::ui::kit {
class Button;
class ElidedLabel;
class ErrorPanel;
}  // namespace velmo::ui::kit

namespace velmo::ui::er::tab {

class ErCanvas;

class ErTab : public QWidget {
    Q_OBJECT

  public:
    ErTab(storage::DriverHandle driver, std::string database, std::string schema,
          std::optional<std::string> focus_table, QWidget* parent = nullptr);
    ~ErTab() override;

    const std::string& database() const { return database_; }
    const std::string& schema() const { return schema_; }
    // What the canvas says while it has no table to draw.
    QString empty_text() const;

    void reload();
    void focus_table(const std::string& table);
    void fit_all();
    void zoom_by(float factor);
    void rebuild();
    void set_columns_mode(diagram::ColumnsMode mode);
    void toggle_show_views();
    void show_all();
    void show_related_only(const std::string& table);
    void toggle_join_mode();
    void close_join();
    void start_join_from(const std::string& table);
    void next_path();
    void open_join_sql();
    void copy_table_name(const std::string& table);
    void find_table();
    void frame_nodes(const std::vector<std::size_t>& nodes);
    void open_selected();
    void export_svg();
    void export_png();
    void copy_image();

    // State, for the canvas and for tests.
    const diagram::Model& model() const { return model_; }
    diagram::Model& model() { return model_; }
    const std::shared_ptr<const db::driver::RelationList>& relations() const { return relations_; }
    const std::map<std::string, std::uint64_t>& row_counts() const { return row_counts_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    bool loading() const { return loading_; }
    diagram::ColumnsMode columns_mode() const { return columns_mode_; }
    bool show_views() const { return show_views_; }
    const std::optional<std::string>& related_table() const { return related_table_; }
    float zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    bool fitted() const { return fitted_; }
    bool transitioning() const;
    std::optional<std::size_t> selected() const { return selected_; }
    std::optional<std::size_t> hovered() const { return hovered_; }
    const JoinPick& join_pick() const { return join_pick_; }
    bool join_mode() const { return join_mode_; }
    bool exporting() const { return exporting_; }
    QLineEdit* search_input() const { return search_; }
    ErCanvas* canvas() const { return canvas_; }
    std::uint8_t dialect() const;
    // The lower-cased text of the find input.
    std::string search_text() const;

    // Whether a node is a table of the tab's own schema on the shown path.
    bool is_on_join_path(std::size_t node) const;
    std::set<std::size_t> join_path_edges() const;
    // The ends of the shown path's steps on a card: the columns the path joins on.
    std::set<std::string> path_columns(std::size_t node) const;
    bool card_dimmed(std::size_t node) const;
    bool card_highlighted(std::size_t node) const;

    // What the canvas does to the state.
    void set_view(float zoom, QPointF pan);  // a direct manipulation: stops the animation, unfits
    void stop_transition();
    void set_selected(std::optional<std::size_t> node);
    void card_hover(std::size_t node, bool inside);
    void card_mouse_down(std::size_t node, int clicks, bool alt, QPointF position);
    void set_drag(CanvasDrag drag) { drag_ = drag; }
    const CanvasDrag& drag() const { return drag_; }
    // The pending fit, focus and frame of the next paint.
    void settle();
    void changed_view();

    // The export's default name and folder.
    QString export_name(const char* extension) const;

  signals:
    void open_table(const QString& table, bool structure);
    void open_query(const QString& title, const QString& sql);
    void state_changed();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    MarkState marks() const;
    void build_toolbar();
    // The view's choices (columns, views) and the export's, for their buttons and the overflow.
    void fill_view_menu(QMenu* menu);
    void fill_export_menu(QMenu* menu);
    // Lists what the toolbar folded away, each as its button offers it.
    void show_more_menu();
    void apply();
    void fit_toolbar(double canvas_width);
    void style_edges();
    // Spacing in rem of the current text size.
    void apply_sizes();
    void apply_load(std::uint64_t generation,
                    db::driver::DbResult<db::driver::RelationList> relations,
                    std::optional<std::vector<db::driver::TableSizeRow>> sizes);
    void start_transition(float zoom, QPointF pan);
    void set_exporting(bool exporting);
    void update_key_handlers();
    QSizeF viewport() const;
    std::optional<std::size_t> local_node(const std::string& name) const;
    void notify(kit::ToastKind kind, const QString& text);

    storage::DriverHandle driver_;
    std::string database_;
    std::string schema_;

    std::shared_ptr<const db::driver::RelationList> relations_;
    std::map<std::string, std::uint64_t> row_counts_;
    std::optional<std::string> load_error_;
    std::uint64_t load_generation_ = 0;
    bool loading_ = false;

    diagram::Model model_;
    diagram::ColumnsMode columns_mode_ = diagram::ColumnsMode::All;
    bool show_views_ = false;
    std::optional<std::string> related_table_;

    float zoom_ = 1;
    QPointF pan_;
    QVariantAnimation* transition_ = nullptr;
    std::uint64_t transition_counter_ = 0;
    bool needs_fit_ = false;
    bool fitted_ = false;
    QSizeF fit_viewport_;
    std::optional<std::string> pending_focus_;
    std::optional<std::vector<std::string>> pending_frame_;

    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> selected_;
    CanvasDrag drag_;
    JoinPick join_pick_;
    bool join_mode_ = false;
    bool exporting_ = false;

    // What the toolbar's fit reads: the widths, the text size and the texts it lays out.
    struct ToolbarFit {
        int width = -1;
        int canvas_width = -1;
        int rem = 0;
        QString counts;
        QString zoom;
        QString labels;
        bool operator==(const ToolbarFit&) const = default;
    };
    ToolbarFit fitted_toolbar_;

    QWidget* toolbar_ = nullptr;
    kit::ElidedLabel* counts_ = nullptr;
    kit::Button* view_button_ = nullptr;
    kit::Button* join_button_ = nullptr;
    kit::Button* refresh_button_ = nullptr;
    QLineEdit* search_ = nullptr;
    kit::Button* export_button_ = nullptr;
    // Shown while the toolbar folds a control away: a menu of those controls.
    kit::Button* more_button_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QLayout* zoom_group_ = nullptr;
    QWidget* related_strip_ = nullptr;
    QLabel* related_text_ = nullptr;
    QStackedWidget* body_ = nullptr;
    kit::ErrorPanel* error_page_ = nullptr;
    QWidget* loading_label_ = nullptr;
    ErCanvas* canvas_ = nullptr;
};

}  // namespace velmo::ui::er::tab
