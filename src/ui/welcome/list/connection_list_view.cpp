/*
 * Draws the welcome list in one Qt list view and turns key, mouse and wheel input into selection,
 * drags and signals. The shared state gives two row sequences: the rows the selection indexes, and
 * the shown rows that the model and delegate read, which can differ during a drag. After a change
 * to that state the view needs a model reset or a viewport update, or the old picture stays. A
 * left press arms a drag, enough movement starts it, and the release ends it. Connect and move
 * requests go out from the event loop, after the input handler has returned.
 */
#include "ui/welcome/list/connection_list_view.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <chrono>

#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/welcome/list/drag_preview.h"
#include "ui/welcome/list/overscroll.h"

namespace velmo::ui::welcome::list {
namespace {

using connection_list::ConnectionRow;
using connection_list::GroupRow;

// Wall-clock seconds since the Unix epoch, the value a card gets as its present time beside the
// last-opened time. Slides are timed with `RowSlides::Clock` instead.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A row's identity across reorders, where its index would change. A connection's key is its bare
// id, which lets `card_input` compare `highlighted_` with an id directly. The prefix keeps a group
// apart from a connection: a group named prod has the key group:prod, so it doesn't match a
// connection whose id is prod.
std::string row_key(const ConnectionListRow& row) {
    if (const auto* id = connection_list::connection_id(row)) return *id;
    return "group:" + std::get<GroupRow>(row).name;
}

}  // namespace

// The rows as the list shows them; the delegate reads everything else from the view.
class RowsModel : public QAbstractListModel {
  public:
    // Keeps a reference to the state, not a copy of the rows, so the state must outlive the model.
    explicit RowsModel(const ListState& state, QObject* parent)
        : QAbstractListModel(parent), state_(state) {}
    // The list is flat: only the invisible root has children, so a valid parent has none.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(state_.shown_rows().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Drawing and sizes don't go through roles. Only the accessible text is answered here, and
        // it is the row's key.
        if (role != Qt::AccessibleTextRole || !index.isValid()) return {};
        return QString::fromStdString(
            row_key(state_.shown_rows()[static_cast<std::size_t>(index.row())]));
    }
    // Nothing is changed between the two calls, because the state has already changed by then. The
    // pair only makes the view drop the indexes and layout it built for the former rows.
    void reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    const ListState& state_;
};

