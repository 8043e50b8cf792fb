#pragma once

// The welcome window's connection list: a virtual list (only visible rows are painted) over the
// shown rows (kept by `ShownRows`, which outlives this widget), each row painted as a group header
// or a card by the delegate; no widget per card. Keyboard selection skips group headers; cards are
// dragged to a new place by pressing and moving (only in the All view without search or kind
// filter).

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "ui/welcome/connection_list/connection_list.h"
#include "ui/welcome/list/card.h"
#include "ui/welcome/list/list_state.h"
#include "ui/welcome/list/row_slides.h"
#include "ui/welcome/list/shown_rows.h"

class QAbstractListModel;

namespace velmo::ui::welcome::list {

class DragPreview;
class ElasticOverscroll;

class ConnectionListView : public QListView {
    Q_OBJECT

  public:
    ConnectionListView(ShownRows& rows, QWidget* parent = nullptr);
    ~ConnectionListView() override;

    void set_filter(connection_list::ConnectionListFilter filter);
    const connection_list::ConnectionListFilter& filter() const { return rows_.filter(); }
    const ListState& state() const { return rows_.state(); }
    connection_list::ConnectionList* connection_list() const { return rows_.connection_list(); }

    // Whether an id is being opened (the card shows spinner and Cancel).
    void set_connecting_check(std::function<bool(const std::string&)> check);
    // Some connection began or ended opening: the cards show it, and their spinners turn while
    // one is opening.
    void connecting_changed();
    bool spinner_turning() const { return spinner_timer_.isActive(); }
    // The area around the list where a dragged card may also be dropped.
    void set_drop_area(QWidget* area) { drop_area_ = area; }

    void refresh_rows();
    bool select_next();
    bool select_previous();
    void select_row(std::optional<std::size_t> index);
    // Connects the selected connection, or folds / unfolds the selected group.
    void confirm_selection();
    void activate_row(std::size_t index);

    // Geometry of a shown row and of the buttons of its card, for tests and hit tests.
    QRect row_rect(std::size_t shown_index) const;
    std::optional<CardHit> button_at(const QPoint& point) const;
    CardInput card_input(std::size_t shown_index) const;
    bool drag_preview_visible() const;
    // How far the list is stretched past an end just now (0 at rest).
    int overscroll_offset() const;

  signals:
    void connect_requested(const std::string& id);
    void cancel_requested(const std::string& id);
    void edit_requested(const std::string& id);
    // A card's More button or a right click on a card.
    void connection_menu_requested(const std::string& id, const QPoint& global_pos);
    void group_menu_requested(const std::string& name, const QPoint& global_pos);
    void move_requested(const std::string& id, const connection_list::DropTarget& target);
    void selection_changed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    std::optional<std::size_t> shown_row_at(const QPoint& point) const;
    void reset_model();
    void scroll_to_selection();
    void begin_drag(const std::string& id);
    DragPreview& drag_preview();
    void end_drag(const QPoint& global_pos);
    void schedule_frame();

    ShownRows& rows_;
    ListState& state_;
    connection_list::ConnectionList* list_;
    QAbstractListModel* model_ = nullptr;
    std::function<bool(const std::string&)> is_connecting_;
    QTimer spinner_timer_;
    int spinner_angle_ = 0;
    std::optional<std::string> highlighted_;  // id or "group:" + name of the right-pressed row
    std::optional<std::size_t> hovered_;
    QPointer<QWidget> drop_area_;
    // A press that may turn into a drag.
    std::optional<QPoint> press_pos_;
    std::optional<std::string> press_id_;
    DragPreview* preview_ = nullptr;
    mutable RowSlides slides_;
    std::optional<RowSlides::Clock::time_point> last_drop_;
    bool frame_pending_ = false;
    ElasticOverscroll* overscroll_ = nullptr;

    friend class CardDelegate;
};

}  // namespace velmo::ui::welcome::list
