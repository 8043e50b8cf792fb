/*
 * Draws the documents of a result as a column of text cards and lays one plain text editor over
 * the card whose document is being edited. The model decides which document is open and reports
 * back through callbacks; a change ends in refresh(), which measures the cards, moves the editor
 * and repaints, in that order. The tops in cards_ are content coordinates, and the scroll value is
 * subtracted only when a rectangle is handed out. Clicks go the other way, from a viewport
 * position through card_at() to a row and on to the model.
 */
#include "ui/content/grid/documents/document_json_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include "ui/content/grid/documents/look.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid::documents {

namespace {

constexpr int kMargin = 8;
constexpr int kPadding = 8;
constexpr int kTitleHeight = 20;
constexpr int kEditorMinLines = 6;

}  // namespace

DocumentJsonView::DocumentJsonView(DocumentHost& host, QWidget* parent)
    : QAbstractScrollArea(parent), model_(host), editor_(new QPlainTextEdit(viewport())) {
    setObjectName(QStringLiteral("document-json"));
    setFocusPolicy(Qt::StrongFocus);
    editor_->setObjectName(QStringLiteral("json-document-editor"));
    editor_->setFont(mono_font());
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->hide();
    // The editor has the focus while a document is edited, so its Escape reaches this view only
    // through the filter.
    editor_->installEventFilter(this);
    model_.on_changed = [this] { refresh(); };
    model_.on_reveal_row = [this](std::size_t row) { reveal_row(row); };
    model_.on_focus_list = [this] { setFocus(); };
    model_.read_editor = [this] { return editor_text(); };
    model_.on_begin_editor = [this](const std::string& text) {
        // The timer fires in a later turn of the event loop, so the view is held weakly and the
        // text by value, as the reference may no longer be valid by then.
        QPointer<DocumentJsonView> self(this);
        const QString content = QString::fromStdString(text);
        // After the current event, so that the double click is done with.
        QTimer::singleShot(0, this, [self, content] {
            if (!self || !self->model_.document_edit()) return;
            self->editor_->setPlainText(content);
            // refresh() shows the editor through place_editor(), which has to happen before the
            // editor is given the focus.
            self->refresh();
            self->editor_->setFocus();
        });
    };
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { viewport()->update(); });
    rebuild();
}

std::string DocumentJsonView::editor_text() const { return editor_->toPlainText().toStdString(); }

// Line spacing of the mono font in pixels. Measuring, editor placement and painting all take it
// from here, so that their rows agree.
int DocumentJsonView::line_height() const { return QFontMetrics(mono_font()).lineSpacing(); }

void DocumentJsonView::refresh() {
    rebuild();
    place_editor();
    viewport()->update();
}

// Measures each document anew and stacks the cards from top to bottom. With a line height of 16, a
// document of three lines has a body of 48 and a card of 20 + 48 + 16 = 84; the first card then
// starts at 8 and the next at 100.
void DocumentJsonView::rebuild() {
    cards_.clear();
    const int lh = line_height();
    const auto& edit = model_.document_edit();
    int y = kMargin;
    for (std::size_t row = 0; row < model_.document_count(); ++row) {
        Card card;
        card.top = y;
        // An empty text still splits into one empty line, so no card has a body of zero height.
        for (const QString& line : QString::fromStdString(model_.document_text(row)).split(QLatin1Char('\n')))
            card.lines.push_back(line);
        int body = static_cast<int>(card.lines.size()) * lh;
        if (edit && edit->row == row) {
            // Two spare lines give room to type, with six lines as the least: three lines of 16
            // ask for 80 and get 96. An error adds a line and a padding, here 24 more.
            body = std::max(body + 2 * lh, kEditorMinLines * lh);
            if (edit->error) body += lh + kPadding;
        }
        card.height = kTitleHeight + body + 2 * kPadding;
        y += card.height + kMargin;
        cards_.push_back(std::move(card));
    }
    content_height_ = y;
    // The scroll bar is set last: a smaller range can pull its value back, which calls
    // scrollContentsBy() and place_editor(), and these read the finished cards_.
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lh);
    verticalScrollBar()->setRange(0, std::max(0, content_height_ - viewport()->height()));
}

std::optional<QRect> DocumentJsonView::card_rect(std::size_t row) const {
    if (row >= cards_.size()) return std::nullopt;
    const Card& card = cards_[row];
    return QRect(kMargin, card.top - verticalScrollBar()->value(), viewport()->width() - 2 * kMargin, card.height);
}

std::optional<std::size_t> DocumentJsonView::card_at(int viewport_y) const {
    const int y = viewport_y + verticalScrollBar()->value();
    // Only the height counts, so a click in the side margin still hits the card beside it, while
    // the gap between two cards belongs to neither.
    for (std::size_t row = 0; row < cards_.size(); ++row)
        if (y >= cards_[row].top && y < cards_[row].top + cards_[row].height) return row;
    return std::nullopt;
}