// Sizes and paints rows straight from the view's state, using the model index only for its row
// number. Being a child of the view, it can't outlive the pointer it holds.
class CardDelegate : public QStyledItemDelegate {
  public:
    explicit CardDelegate(ConnectionListView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& rows = view_->state_.shown_rows();
        const auto i = static_cast<std::size_t>(index.row());
        // The two heights differ, which is why the view turns uniform item sizes off. An index
        // past the rows gets the connection height instead of reading out of range.
        const bool header = i < rows.size() && std::holds_alternative<GroupRow>(rows[i]);
        return {view_->viewport()->width(), header ? group_row_height() : connection_row_height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto i = static_cast<std::size_t>(index.row());
        const auto& state = view_->state_;
        if (i >= state.shown_rows().size()) return;
        const auto& row = state.shown_rows()[i];
        const bool dragging = state.dragging();
        // Rows that moved slide from where they were drawn last.
        const auto now = RowSlides::Clock::now();
        const bool sliding =
            dragging || (view_->last_drop_ && now - *view_->last_drop_ < RowSlides::kAfterDrop);
        // The slide is tracked in content coordinates: the row's top in the viewport plus the
        // scroll offset. A row at 120 with the list scrolled by 80 counts as 200, and after 30
        // more pixels of scrolling it is at 90 with an offset of 110, still 200. Scrolling alone
        // therefore never looks like a move.
        const double dy = view_->slides_.offset(
            row_key(row), option.rect.top() + view_->verticalOffset(), sliding, now);
        // Each paint asks for the next frame while a slide is running, so the animation needs no
        // timer of its own and ends with the last slide.
        if (view_->slides_.running()) view_->schedule_frame();
        painter->save();
        painter->translate(0, dy);
        paint_row(painter, option, i, row, dragging);
        painter->restore();
    }

    void paint_row(QPainter* painter, const QStyleOptionViewItem& option, std::size_t i,
                   const ConnectionListRow& row, bool dragging) const {
        const auto& state = view_->state_;
        const auto chosen = state.selection();
        // Compared by value, not by index: the selection counts in `rows()` while `i` counts in
        // `shown_rows()`, and a drag can put the same row at different places in the two.
        const bool selected = chosen && state.rows()[*chosen] == row;
        const bool highlighted = view_->highlighted_ && *view_->highlighted_ == row_key(row);
        if (const auto* header = std::get_if<GroupRow>(&row)) {
            paint_group_header(*painter, option.rect, *header, selected && !dragging, highlighted);
            return;
        }
        const auto& id = std::get<ConnectionRow>(row).id;
        // The dragged card's slot stays in the list as a placeholder, while the card itself is
        // drawn by the floating preview.
        if (dragging && state.dragged_id() == id) {
            paint_drag_placeholder(*painter, option.rect);
            return;
        }
        const CardInput input = view_->card_input(i);
        // A row without a record, for instance one whose connection is no longer in the list,
        // keeps its height but is left blank.
        if (input.record) paint_card(*painter, option.rect, input);
    }

  private:
    ConnectionListView* view_;
};

// Stores references to the shown rows and their state, so `rows` must outlive the view. Selection,
// reordering and hover are handled by the view's own code, so Qt's item selection and editing are
// switched off.
ConnectionListView::ConnectionListView(ShownRows& rows, QWidget* parent)
    : QListView(parent), rows_(rows), state_(rows.state()), list_(rows.connection_list()) {
    setObjectName(QStringLiteral("welcome-connections"));
    // The viewport keeps its height and moves by the stretch, so the list shows a gap at that end.
    overscroll_ = new ElasticOverscroll(
        this, [this](int offset) { setViewportMargins(0, offset, 0, -offset); });
    overscroll_->setObjectName(QStringLiteral("welcome-connections-bounce"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, Qt sends moves only while a button is held, and the hovered card would not
    // be known.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Without any sheet the view already shows no face and no frame; its own sheet comes with
    // the application's, which would give it both.
    const auto take_sheet = [this] {
        setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    };
    if (kit::sheet_free()) {
        kit::draws_without_sheets(this);
        connect(&kit::SheetState::global(), &kit::SheetState::sheets_arrived, this, take_sheet);
    } else {
        take_sheet();
    }
    model_ = new RowsModel(state_, this);
    setModel(model_);
    setItemDelegate(new CardDelegate(this));
    // The selected index can mean another row once the rows have changed, so listeners are told
    // about the selection as well.
    connect(&rows_, &ShownRows::rows_changed, this, [this] {
        reset_model();
        emit selection_changed();
    });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { viewport()->update(); });
    // The kit spinner's pace: 18 degrees every 40 ms.
    spinner_timer_.setInterval(40);
    connect(&spinner_timer_, &QTimer::timeout, this, [this] {
        // A full turn takes 20 steps, or 800 ms: 342 goes to 360, which wraps to 0. The tick then
        // goes through `connecting_changed`, which also stops the timer once no shown card is
        // connecting.
        spinner_angle_ = (spinner_angle_ + 18) % 360;
        connecting_changed();
    });
    reset_model();
}

ConnectionListView::~ConnectionListView() = default;

void ConnectionListView::set_filter(connection_list::ConnectionListFilter filter) {
    rows_.set_filter(std::move(filter));
}

void ConnectionListView::set_connecting_check(std::function<bool(const std::string&)> check) {
    is_connecting_ = std::move(check);
    connecting_changed();
}

// Starts or stops the spinner timer to match the shown cards, and repaints either way. Call it
// when a connection attempt begins or ends, since the check is only a function and gives no
// signal. With an empty check nothing counts as connecting.
void ConnectionListView::connecting_changed() {
    bool any = false;
    if (is_connecting_) {
        for (const auto& row : state_.shown_rows()) {
            const auto* id = connection_list::connection_id(row);
            if (id && is_connecting_(*id)) {
                any = true;
                break;
            }
        }
    }
    // The test for an active timer matters because this also runs on each tick, and starting a
    // running timer begins its interval again.
    if (any && !spinner_timer_.isActive()) spinner_timer_.start();
    if (!any) spinner_timer_.stop();
    viewport()->update();
}

void ConnectionListView::refresh_rows() {
    rows_.refresh();
}

void ConnectionListView::reset_model() {
    // Read before the reset and put back after it, so a reorder in the middle of a drag doesn't
    // move the list under the pointer. The scroll bar clamps the value if the content has become
    // shorter.
    const int scroll = verticalScrollBar()->value();
    static_cast<RowsModel*>(model_)->reset();
    verticalScrollBar()->setValue(scroll);
    viewport()->update();
}

// Gathers what painting, button hit tests and tooltips need to know about one shown row, so that
// all three work from the same facts. For a header, an index out of range or an id without a
// record it returns the defaults: a null record, neither selected nor connecting.
CardInput ConnectionListView::card_input(std::size_t shown_index) const {
    CardInput input;
    const auto& rows = state_.shown_rows();
    if (shown_index >= rows.size() || !list_) return input;
    const auto* id = connection_list::connection_id(rows[shown_index]);
    if (!id) return input;
    const auto& records = list_->records();
    auto it =
        std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == *id; });
    if (it == records.end()) return input;
    // Borrowed from the connection list, not copied. Use the input at once and don't keep it
    // across a change of the records.
    input.record = &*it;
    input.hint = state_.hint_number(shown_index);
    const auto chosen = state_.selection();
    input.selected = chosen && state_.rows()[*chosen] == rows[shown_index];
    input.highlighted = highlighted_ && *highlighted_ == *id;
    input.hovered = hovered_ == shown_index;
    input.connecting = is_connecting_ && is_connecting_(*id);
    input.spinner_angle = spinner_angle_;
    if (auto opened = list_->last_opened().find(*id); opened != list_->last_opened().end())
        input.last_opened = opened->second;
    input.now = now_seconds();
    return input;
}

