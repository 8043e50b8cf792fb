#pragma once

// The global search of a workspace: a field in the title bar and, while it is open, a panel under
// it listing the connection's tables and views and the workspace commands, matched fuzzily as
// the user types. Tables are read afresh in the background
// each time the panel opens; Enter or a click opens the selected hit.

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/global_search.h"
#include "storage/connection_manager.h"
#include "ui/kit/background_task.h"
#include "ui/workspace/panes.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace velmo::ui::kit {
class DropShadow;
}

namespace velmo::ui::global_search {

using velmo::library::SearchHit;
using velmo::library::SearchObject;

class GlobalSearch : public workspace::SearchPane {
    Q_OBJECT

  public:
    GlobalSearch(std::shared_ptr<storage::ConnectionManager> manager, std::string connection_id,
                 bool is_mongo, QWidget* parent = nullptr);
    ~GlobalSearch() override;

    void set_database(std::optional<std::string> database) override;
    void quick_open(std::optional<std::string> schema) override;

    void open();
    void cancel();
    void select_next();
    void select_previous();
    // The pointer over a row selects it.
    void select(std::size_t index);
    void open_hit(std::size_t index);
    void refresh_matches();

    bool is_open() const { return open_; }
    bool loading() const { return loading_; }
    std::size_t selected() const { return selected_; }
    const std::vector<SearchHit>& hits() const { return hits_; }
    const std::vector<SearchObject>& objects() const { return objects_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    QLineEdit* query_input() const { return input_; }
    QFrame* panel() const { return panel_; }
    QListWidget* list() const { return list_; }
    QLabel* footer_status() const { return status_; }
    QWidget* key_chips() const { return chips_; }
    // The list row of a hit, for clicks in tests.
    QWidget* hit_row(std::size_t index) const;
    // The footer's status text.
    QString status_text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void start_load();
    void close_panel();
    void render();
    void apply_field_sizes();
    void apply_panel_sizes();
    void place_panel();
    bool command_available(std::string_view action) const;
    void paint_selection();
    // Where focus returns and commands are dispatched from: the workspace holding the field.
    QWidget* workspace_focus() const;

    std::shared_ptr<storage::ConnectionManager> manager_;
    std::string connection_id_;
    bool is_mongo_ = false;
    std::optional<std::string> database_;
    std::optional<std::string> scope_schema_;

    std::vector<SearchObject> objects_;
    std::vector<std::string> labels_;
    std::vector<std::string> command_labels_;
    std::vector<std::size_t> available_commands_;
    std::vector<SearchHit> hits_;
    std::optional<std::string> load_error_;
    storage::DriverHandle driver_;
    std::size_t selected_ = 0;
    bool open_ = false;
    bool loading_ = false;
    bool quiet_ = false;  // text set by the view itself
    kit::TaskSlot load_slot_;

    QFrame* field_ = nullptr;
    kit::DropShadow* field_shadow_ = nullptr;
    QLineEdit* input_ = nullptr;
    QWidget* chips_ = nullptr;
    QPointer<QFrame> panel_;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<QWidget*> rows_;  // per hit
};

// Characters at `positions` drawn bold in `color`, the rest plain; as rich text.
QString highlighted_text(const std::string& text, const std::vector<std::size_t>& positions,
                         const QColor& color);

}  // namespace velmo::ui::global_search
