#pragma once

// A collection's JSON and tree views over the table tab's grid: the document host that reads the
// grid and stages through its editor under the tab's guard, the JSON model of the open document
// with its cards, and the tree. The views are made for every tab; only a collection shows them.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/content/table_tab/table_tab_model.h"
#include "ui/kit/toast_kind.h"

class QWidget;

namespace velmo::ui::content::grid {
class DataGrid;
}
namespace velmo::ui::content::editing {
class GridEditor;
}
namespace velmo::ui::content::grid::documents {
class DocumentTreeView;
class EditorDocumentHost;
class JsonModel;
enum class DocumentApply : std::uint8_t;
}  // namespace velmo::ui::content::grid::documents

namespace velmo::ui::content::table_tab {

class JsonCardsView;

class DocumentViews : public QObject {
    Q_OBJECT

  public:
    // May the documents be edited now; with `explain`, the tab says why not.
    using Guard = std::function<bool(bool explain)>;
    // Whether the guard's refusal passes by itself (rows loading, a commit running).
    using Held = std::function<bool()>;
    using Notice = std::function<void(kit::ToastKind kind, const std::string& text)>;

    // The cards and the tree are made inside `views`.
    DocumentViews(grid::DataGrid& grid, editing::GridEditor& editor, QWidget* views, Guard guard,
                  Held held, Notice notice);
    ~DocumentViews() override;

    JsonCardsView* cards() const { return cards_; }
    grid::documents::DocumentTreeView* tree() const { return tree_; }
    grid::documents::JsonModel& json() const { return *json_; }
    // The guard the document views stage under; the details panel's hand-offs use it too.
    bool may_edit(bool explain) const;

    // Draws the rows and staged edits again in the view `mode` shows.
    void refresh(ViewMode mode);
    // A click on a card: selects the row; with `may_edit`, opens its document in the editor.
    void open_card(std::size_t row, bool may_edit);
    // Stages the document being edited (the error shown in the card when it has one).
    grid::documents::DocumentApply apply_edit();
    // Whether the document being edited holds text its row does not.
    bool edit_changed() const;
    // The page the open document was a row of goes.
    void page_replaced();

  signals:
    // The cards are to be drawn again (the open document or its edits changed).
    void changed();
    // edit_changed() turned: typing made the open document work a close would lose, or no more.
    void edit_changed_turned();

  private:
    void follow_edit();

    grid::DataGrid& grid_;
    std::unique_ptr<grid::documents::EditorDocumentHost> host_;
    std::unique_ptr<grid::documents::JsonModel> json_;
    JsonCardsView* cards_;
    grid::documents::DocumentTreeView* tree_;
    bool edit_changed_ = false;  // as last told
};

}  // namespace velmo::ui::content::table_tab
