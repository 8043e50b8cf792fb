/*
 * Cuts the whole text into rows of index ranges for the current width, then shapes just the rows
 * it paints or measures. relayout fills rows_ from cached advances and sets the scroll bar, which
 * counts rows rather than pixels; layout_row shapes one row for painting, for turning a point into
 * a position and for the caret's x. Mouse and keys change anchor_ and position_. Setting a text on
 * a hidden view leaves rows_ empty, so code that indexes rows_ must call relayout first or check
 * for that. Keys without a use here go out as a signal.
 */
#include "ui/kit/large_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/kit/text.h"

namespace velmo::ui::kit {

namespace {

// As the plain text editor draws: a margin of 4 px and tab stops every 80 px.
constexpr int kMargin = 4;
constexpr qreal kTabStop = 80;
constexpr int kDragScrollMs = 50;

bool pair_at(const QString& text, int i) {
    return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

bool word_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

}  // namespace

LargeTextView::LargeTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    relayout();
}

LargeTextView::~LargeTextView() = default;

void LargeTextView::set_text(QString text) {
    text_ = std::move(text);
    anchor_ = position_ = 0;
    goal_x_ = -1;
    laid_out_width_ = -1;
    // The ranges index the old text, so they go with it; without rows the next relayout cannot
    // take its early return.
    rows_.clear();
    // A hidden view lays out when it is shown, at the width it is shown at.
    if (isVisible()) relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit selection_changed();
}

// A surrogate pair is measured afresh each time, because the table has one slot per UTF-16 unit.
// Other characters are measured once per font; unmeasured slots are negative, as zero is a valid
// advance.
qreal LargeTextView::advance_of(int i) {
    const QChar c = std::as_const(text_)[i];
    if (pair_at(text_, i)) return QFontMetricsF(font()).horizontalAdvance(text_.mid(i, 2));
    if (advances_.empty()) advances_.assign(0x10000, -1.0f);
    auto& cached = advances_[c.unicode()];
    if (cached < 0) cached = static_cast<float>(QFontMetricsF(font()).horizontalAdvance(c));
    return cached;
}

void LargeTextView::relayout() {
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // Makes the call cheap enough for painting, hit tests and key presses to begin with it.
    if (width == laid_out_width_ && !rows_.empty()) return;
    laid_out_width_ = width;
    rows_.clear();
    // One pass over the text; a character's advance is measured once and then read from the table.
    const QChar* text = std::as_const(text_).constData();
    const int n = static_cast<int>(text_.size());
    // Sized before its pointer is taken; advance_of would otherwise allocate the table itself and
    // `cached` would not point into it.
    if (advances_.empty()) advances_.assign(0x10000, -1.0f);
    float* cached = advances_.data();
    int i = 0;
    // Each turn takes one line up to its break. "ab\ncd" gives the rows 0-2 and 3-5, with the
    // break at 2 between them, while a wrapped line gives rows that meet, such as 0-5 and 5-9.
    // Empty text still gives the row 0-0, and a final break gives an empty last row, so the caret
    // has a row to stand on.
    while (true) {
        int row_start = i;
        qreal x = 0;
        // A line separator breaks the line in the editor too; shaped within a row, it would
        // push the rest of that row onto a line that is never drawn.
        while (i < n && text[i] != u'\n' && text[i] != QChar::LineSeparator) {
            const char16_t u = text[i].unicode();
            const bool pair =
                QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate();
            const bool tab = u == u'\t';
            qreal a = 0;
            if (tab) {
                a = kTabStop - std::fmod(x, kTabStop);
            } else if (pair) {
                a = advance_of(i);
            } else {
                if (cached[u] < 0) cached[u] = static_cast<float>(advance_of(i));
                a = cached[u];
            }
            // A combining mark stays with the character it follows.
            const bool mark = u >= 0x300 && QChar::isMark(u);
            // The row closes before the character that would overflow it. The test on row_start
            // lets a character wider than the view have a row to itself, with no empty row before
            // it.
            if (x + a > width && i > row_start && !mark) {
                rows_.push_back({row_start, i});
                row_start = i;
                x = 0;
                // At a width of 100, a tab at x = 90 needs 70 to reach the stop at 160 and does
                // not fit; at the start of the new row it takes the full 80.
                if (tab) a = kTabStop;
            }
            x += a;
            i += pair ? 2 : 1;
        }
        rows_.push_back({row_start, i});
        if (i >= n) break;
        ++i;
    }
    auto* bar = verticalScrollBar();
    // The value is the row on top: 100 rows at 20 to a page give a maximum of 80, and a text that
    // fits gives 0.
    bar->setRange(0, std::max(0, row_count() - rows_per_page()));
    bar->setPageStep(rows_per_page());
    bar->setSingleStep(1);
}

int LargeTextView::row_height() const {
    // Whole pixels keep the rows from overlapping, and at least 1 because other methods divide by
    // it.
    return std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

int LargeTextView::rows_per_page() const {
    return std::max(1, (viewport()->height() - kMargin) / row_height());
}

int LargeTextView::first_visible_row() const {
    return verticalScrollBar()->value();
}

// Finds the last row that starts at or before the position. With rows 0-5 and 5-9, position 5
// belongs to the second; with 0-2 and 3-5, position 2, on the break, stays in the first. Without
// rows it still answers 0, which is then no valid index.
int LargeTextView::row_of(int position) const {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), position,
                                     [](int p, const Row& r) { return p < r.start; });
    return it == rows_.begin() ? 0 : static_cast<int>(it - rows_.begin()) - 1;
}

