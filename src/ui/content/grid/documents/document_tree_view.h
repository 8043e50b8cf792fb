#pragma once

// The document tree of a result's rows: every row a document, every top-level field a line, and
// objects and arrays opening into nested lines. It draws a `TreeModel` over the host's grid and
// turns clicks, double clicks, keys and the node menu into the model's operations; the inline
// value input and the new-child inputs are its own two line edits, shared by every edit.
//
//   auto* tree = new documents::DocumentTreeView(host, parent);
//   tree->refresh();            // after the grid's rows, columns or staged edits changed
//   tree->model().reset();      // after a newly loaded structure

#include <QAbstractScrollArea>
#include <QPointer>
#include <optional>
#include <vector>

#include "ui/content/grid/documents/tree_model.h"

class QLineEdit;
class QMenu;

namespace velmo::ui::content::grid::documents {

class DocumentTreeView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit DocumentTreeView(DocumentHost& host, QWidget* parent = nullptr,
                              DocumentSource source = DocumentSource::Collection);

    TreeModel& model() { return model_; }
    const TreeModel& model() const { return model_; }

    // The host's grid changed (rows, columns, staged edits): lines rebuilt and redrawn.
    void refresh();
    // Scrolls so that the document of that row is in view.
    void reveal_row(std::size_t row);

    QLineEdit* value_input() const { return value_input_; }
    QLineEdit* name_input() const { return name_input_; }

    // The line under a point of the viewport, and a line's rectangle (tests click them).
    std::optional<TreeNode> node_at(QPoint viewport_point) const;
    std::optional<QRect> node_rect(const NodeRef& ref) const;
    // The chevron of a container line.
    std::optional<QRect> toggle_rect(const NodeRef& ref) const;
    // The menu a right click opens on a line (also for tests).
    QMenu* open_node_menu(const TreeNode& node, QPoint global);
    // A document's card, and the menu a right click on it beside its fields opens: Copy Document
    // and, while the document may be edited, Add Field at its top level.
    std::optional<QRect> card_rect(std::size_t row) const;
    QMenu* open_document_menu(std::size_t row, QPoint global);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Line {
        int top = 0;
        std::size_t row = 0;
        TreeNode node;
    };
    void rebuild();
    void place_inputs();
    void begin_input(const InputRequest& request);
    const Line* line_at(int content_y) const;
    const Line* line_of(const NodeRef& ref) const;
    std::optional<std::size_t> card_at(int content_y) const;
    int indent(const TreeNode& node) const;
    QRect line_rect(const Line& line) const;
    // The part of a line its texts and inputs may take: within its right inner margin.
    QRect content_rect(const Line& line) const;
    // Where the pointer is over the viewport; its line, looked up when drawn, is highlighted.
    void set_hover_point(std::optional<QPoint> point);

    TreeModel model_;
    std::vector<Line> lines_;
    struct Card {
        int top = 0;  // content y
        int height = 0;
    };
    std::vector<Card> cards_;  // per row
    int content_height_ = 0;
    QLineEdit* value_input_;
    QLineEdit* name_input_;
    QPointer<QMenu> menu_;
    bool rebuilding_ = false;
    std::optional<QPoint> hover_point_;
};

}  // namespace velmo::ui::content::grid::documents
