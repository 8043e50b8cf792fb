/*
 * Shows the cards as a scrolling list and lays one shared text editor over the card being edited.
 * The view writes cards, scrolls, selection and edit state into JsonCardsModel, and CardPainter
 * reads them straight from there. The editor and its error label are children of the viewport, not
 * items, so place_editor must run after whatever moves or resizes the edited card: new cards, an
 * error, a scroll, a resize. Clicks, keys and loss of focus go out as signals; the view never
 * parses or stages a document itself.
 */
#include "ui/content/table_tab/json_cards_view.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

#include "ui/content/grid/documents/look.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/plain_text_edit.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::table_tab {

namespace {

// The gap is part of each item's height, so the painter and place_editor both take it off again to
// find the card.
constexpr int kSpacing = 8;
// Added to the edited item's height by the model and subtracted by place_editor; the two must
// agree or the label covers the text.
constexpr int kErrorLine = 20;
// The card's border box inside its item, and the text box inside the card.
constexpr double kCardInset = 8.5;
constexpr int kTextInset = 12;

// How far the text box of a card in an item `width` wide can scroll to show its widest line.
int widest_scroll(const QString& text, int width) {
    const QFontMetrics metrics(kit::mono_font());
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // An item 400 px wide leaves 400 - 17 - 24 = 359 px for text, so a widest line of 500 px can
    // scroll by 141 and one of 300 px by 0.
    const int inside = width - static_cast<int>(2 * kCardInset) - 2 * kTextInset;
    return std::max(0, widest - inside);
}

QColor tone_color(CardTone tone) {
    switch (tone) {
        case CardTone::Danger:
            return kit::Theme::global().color("danger.background");
        case CardTone::Success:
            return kit::Theme::global().color("success.background");
        case CardTone::Warning:
            return kit::Theme::global().color("warning.background");
        case CardTone::None:
            break;
    }
    // An invalid QColor stands for a card with no tone.
    return {};
}

}  // namespace

// The view writes selected_ and scrolls_ directly, which sends no model signal, so it must repaint
// the viewport itself after each such change.
class JsonCardsModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(cards_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= cards_.size()) return {};
        const JsonCard& card = cards_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(card.text);
        if (role == Qt::SizeHintRole) {
            int height = card_height(card) + kSpacing;
            // Only a shown error makes the edited card taller: an item of 92 px becomes 112, and
            // shrinks back once the error is cleared.
            if (editing_ == card.row && !error_.isEmpty()) height += kErrorLine;
            return QSize(0, height);
        }
        return {};
    }
    void set_cards(std::vector<JsonCard> cards) {
        beginResetModel();
        // A card keeps its sideways scroll while its row is still on the page.
        std::vector<int> scrolls(cards.size(), 0);
        // Cards are compared at the same position, so a row that moved to another index starts at
        // 0 again. This has to run before cards_ is replaced, as it needs the old rows.
        for (std::size_t i = 0; i < cards.size() && i < cards_.size() && i < scrolls_.size(); ++i)
            if (cards[i].row == cards_[i].row) scrolls[i] = scrolls_[i];
        cards_ = std::move(cards);
        scrolls_ = std::move(scrolls);
        endResetModel();
    }
    void set_editing(std::optional<std::size_t> row, QString error) {
        editing_ = row;
        error_ = std::move(error);
        // Makes the list ask for the item sizes again, since the error changes one card's height.
        emit layoutChanged();
    }

    std::vector<JsonCard> cards_;
    // Replaced together with cards_, so index i means the same card in both.
    std::vector<int> scrolls_;  // per card, its text's sideways scroll
    // A grid row, not an index into cards_; the same holds for editing_. Both therefore keep their
    // meaning when the cards are rebuilt.
    std::optional<std::size_t> selected_;
    std::optional<std::size_t> editing_;
    QString error_;
};

