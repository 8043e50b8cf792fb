#pragma once

// The ER tab's body: the zoomable plane with the foreign-key lines, the table cards, a minimap when
// the diagram is larger than the view, the relationship-path banner and the empty state. It keeps
// no state of its own; everything lives in the tab and every change ends in a repaint.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/er/edges/edge_path.h"

class QBoxLayout;
class QFrame;
class QMenu;
class QLabel;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::er::tab {

class ErTab;

// One line as the canvas draws it, in canvas pixels.
struct EdgeDraw {
    edges::EdgeShape shape;
    bool highlighted = false;
    bool faded = false;
    std::size_t edge = 0;
};

// Per model edge in order: anchors in canvas pixels, highlight, fade and whether it draws its bar.
std::vector<EdgeDraw> edge_draw_list(const ErTab& tab);
// Highlighted lines last, model order kept within each group.
void sort_edges(std::vector<EdgeDraw>& records);
// Drops the lines whose box, grown by 64 px, misses the canvas; nothing while the size is unknown.
std::vector<EdgeDraw> cull_edges(std::vector<EdgeDraw> records, QSizeF canvas);

class ErCanvas : public QWidget {
    Q_OBJECT

  public:
    ErCanvas(ErTab* tab, QWidget* parent);

    // The size of the last paint; empty before the first one.
    QSizeF painted_size() const { return painted_; }
    float unit() const;
    QRectF card_rect(std::size_t node) const;
    std::optional<std::size_t> card_at(QPointF position) const;
    // The element id of the card painted under `position`: "er-node-<node index>"; empty where
    // no card is.
    QString element_id_at(QPointF position) const;
    bool card_visible(std::size_t node) const;
    bool minimap_shown() const;
    QRectF minimap_rect() const;
    void navigate_minimap(QPointF position);
    // Brings the banner in line with the path state.
    void sync_banner();
    QFrame* banner() const { return banner_; }
    // The card menu of a table of the tab's own schema; null for another schema's card.
    QMenu* card_menu(std::size_t node);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void paint_card(QPainter& painter, std::size_t node, float u, bool faded);
    void paint_minimap(QPainter& painter, float u);
    void place_banner();
    void update_hover(QPointF position);

    ErTab* tab_;
    QSizeF painted_;
    QImage layer_;  // the dots and lines of the frame being painted
    QFrame* banner_ = nullptr;
    QBoxLayout* banner_column_ = nullptr;
    QBoxLayout* banner_row_ = nullptr;
    QLabel* banner_text_ = nullptr;
    QLabel* banner_path_ = nullptr;
    QLabel* banner_hint_ = nullptr;
    kit::Button* next_ = nullptr;
    kit::Button* generate_ = nullptr;
    kit::Button* close_ = nullptr;
};

}  // namespace velmo::ui::er::tab
