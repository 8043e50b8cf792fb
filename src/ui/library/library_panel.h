#pragma once

// The Favorites and History panels of a workspace: a search field with the kind's header button
// over the rows of the query library, rebuilt from the library on every change. A click on a row
// hands its SQL to the workspace; a right click opens the row menu (Insert into Editor, Copy SQL,
// and for favourites Edit… and Delete…).

#include <QAbstractListModel>
#include <QPointer>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/library_rows.h"
#include "ui/workspace/panes.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;

namespace velmo::ui::kit {
class Button;
}
namespace velmo::ui::query_library {
class QueryLibrary;
}

namespace velmo::ui::library_panel {

using velmo::library::LibraryKind;
using velmo::library::LibraryRow;

// One list item: a row, or (favourites only) a folder header.
struct PanelItem {
    bool header = false;
    std::optional<std::string> folder;  // header: none means "Unfiled"
    std::size_t row = 0;                // index into the rows
};

class LibraryRowsModel : public QAbstractListModel {
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;
    void set(std::vector<LibraryRow> rows, std::vector<PanelItem> items);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const std::vector<LibraryRow>& rows() const { return rows_; }
    const std::vector<PanelItem>& items() const { return items_; }
    // The row shown at a list position; null for headers.
    const LibraryRow* row_at(int position) const;

  private:
    std::vector<LibraryRow> rows_;
    std::vector<PanelItem> items_;
};

class LibraryPanel : public workspace::LibraryPane {
    Q_OBJECT

  public:
    LibraryPanel(LibraryKind kind, query_library::QueryLibrary* library, QWidget* parent = nullptr);

    workspace::LibraryMode mode() const override;
    void set_current_connection(const std::string& connection_id) override;
    bool set_connection_names(const std::map<std::string, std::string>& names) override;

    LibraryKind kind() const { return kind_; }
    const std::string& search_text() const { return search_text_; }
    QLineEdit* search_input() const { return search_; }
    kit::Button* header_button() const { return header_button_; }
    QListView* list() const { return list_; }
    const LibraryRowsModel& model() const { return *model_; }
    QLabel* empty_text() const { return empty_text_; }
    bool showing_list() const;
    // The widget of the row at this index of the listed rows ("library-row-N"), while in view.
    QWidget* row_widget(std::size_t index) const;

    // The menu of the row at a list position (null for a header), made a child of `parent`.
    QMenu* row_menu(int position, QWidget* parent);
    void edit_favorite(const std::string& id);
    void confirm_delete_favorite(const std::string& id, const std::string& name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void place_visible_rows();
    void on_header_button();

    LibraryKind kind_;
    QPointer<query_library::QueryLibrary> library_;
    std::optional<std::string> connection_id_;
    std::map<std::string, std::string> connection_names_;
    std::string search_text_;
    QLineEdit* search_ = nullptr;
    kit::Button* header_button_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    LibraryRowsModel* model_ = nullptr;
    QLabel* empty_icon_ = nullptr;
    QLabel* empty_text_ = nullptr;
    std::set<int> placed_;   // list positions that hold a row widget
    bool relayout_ = false;  // the rows or the view's size changed since the last placement
};

}  // namespace velmo::ui::library_panel