void LargeTextView::layout_row(int row, QTextLayout& layout) const {
    const auto& r = rows_[static_cast<std::size_t>(row)];
    layout.setText(text_.mid(r.start, r.end - r.start));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    layout.setTextOption(option);
    layout.beginLayout();
    auto line = layout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

void LargeTextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
}

void LargeTextView::paintEvent(QPaintEvent*) {
    relayout();
    QPainter painter(viewport());
    const auto group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::Text));
    const int height = row_height();
    const int from = std::min(anchor_, position_), to = std::max(anchor_, position_);
    QTextLayout::FormatRange selection;
    selection.format.setBackground(palette().brush(group, QPalette::Highlight));
    selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    int y = kMargin;
    for (int row = first_visible_row(); row < row_count() && y < viewport()->height();
         ++row, y += height) {
        const auto& r = rows_[static_cast<std::size_t>(row)];
        QTextLayout layout;
        layout_row(row, layout);
        QList<QTextLayout::FormatRange> ranges;
        // Cuts the selection to this row and counts it from the row's start: a selection from 3 to
        // 12 on the row 5-9 becomes start 0, length 4.
        const int start = std::max(from, r.start), end = std::min(to, r.end);
        if (from != to && start < end) {
            selection.start = start - r.start;
            selection.length = end - start;
            ranges.push_back(selection);
        }
        layout.draw(&painter, QPointF(kMargin, y), ranges);
        if (hasFocus() && row == row_of(position_))
            layout.drawCursor(&painter, QPointF(kMargin, y), position_ - r.start);
    }
}

void LargeTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!isVisible() || rows_.empty()) return;
    // Notes the first character on top before the rows are cut anew; its new row is scrolled to
    // afterwards, so the reader keeps their place.
    const int top =
        rows_.empty()
            ? 0
            : rows_[static_cast<std::size_t>(std::min(first_visible_row(), row_count() - 1))].start;
    relayout();
    // relayout returns early when just the height changed, but the page size depends on the
    // height, so the bar is set here too.
    verticalScrollBar()->setRange(0, std::max(0, row_count() - rows_per_page()));
    verticalScrollBar()->setPageStep(rows_per_page());
    verticalScrollBar()->setValue(row_of(top));
}

void LargeTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The advances belong to the old font, and an unchanged width would not show that the rows
        // are out of date.
        advances_.clear();
        laid_out_width_ = -1;
        relayout();
        viewport()->update();
    }
}