namespace {

class CardPainter : public QStyledItemDelegate {
  public:
    CardPainter(JsonCardsModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto i = static_cast<std::size_t>(index.row());
        if (i >= model_->cards_.size()) return;
        const JsonCard& card = model_->cards_[i];
        const auto& theme = kit::Theme::global();
        // The strike-out font, pen and clip set below must not leak into the next card.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Leaves 4.5 px above and below, half the gap each. The box follows the item's height, so
        // it also encloses the error line when there is one.
        const QRectF box =
            QRectF(option.rect).adjusted(kCardInset, 4.5, -kCardInset, -(kSpacing - 4) - 0.5);
        grid::documents::paint_document_card(*painter, box, model_->selected_ == card.row,
                                             tone_color(card_tone(card)));
        const bool deleted = card.status == CardStatus::Deleted;
        QFont font = kit::mono_font();
        font.setStrikeOut(deleted);
        painter->setFont(font);
        painter->setPen(deleted ? theme.color("muted.foreground") : theme.color("foreground"));
        const QRectF text_box = box.adjusted(kTextInset, 10, -kTextInset, -10);
        const QStringList lines = QString::fromStdString(card.text).split('\n');
        const int scroll = i < model_->scrolls_.size() ? model_->scrolls_[i] : 0;
        // The sides cut off text that is scrolled out of the box. Intersecting keeps the clip the
        // list had already set for the painter.
        painter->setClipRect(text_box.adjusted(0, -10, 0, 10), Qt::IntersectClip);
        for (int l = 0; l < lines.size(); ++l) {
            // The line starts further left by the scroll and is wider by the same amount, so its
            // right edge stays at the edge of the text box.
            const QRectF line(text_box.left() - scroll, text_box.top() + 20.0 * l,
                              text_box.width() + scroll, 20);
            if (line.top() > box.bottom()) break;
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              lines[l]);
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return index.data(Qt::SizeHintRole).toSize();
    }

  private:
    JsonCardsModel* model_;
};

}  // namespace

// The editor and the error label have the viewport as parent, so rectangles from visualRect can be
// used as their geometry without mapping.
JsonCardsView::JsonCardsView(QWidget* parent)
    : QListView(parent),
      model_(new JsonCardsModel(this)),
      editor_(new kit::PlainTextEdit(viewport())),
      error_(new QLabel(viewport())) {
    setObjectName("json-cards");
    setModel(model_);
    setItemDelegate(new CardPainter(model_, this));
    setUniformItemSizes(false);
    // show_cursor adds pixel distances to the scroll bar's value, which is only right while the
    // bar counts pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The highlighted card comes from set_selected_row alone; the list's own selection and item
    // editors are turned off so that they don't compete with it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    editor_->setObjectName("json-editor");
    editor_->setFont(kit::mono_font());
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->hide();
    editor_->installEventFilter(this);
    kit::type_line_feeds(*editor_);
    // The editor is as tall as its card, so it never scrolls to its cursor itself: the list does.
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { show_cursor(); });
    error_->setObjectName("json-edit-error");
    kit::use_theme_sheet(error_, [] {
        return QStringLiteral("color: %1;").arg(kit::theme_css("danger.background"));
    });
    // Three quarters of the cards' own text, which may be the fixed-width face's size.
    kit::follow_font(error_, [this](const QFont&) { return kit::scaled_font(font(), 0.75); });
    error_->hide();
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // Listeners know grid rows, not card positions, so the index is translated here.
        const auto i = static_cast<std::size_t>(index.row());
        if (i < model_->cards_.size()) emit card_clicked(model_->cards_[i].row);
    });
}

void JsonCardsView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    open_card_menu(static_cast<std::size_t>(index.row()), event->globalPos());
}

// Returns without waiting for a choice, and null when there is no such card. The menu deletes
// itself when closed, so the pointer must not be kept beyond that.
QMenu* JsonCardsView::open_card_menu(std::size_t card, QPoint global) {
    if (card >= model_->cards_.size()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("json-card-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu holds its own copy: the card may be rebuilt before the click.
    const QString text = QString::fromStdString(model_->cards_[card].text);
    menu->addAction(kit::tr("table.json.copy_document"), this, [this, text] {
        kit::copy_with_notice_in_window(text, kit::tr("table.json.document_noun"), this);
    });
    menu->popup(global);
    return menu;
}

int JsonCardsView::card_scroll(std::size_t card) const {
    return card < model_->scrolls_.size() ? model_->scrolls_[card] : 0;
}

void JsonCardsView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const bool sideways = delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    const QModelIndex index = indexAt(event->position().toPoint());
    // A plain vertical wheel, or a sideways one over no card, stays with the list.
    if (!sideways || !index.isValid()) {
        QListView::wheelEvent(event);
        return;
    }
    const auto i = static_cast<std::size_t>(index.row());
    if (i >= model_->cards_.size() || i >= model_->scrolls_.size()) return;
    // With Shift held the movement may still arrive as a vertical delta, so that one is used when
    // there is no horizontal one.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    const int widest =
        widest_scroll(QString::fromStdString(model_->cards_[i].text), viewport()->width());
    // A usual wheel notch is 120, so it moves the text 60 px: from 30, a notch of +120 gives -30,
    // held at 0, and one of -120 gives 90 if the widest line allows it.
    model_->scrolls_[i] = std::clamp(model_->scrolls_[i] - step / 2, 0, widest);
    viewport()->update();
    event->accept();
}

void JsonCardsView::set_cards(std::vector<JsonCard> cards) {
    // Read before the model reset and put back after it, so that rebuilding the cards keeps the
    // reader's place.
    const int scrolled = verticalScrollBar()->value();
    model_->set_cards(std::move(cards));
    verticalScrollBar()->setValue(scrolled);
    // The edited row may now have another position or height.
    place_editor();
}

const std::vector<JsonCard>& JsonCardsView::cards() const {
    return model_->cards_;
}

void JsonCardsView::set_selected_row(std::optional<std::size_t> row) {
    model_->selected_ = row;
    // Selection changes no card's height, so a repaint is enough and no layout is needed.
    viewport()->update();
}

void JsonCardsView::set_empty_text(const QString& text) {
    empty_text_ = text;
    viewport()->update();
}

void JsonCardsView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!model_->cards_.empty() || empty_text_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(kit::Theme::global().color("muted.foreground"));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, empty_text_);
}