// In viewport coordinates, like mouse positions there, so the result is good only until the next
// scroll or layout.
QRect ConnectionListView::row_rect(std::size_t shown_index) const {
    return visualRect(model_->index(static_cast<int>(shown_index), 0));
}

std::optional<std::size_t> ConnectionListView::shown_row_at(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    return static_cast<std::size_t>(index.row());
}

// The places are worked out afresh from the same input as the painting, since the buttons are no
// widgets. A header gives no hit: its input is neither selected nor connecting, and only such
// cards have buttons.
std::optional<CardHit> ConnectionListView::button_at(const QPoint& point) const {
    const auto row = shown_row_at(point);
    if (!row) return std::nullopt;
    const auto input = card_input(*row);
    for (const auto& hit : card_buttons(card_rect(row_rect(*row)), input)) {
        if (hit.rect.contains(point)) return hit;
    }
    return std::nullopt;
}

bool ConnectionListView::drag_preview_visible() const {
    return preview_ && preview_->isVisible();
}

// The floating card of a drag, made at the first drag: a start shows none.
DragPreview& ConnectionListView::drag_preview() {
    // Kept and hidden between drags, then used again. Until the first drag the pointer is null,
    // hence the checks before it is hidden or moved.
    if (!preview_) preview_ = new DragPreview(this);
    return *preview_;
}

// Asks for one repaint about 16 ms from now, roughly 60 frames a second. Every sliding row calls
// this during a paint, and the flag folds those calls into a single timer.
void ConnectionListView::schedule_frame() {
    if (frame_pending_) return;
    frame_pending_ = true;
    QTimer::singleShot(16, this, [this] {
        frame_pending_ = false;
        viewport()->update();
    });
}

// The common end of selection changes by key and by click on a card: brings the row into view,
// repaints and tells listeners. The index from `rows()` is used as a model row, which fits while
// no drag has reordered the shown rows.
void ConnectionListView::scroll_to_selection() {
    if (auto selection = state_.selection())
        scrollTo(model_->index(static_cast<int>(*selection), 0), QAbstractItemView::EnsureVisible);
    viewport()->update();
    emit selection_changed();
}

void ConnectionListView::select_row(std::optional<std::size_t> index) {
    state_.select(index);
    scroll_to_selection();
}

bool ConnectionListView::select_next() {
    if (!state_.select_next()) return false;
    scroll_to_selection();
    return true;
}

bool ConnectionListView::select_previous() {
    if (!state_.select_previous()) return false;
    scroll_to_selection();
    return true;
}

void ConnectionListView::confirm_selection() {
    if (auto selection = state_.selection()) activate_row(*selection);
}