int LargeTextView::position_at(QPoint point) {
    relayout();
    // The clamp takes a point below the last row to that row; relayout above ensures there is at
    // least one.
    const int row =
        std::clamp(first_visible_row() + (point.y() - kMargin) / row_height(), 0, row_count() - 1);
    if (point.y() < kMargin && first_visible_row() == 0) return 0;
    QTextLayout layout;
    layout_row(row, layout);
    const auto line = layout.lineAt(0);
    return rows_[static_cast<std::size_t>(row)].start + line.xToCursor(point.x() - kMargin);
}

int LargeTextView::x_of(int position) {
    relayout();
    const int row = row_of(position);
    QTextLayout layout;
    layout_row(row, layout);
    return static_cast<int>(
        layout.lineAt(0).cursorToX(position - rows_[static_cast<std::size_t>(row)].start));
}

// Clamps positions outside the text and keeps their order: anchor 8 with position 3 puts the caret
// at the front. The signal goes out even when nothing has changed.
void LargeTextView::select(int anchor, int position) {
    const int n = static_cast<int>(text_.size());
    anchor_ = std::clamp(anchor, 0, n);
    position_ = std::clamp(position, 0, n);
    ensure_visible(position_);
    viewport()->update();
    emit selection_changed();
}

// Does not go through select, so the view stays where it is although the caret moves to the end.
void LargeTextView::select_all() {
    anchor_ = 0;
    position_ = static_cast<int>(text_.size());
    viewport()->update();
    emit selection_changed();
}

QString LargeTextView::selected_text() const {
    const int from = std::min(anchor_, position_), to = std::max(anchor_, position_);
    return text_.mid(from, to - from);
}

void LargeTextView::copy_selection() const {
    if (anchor_ != position_) QApplication::clipboard()->setText(selected_text());
}

void LargeTextView::move_to(int position, bool keep_anchor) {
    select(keep_anchor ? anchor_ : position, position);
}

// Scrolls as little as it can: with 20 rows to a page and row 5 on top, rows 5 to 24 move nothing,
// and row 30 makes 11 the top row so that it shows last.
void LargeTextView::ensure_visible(int position) {
    const int row = row_of(position);
    auto* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + rows_per_page())
        bar->setValue(row - rows_per_page() + 1);
}

void LargeTextView::keyPressEvent(QKeyEvent* event) {
    relayout();
    const int n = static_cast<int>(text_.size());
    // A surrogate pair is one step: if it fills 1 and 2, the caret goes from 1 to 3, and
    // previous_char brings it back to 1.
    const auto next_char = [&] {
        return position_ >= n ? n : position_ + (pair_at(text_, position_) ? 2 : 1);
    };
    const auto previous_char = [&] {
        if (position_ <= 0) return 0;
        return position_ - (position_ >= 2 && pair_at(text_, position_ - 2) ? 2 : 1);
    };
    // Answers the position that many rows away under the remembered x. Beyond the first row it
    // gives the text's start and beyond the last its end, so a page step near an edge reaches it.
    const auto row_step = [&](int rows) {
        if (goal_x_ < 0) goal_x_ = x_of(position_);
        const int row = row_of(position_) + rows;
        if (row < 0) return 0;
        if (row >= row_count()) return n;
        QTextLayout layout;
        layout_row(row, layout);
        return rows_[static_cast<std::size_t>(row)].start + layout.lineAt(0).xToCursor(goal_x_);
    };
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey extend;
        int rows;  // 0: not a move by rows
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, -1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, rows_per_page()},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, -rows_per_page()},
    };
    // Moves by rows come first because they keep goal_x_: from x = 200, over a row 50 wide, the
    // caret stops at that row's end and returns to about 200 on the next long row.
    for (const auto& m : moves) {
        if (event->matches(m.move) || event->matches(m.extend)) {
            const int target = row_step(m.rows);
            const int goal = goal_x_;
            move_to(target, event->matches(m.extend));
            goal_x_ = goal;
            return;
        }
    }
    // Any other key press forgets the x, so the next move by rows measures it from the caret
    // again.
    goal_x_ = -1;
    const auto& row = rows_[static_cast<std::size_t>(row_of(position_))];
    const std::pair<QKeySequence::StandardKey, std::pair<int, bool>> keys[] = {
        {QKeySequence::MoveToNextChar, {next_char(), false}},
        {QKeySequence::SelectNextChar, {next_char(), true}},
        {QKeySequence::MoveToPreviousChar, {previous_char(), false}},
        {QKeySequence::SelectPreviousChar, {previous_char(), true}},
        {QKeySequence::MoveToStartOfLine, {row.start, false}},
        {QKeySequence::SelectStartOfLine, {row.start, true}},
        {QKeySequence::MoveToEndOfLine, {row.end, false}},
        {QKeySequence::SelectEndOfLine, {row.end, true}},
        {QKeySequence::MoveToStartOfDocument, {0, false}},
        {QKeySequence::SelectStartOfDocument, {0, true}},
        {QKeySequence::MoveToEndOfDocument, {n, false}},
        {QKeySequence::SelectEndOfDocument, {n, true}},
    };
    for (const auto& [key, target] : keys) {
        if (event->matches(key)) {
            move_to(target.first, target.second);
            return;
        }
    }
    if (event->matches(QKeySequence::Copy)) {
        copy_selection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    // Ignored before the signal, so a receiver can still accept the event; otherwise it goes on to
    // the parent.
    event->ignore();
    emit unhandled_key(event);
}

void LargeTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text is an edit, like a key that types.
    event->ignore();
    emit unhandled_input(event);
}

void LargeTextView::scrollContentsBy(int, int) {
    // Rows are painted from the bar's value, so a scroll repaints the viewport rather than
    // shifting its pixels.
    viewport()->update();
}

void LargeTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const int at = position_at(event->position().toPoint());
    move_to(at, event->modifiers() & Qt::ShiftModifier);
    goal_x_ = -1;
    selecting_ = true;
}

// Runs on mouse moves and again from the timer. With the pointer above or below the viewport, each
// call scrolls one row; a resting pointer sends no moves, so the timer repeats the last point
// every 50 ms, about 20 rows a second. anchor_ is left alone, so the selection grows from where it
// began.
void LargeTextView::drag_to(QPoint point) {
    last_drag_ = point;
    auto* bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    // Brought back to the edge, so the position is taken from the row just scrolled into view.
    const QPoint inside(point.x(), std::clamp(point.y(), 0, viewport()->height() - 1));
    position_ = position_at(inside);
    viewport()->update();
    emit selection_changed();
    const bool outside = point.y() < 0 || point.y() > viewport()->height();
    if (outside && drag_timer_ == 0) drag_timer_ = startTimer(kDragScrollMs);
    if (!outside && drag_timer_ != 0) {
        killTimer(drag_timer_);
        drag_timer_ = 0;
    }
}

void LargeTextView::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_ && (event->buttons() & Qt::LeftButton)) drag_to(event->position().toPoint());
}

void LargeTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    if (drag_timer_ != 0) {
        killTimer(drag_timer_);
        drag_timer_ = 0;
    }
    // Where the platform has a primary selection, as X11 does, selected text goes there at once;
    // the ordinary clipboard is not touched.
    if (anchor_ != position_ && QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(selected_text(), QClipboard::Selection);
    }
}

void LargeTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == drag_timer_ && selecting_) drag_to(last_drag_);
}

void LargeTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int at = position_at(event->position().toPoint());
    const int n = static_cast<int>(text_.size());
    // Both ends grow outward while word characters touch them: in "foo bar" a double click at 5
    // selects 4 to 7.
    int from = at, to = at;
    while (from > 0 && word_char(text_[from - 1])) --from;
    while (to < n && word_char(text_[to])) ++to;
    if (from == to && to < n && text_[to] != u'\n') ++to;
    select(from, to);
}

void LargeTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    auto* copy = menu.addAction(kit::tr("common.copy"), this, [this] { copy_selection(); });
    copy->setEnabled(anchor_ != position_);
    menu.addAction(kit::tr("menu.edit.select_all"), this, [this] { select_all(); });
    menu.exec(event->globalPos());
}

void LargeTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is painted just while the view has the focus, so a focus change needs a repaint.
    viewport()->update();
}

void LargeTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace velmo::ui::kit