void JsonCardsView::open_editor(std::size_t row, const QString& text) {
    // Has to be set before place_editor, which does nothing without an edited row. The error is
    // likewise hidden first, because place_editor reserves room for a visible label.
    editing_ = row;
    model_->set_editing(row, {});
    kit::set_plain_editor_text(*editor_, text);
    error_->clear();
    error_->hide();
    place_editor();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
}

void JsonCardsView::close_editor() {
    // Cleared before the editor is hidden: hiding a focused widget sends it a FocusOut, and
    // eventFilter would report that as editor_left if a row were still being edited.
    editing_.reset();
    model_->set_editing(std::nullopt, {});
    editor_->hide();
    error_->hide();
}

QString JsonCardsView::editor_text() const {
    return kit::plain_editor_text(*editor_);
}

void JsonCardsView::set_editor_error(const QString& error) {
    error_->setText(error);
    // The order matters: the model makes the card taller, the label becomes visible, and only then
    // does place_editor measure both. With no row being edited the label stays hidden.
    model_->set_editing(editing_, error);
    error_->setVisible(editing_.has_value() && !error.isEmpty());
    place_editor();
}

void JsonCardsView::place_editor() {
    if (!editing_) return;
    // Looked up by grid row, since the card's position can change. If the row has no card any
    // more, the editor stays where it was.
    const auto found = std::ranges::find(model_->cards_, *editing_, &JsonCard::row);
    if (found == model_->cards_.end()) return;
    const QRect card = visualRect(model_->index(static_cast<int>(found - model_->cards_.begin())));
    const int error_height = error_->isVisible() ? kErrorLine : 0;
    // The editor keeps its height when an error appears: an item of 92 px gives 92 - 6 - 6 = 80,
    // and one of 112 px gives 112 - 6 - 26 = 80.
    const QRect inside = card.adjusted(10, 6, -10, -(kSpacing - 2) - error_height);
    editor_->setGeometry(inside);
    error_->setGeometry(inside.left(), inside.bottom() + 1, inside.width(), kErrorLine);
}

void JsonCardsView::show_cursor() {
    if (!editing_ || !editor_->isVisible()) return;
    // cursorRect is relative to the editor's own viewport, so it is mapped to the list's viewport
    // before the two are compared.
    const QRect cursor =
        editor_->cursorRect().translated(editor_->viewport()->mapTo(viewport(), QPoint(0, 0)));
    const QRect shown = viewport()->rect();
    int by = 0;
    if (cursor.top() < shown.top())
        by = cursor.top() - shown.top();
    else if (cursor.bottom() > shown.bottom())
        by = cursor.bottom() - shown.bottom();
    // A cursor ending 31 px below the visible area scrolls the list down by 31. The move comes
    // back through scrollContentsBy, which carries the editor along.
    if (by != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
}

bool JsonCardsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit key_pressed(Qt::Key_Escape);
        // Escape is consumed here; the FocusOut below is only observed and still reaches the
        // editor.
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::FocusOut && editing_) {
        // Leaving the editor applies the document (the error stays shown when it does not parse).
        emit editor_left();
    }
    return QListView::eventFilter(watched, event);
}

void JsonCardsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Not passed on, so the list doesn't move its own current item or scroll by itself.
        emit key_pressed(event->key());
        return;
    }
    QListView::keyPressEvent(event);
}

void JsonCardsView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    place_editor();
}

void JsonCardsView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Runs after the base class has scrolled, so that visualRect already gives the card's new
    // place.
    place_editor();
}

}  // namespace velmo::ui::content::table_tab