// Scrolls just far enough to show the whole card. The top is checked after the bottom, so a card
// taller than the viewport ends up with its top in view.
void DocumentJsonView::reveal_row(std::size_t row) {
    if (row >= cards_.size()) return;
    auto* bar = verticalScrollBar();
    const Card& card = cards_[row];
    if (card.top + card.height > bar->value() + viewport()->height())
        bar->setValue(card.top + card.height - viewport()->height());
    if (card.top < bar->value()) bar->setValue(card.top - kMargin);
}

void DocumentJsonView::place_editor() {
    const auto& edit = model_.document_edit();
    if (!edit || edit->row >= cards_.size()) {
        editor_->hide();
        return;
    }
    const QRect card = *card_rect(edit->row);
    int bottom = card.bottom() - kPadding;
    // Leaves free the strip at the card's foot where paintEvent() writes the error.
    if (edit->error) bottom -= line_height() + kPadding;
    editor_->setGeometry(card.left() + kPadding, card.top() + kPadding + kTitleHeight, card.width() - 2 * kPadding,
                         bottom - (card.top() + kPadding + kTitleHeight));
    editor_->show();
}

void DocumentJsonView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = kit::Theme::global();
    p.fillRect(viewport()->rect(), theme_color("background"));
    const QFont font = mono_font();
    const QFont small = small_font(font);
    const int lh = line_height();
    const GridState& grid = model_.host().grid();
    const auto current = model_.current_row();
    const auto& edit = model_.document_edit();
    const int height = viewport()->height();
    for (std::size_t row = 0; row < cards_.size(); ++row) {
        const QRect r = *card_rect(row);
        if (r.bottom() < 0) continue;
        // Cards lie in row order, so the first one below the viewport ends the loop.
        if (r.top() > height) break;
        QPainterPath path;
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius_lg(), theme.radius_lg());
        const bool selected = current && *current == row;
        const bool deleted = grid.is_deleted_row(row);
        p.fillPath(path, kit::with_opacity(theme_color("muted.background"), 0.6));
        if (deleted) p.fillPath(path, kit::with_opacity(theme_color("danger.background"), 0.08));
        else if (grid.is_inserted_row(row)) p.fillPath(path, kit::with_opacity(theme_color("success.background"), 0.08));
        p.setPen(QPen(selected ? theme_color("primary.background") : theme_color("border"), selected ? 1.5 : 1));
        p.drawPath(path);
        p.setFont(small);
        p.setPen(theme_color("muted.foreground"));
        p.drawText(QRect(r.left() + kPadding, r.top() + kPadding, r.width() - 2 * kPadding, kTitleHeight - 4),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("#%1").arg(row + 1 + grid.row_offset));
        const int body_top = r.top() + kPadding + kTitleHeight;
        // The editor covers this card's body, so its text is not painted, only the error below.
        if (edit && edit->row == row) {
            if (edit->error) {
                p.setPen(theme_color("danger.background"));
                p.drawText(QRect(r.left() + kPadding, r.bottom() - kPadding - lh, r.width() - 2 * kPadding, lh),
                           Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(*edit->error));
            }
            continue;
        }
        p.setFont(font);
        p.setPen(deleted ? theme_color("muted.foreground") : theme_color("foreground"));
        const QFontMetrics metrics(font);
        int y = body_top;
        for (const QString& line : cards_[row].lines) {
            if (y > height) break;
            if (y + lh >= 0)
                p.drawText(QRect(r.left() + kPadding, y, r.width() - 2 * kPadding, lh), Qt::AlignLeft | Qt::AlignVCenter,
                           metrics.elidedText(line, Qt::ElideRight, r.width() - 2 * kPadding));
            y += lh;
        }
    }
}

void DocumentJsonView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (event->button() != Qt::LeftButton) return;
    if (const auto row = card_at(event->position().toPoint().y())) model_.open_row(*row, false);
}

void DocumentJsonView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto row = card_at(event->position().toPoint().y())) model_.open_row(*row, true);
}

void DocumentJsonView::keyPressEvent(QKeyEvent* event) {
    std::optional<JsonKey> key;
    if (event->key() == Qt::Key_Up) key = JsonKey::Up;
    if (event->key() == Qt::Key_Down) key = JsonKey::Down;
    if (event->key() == Qt::Key_Escape) key = JsonKey::Escape;
    if (key && event->modifiers() == Qt::NoModifier) {
        model_.handle_key(*key);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool DocumentJsonView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        model_.handle_key(JsonKey::Escape);
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void DocumentJsonView::resizeEvent(QResizeEvent* event) {
    // Page step and scroll range depend on the viewport's height and the editor's width on its
    // width, so all are worked out again.
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

// The cards are painted from the scroll value and need only a repaint; the editor is a real child
// widget and has to be moved separately.
void DocumentJsonView::scrollContentsBy(int, int) {
    place_editor();
    viewport()->update();
}

}  // namespace velmo::ui::content::grid::documents