// Takes an index into `rows()`. A connection is requested for opening, while a header flips its
// group, so Enter on a collapsed group opens it.
void ConnectionListView::activate_row(std::size_t index) {
    if (index >= state_.rows().size()) return;
    const auto& row = state_.rows()[index];
    if (const auto* id = connection_list::connection_id(row)) {
        // The id is copied because the row may be gone when the timer fires. The zero delay lets
        // the current key or mouse handler finish before receivers run, and with `this` as context
        // the call is dropped if the view is destroyed first.
        const std::string copy = *id;
        QTimer::singleShot(0, this, [this, copy] { emit connect_requested(copy); });
        return;
    }
    const auto& header = std::get<GroupRow>(row);
    if (list_) list_->set_group_collapsed(header.name, !header.collapsed);
}

void ConnectionListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            select_next();
            return;
        case Qt::Key_Up:
            select_previous();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            confirm_selection();
            return;
        case Qt::Key_Escape:
            if (state_.dragging()) {
                state_.abandon_drag();
                if (preview_) preview_->hide();
                // The button may still be down after Escape. Without this reset the next move
                // would be far enough from the old press to start the drag again.
                press_pos_.reset();
                reset_model();
                return;
            }
            // With no drag to give up, Escape goes on to the base widget, which ignores the key so
            // that a parent can handle it.
            break;
        default:
            break;
    }
    // The view's own keys (current index moves, keyboard search) are passed over on purpose:
    // the selection above is the list's own.
    QWidget::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void ConnectionListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Reached by Tab, the list shows where Enter goes: the first connection when none is chosen.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !state_.selection())
        select_next();
}

// Order matters here: the context menu first, then the card's buttons, then the gaps between them,
// and only then selection and the arming of a drag. Each earlier case returns, so it can't also
// select the card.
void ConnectionListView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const auto row = shown_row_at(point);
    if (event->button() == Qt::RightButton) {
        if (!row) return;
        const auto& shown = state_.shown_rows()[*row];
        // The mark lasts just as long as the signal call below. It is seen when the receiver runs
        // its menu to the end before returning, as the viewport can repaint meanwhile.
        highlighted_ = row_key(shown);
        viewport()->update();
        const QPoint global = event->globalPosition().toPoint();
        if (const auto* id = connection_list::connection_id(shown)) {
            emit connection_menu_requested(*id, global);
        } else {
            emit group_menu_requested(std::get<GroupRow>(shown).name, global);
        }
        highlighted_.reset();
        viewport()->update();
        return;
    }
    if (event->button() != Qt::LeftButton || !row) return;
    if (auto hit = button_at(point)) {
        // Buttons of the card act on their own and never start a drag of the card.
        const auto id = *connection_list::connection_id(state_.shown_rows()[*row]);
        switch (hit->button) {
            case CardButton::Cancel:
                emit cancel_requested(id);
                break;
            case CardButton::Star:
                if (list_) list_->toggle_star(id, window());
                break;
            case CardButton::Edit:
                emit edit_requested(id);
                break;
            case CardButton::More:
                emit connection_menu_requested(id, viewport()->mapToGlobal(hit->rect.bottomLeft()));
                break;
            case CardButton::Connect:
                QTimer::singleShot(0, this, [this, id] { emit connect_requested(id); });
                break;
        }
        return;
    }
    // A press between the buttons of the action group belongs to the group, not to the card.
    const auto buttons = card_buttons(card_rect(row_rect(*row)), card_input(*row));
    if (!buttons.empty()) {
        // United into one rectangle, the buttons cover their gaps too: with buttons at x 200 to
        // 219 and 230 to 249, a press at 225 between them is swallowed.
        QRect group;
        for (const auto& hit : buttons) group |= hit.rect;
        if (group.contains(point)) return;
    }
    const auto& shown = state_.shown_rows()[*row];
    // The selection is an index into the rows; without a drag they are the shown rows.
    if (!state_.dragging()) {
        if (std::holds_alternative<GroupRow>(shown)) {
            state_.select(row);
            activate_row(*row);
        } else {
            select_row(row);
        }
    }
    if (const auto* id = connection_list::connection_id(shown);
        id && accepts_drag(rows_.filter())) {
        // This only arms the drag. It starts in `mouseMoveEvent` once the pointer has gone far
        // enough, so a plain click leaves the order alone.
        press_pos_ = point;
        press_id_ = *id;
    }
}

// Does nothing if the state refuses the id. The preview takes the width of the row under the
// press, to match the card it stands for, and falls back to the viewport's width. The reset at the
// end makes the placeholder appear.
void ConnectionListView::begin_drag(const std::string& id) {
    if (!state_.select_for_drag(id)) return;
    if (auto record = list_ ? list_->find(id) : std::nullopt) {
        const auto row = press_pos_ ? shown_row_at(*press_pos_) : std::nullopt;
        drag_preview().show_for(*record, row ? row_rect(*row).width() : viewport()->width());
    }
    reset_model();
}

void ConnectionListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and 4
    // down starts the drag, and 5 and 4 does not.
    if (press_pos_ && press_id_ && !state_.dragging() &&
        (point - *press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
        begin_drag(*press_id_);
    }
    if (state_.dragging()) {
        if (preview_) preview_->follow(event->globalPosition().toPoint());
        // The rows are reset only when `drag_over` reports a change, not on every mouse move.
        // Hover is left as it was until the drag is over.
        if (auto row = shown_row_at(point); row && state_.drag_over(*row)) reset_model();
        return;
    }
    const auto row = shown_row_at(point);
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
}

// Takes a global position because the release can fall on the list or on the separate drop area,
// and each is tested in its own coordinates. Qt keeps sending the mouse to the widget that was
// pressed, so releases outside the list arrive here too.
void ConnectionListView::end_drag(const QPoint& global_pos) {
    if (preview_) preview_->hide();
    const bool over_list = viewport()->rect().contains(viewport()->mapFromGlobal(global_pos));
    const bool over_area =
        drop_area_ && drop_area_->rect().contains(drop_area_->mapFromGlobal(global_pos));
    if (!over_list && !over_area) {
        // Released outside every drop target: nothing is saved, the order comes back.
        state_.abandon_drag();
        reset_model();
        return;
    }
    if (auto move = state_.finish_drag()) {
        // Set before the reset, so that the repaint after it already falls within the time in
        // which rows may still slide to their new places.
        last_drop_ = RowSlides::Clock::now();
        reset_model();
        // The move is carried in the lambda, since the drag is over when the signal goes out.
        // Receivers may then change the rows without doing so inside the release handler.
        QTimer::singleShot(0, this, [this, move = std::move(*move)] {
            emit move_requested(move.id, move.target);
        });
        return;
    }
    reset_model();
}

void ConnectionListView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the drag ends, so that moves after the release find no armed press.
    press_pos_.reset();
    press_id_.reset();
    if (state_.dragging()) end_drag(event->globalPosition().toPoint());
}

// Qt sends the second press of a double click here instead of to `mousePressEvent`. The first one
// has normally selected the card, so its buttons count by now, and a double click on one of them
// doesn't also connect. On a header it does nothing, leaving the group as the first press set it.
void ConnectionListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto row = shown_row_at(event->position().toPoint());
    if (!row || button_at(event->position().toPoint())) return;
    if (const auto* id = connection_list::connection_id(state_.shown_rows()[*row])) {
        const std::string copy = *id;
        QTimer::singleShot(0, this, [this, copy] { emit connect_requested(copy); });
    }
}

void ConnectionListView::leaveEvent(QEvent* event) {
    hovered_.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

void ConnectionListView::wheelEvent(QWheelEvent* event) {
    // The overscroll sees each wheel event first. Whatever it takes must not reach the base class
    // as well, or the same turn would also scroll the list.
    if (overscroll_->push(*event)) {
        event->accept();
        return;
    }
    QListView::wheelEvent(event);
}

int ConnectionListView::overscroll_offset() const {
    return overscroll_->offset();
}

// Buttons are asked before marks. Their hit test takes the card's box, while `card_marks` takes
// the whole row slot, so the two rectangles must not be swapped.
bool ConnectionListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (auto hit = button_at(help->pos()); hit && !hit->tooltip.isEmpty()) {
            QToolTip::showText(help->globalPos(), hit->tooltip, viewport(), hit->rect);
            return true;
        }
        if (auto row = shown_row_at(help->pos())) {
            const auto input = card_input(*row);
            for (const auto& mark : card_marks(row_rect(*row), input)) {
                if (mark.rect.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), mark.tooltip, viewport(), mark.rect);
                    return true;
                }
            }
        }
        // Hides a tip left from another spot, and returning true keeps the base class from looking
        // for a tooltip of its own.
        QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace velmo::ui::welcome::list
