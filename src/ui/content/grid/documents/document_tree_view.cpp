/*
 * Paints documents as cards of indented field lines and lets two line edits sit over them for a
 * changed value or a new field. rebuild() flattens the model's nodes into lines_ and cards_, both
 * ordered from top to bottom in content coordinates; hit testing, painting and input placement
 * read these two. Mouse and keyboard input is turned into model calls, and the model answers
 * through callbacks, for instance to rebuild, repaint or open an input. The inputs must be placed
 * again after each layout or scroll, since painting a new field's line takes its positions from
 * their geometry.
 */
#include "ui/content/grid/documents/document_tree_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include "lib/i18n.h"
#include "ui/content/grid/documents/look.h"
#include "ui/kit/chip.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::content::grid::documents {

namespace {

constexpr int kLineHeight = 22;
constexpr int kDocumentGap = 8;
// Inside a document's card, above its first line and below its last: 24 + 22 per line in all.
constexpr int kCardPadding = 12;
constexpr int kChevron = 14;
constexpr int kGap = 6;
// Used both to place the name input and to paint the colon after it, so that the two stay aligned.
constexpr int kNameInputWidth = 140;

using kit::q;

// A card's padding left and right: its lines, their tint and their text stay within it.
int side_padding() {
    return kit::rem_px(0.75);
}

// A line's own margin inside its tint; on the left the indent takes its place.
int inner_margin() {
    return kit::rem_px(0.25);
}
constexpr int kIndentStep = 16;
constexpr int kIndentBase = 4;

}  // namespace

DocumentTreeView::DocumentTreeView(DocumentHost& host, QWidget* parent, DocumentSource source)
    : QAbstractScrollArea(parent),
      model_(host, source),
      value_input_(new QLineEdit(viewport())),
      name_input_(new QLineEdit(viewport())) {
    setObjectName(QStringLiteral("document-tree"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is down, and the hover tint would not
    // follow the pointer.
    viewport()->setMouseTracking(true);
    value_input_->setObjectName(QStringLiteral("tree-value-input"));
    name_input_->setObjectName(QStringLiteral("tree-name-input"));
    value_input_->setPlaceholderText(q(lib::i18n::t("table.tree.value_placeholder")));
    name_input_->setPlaceholderText(q(lib::i18n::t("table.tree.field_name_placeholder")));
    for (QLineEdit* input : {value_input_, name_input_}) {
        input->hide();
        input->installEventFilter(this);
    }
    model_.on_changed = [this] { refresh(); };
    // The selection changes no line's position, so a repaint is enough.
    model_.on_selection_changed = [this] { viewport()->update(); };
    model_.on_reveal_row = [this](std::size_t row) { reveal_row(row); };
    model_.on_begin_input = [this](const InputRequest& request) { begin_input(request); };
    model_.on_copy = [this](const std::string& text, const std::string& noun) {
        kit::copy_with_notice_in_window(q(text), q(noun), window());
    };
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { viewport()->update(); });
    rebuild();
}

// The order matters: place_inputs() reads the lines that rebuild() has just laid out.
void DocumentTreeView::refresh() {
    rebuild();
    place_inputs();
    viewport()->update();
}

// Lays out each document as padding, its lines, padding, then a gap. Three lines give a card of 12
// + 3 * 22 + 12 = 90, so the next card starts at 98. The entries of cards_ follow the rows one to
// one, while lines_ runs on through all documents; its rising tops are what line_at() searches by.
void DocumentTreeView::rebuild() {
    lines_.clear();
    cards_.clear();
    int y = 0;
    for (std::size_t row = 0; row < model_.document_count(); ++row) {
        const int top = y;
        y += kCardPadding;
        auto nodes = model_.document_nodes(row);
        // A document without fields still has the height of one line.
        if (nodes.empty()) y += kLineHeight;
        for (auto& node : nodes) {
            lines_.push_back(Line{y, row, std::move(node)});
            y += kLineHeight;
        }
        y += kCardPadding;
        cards_.push_back(Card{top, y - top});
        y += kDocumentGap;
    }
    content_height_ = y;
    // The scroll bar comes after the layout, because a shrinking range can move its value and so
    // run scrollContentsBy(), which places the inputs by the new lines_.
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kLineHeight);
    verticalScrollBar()->setRange(0, std::max(0, content_height_ - viewport()->height()));
}

// Brings the selected line into view if it lies in this row, otherwise the card's first line; a
// whole card may be taller than the viewport, so it is not asked for. For a card at 490 with no
// selection in it, the bottom is 490 + 12 + 22 = 524, and a viewport of height 300 at scroll 0
// moves to 224.
void DocumentTreeView::reveal_row(std::size_t row) {
    if (row >= cards_.size()) return;
    const int top = cards_[row].top;
    int bottom = top + kCardPadding + kLineHeight;
    const auto selected = model_.selected();
    const bool selected_here = selected && selected->row == row;
    if (selected_here) {
        if (const Line* line = line_of(*selected)) bottom = line->top + kLineHeight;
    }
    auto* bar = verticalScrollBar();
    if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
    const int wanted = selected_here ? bottom - kLineHeight : top;
    if (wanted < bar->value()) bar->setValue(wanted);
}

// Binary search for the line at a content position: upper_bound finds the first line that starts
// below it, and the one before is the candidate. With tops 12, 34 and 56, position 40 stops at 56
// and gives the line at 34, while 80 lies past the last line's end at 78 and gives null. The
// pointer holds only until the next rebuild().
const DocumentTreeView::Line* DocumentTreeView::line_at(int content_y) const {
    auto after = std::upper_bound(lines_.begin(), lines_.end(), content_y,
                                  [](int y, const Line& line) { return y < line.top; });
    if (after == lines_.begin()) return nullptr;
    const Line& line = *(after - 1);
    return content_y < line.top + kLineHeight ? &line : nullptr;
}

// Compares value lines only, so the input line of a new field is never returned. Null means that
// the node has no line in the current layout.
const DocumentTreeView::Line* DocumentTreeView::line_of(const NodeRef& ref) const {
    for (const auto& line : lines_)
        if (line.node.kind == NodeKind::Value && line.node.ref() == ref) return &line;
    return nullptr;
}

std::optional<std::size_t> DocumentTreeView::card_at(int content_y) const {
    for (std::size_t row = 0; row < cards_.size(); ++row)
        if (content_y >= cards_[row].top && content_y < cards_[row].top + cards_[row].height)
            return row;
    return std::nullopt;
}

int DocumentTreeView::indent(const TreeNode& node) const {
    // Counted from the viewport's left edge; an editor line starts where the names do.
    const int base = side_padding() + static_cast<int>(node.depth) * kIndentStep + kIndentBase;
    return node.kind == NodeKind::NewChild ? base + kChevron + kGap : base;
}

QRect DocumentTreeView::line_rect(const Line& line) const {
    const int pad = side_padding();
    return QRect(pad, line.top - verticalScrollBar()->value(), viewport()->width() - 2 * pad,
                 kLineHeight);
}

QRect DocumentTreeView::content_rect(const Line& line) const {
    return line_rect(line).adjusted(0, 0, -inner_margin(), 0);
}

// Takes a viewport point and returns a copy, so that the caller may go on using the node after the
// lines have been rebuilt.
std::optional<TreeNode> DocumentTreeView::node_at(QPoint point) const {
    const Line* line = line_at(point.y() + verticalScrollBar()->value());
    // The card's side padding beside a line is the card's, not the line's.
    if (!line || line->node.kind != NodeKind::Value || !line_rect(*line).contains(point))
        return std::nullopt;
    return line->node;
}

std::optional<QRect> DocumentTreeView::node_rect(const NodeRef& ref) const {
    const Line* line = line_of(ref);
    if (!line) return std::nullopt;
    return line_rect(*line);
}

// Only containers have a toggle. The hit area is as wide as the chevron but as high as the line,
// which makes it easier to hit.
std::optional<QRect> DocumentTreeView::toggle_rect(const NodeRef& ref) const {
    const Line* line = line_of(ref);
    if (!line || !line->node.is_container) return std::nullopt;
    const QRect r = line_rect(*line);
    return QRect(indent(line->node), r.top(), kChevron, kLineHeight);
}

// Moves the inputs onto the lines they belong to and hides those that no line asks for. Lines
// scrolled out of view count as well: the input then lies outside the viewport but stays shown and
// keeps the focus.
void DocumentTreeView::place_inputs() {
    const auto& edit = model_.value_edit();
    const auto& child = model_.new_child();
    const QFont font = mono_font();
    const QFontMetrics metrics(font);
    const QFontMetrics small_metrics(small_font(font));
    bool value_shown = false;
    bool name_shown = false;
    for (const auto& line : lines_) {
        const QRect r = content_rect(line);
        if (edit && line.node.kind == NodeKind::Value && line.node.ref() == edit->node) {
            // The same steps across the line as in paintEvent(): chevron, key, chip, with gaps
            // between. A change to one has to be made in the other, or the input no longer covers
            // the value.
            const int x =
                indent(line.node) + kChevron + kGap +
                metrics.horizontalAdvance(q(line.node.key_label)) + kGap +
                kit::chip_width(QFontMetrics(kit::chip_font()), q(line.node.type_name), true) +
                kGap;
            // Room for the error at the right end, at most 320: a text 200 wide takes 212, one 400
            // wide takes 320.
            const int error_width =
                edit->error ? std::min(320, metrics.horizontalAdvance(q(*edit->error)) + 12) : 0;
            // With the line from 12 to 412, x at 200 and no error, the input is 412 - 200 - 8 =
            // 204 wide; it never falls below 80.
            value_input_->setGeometry(x, r.top() + 1,
                                      std::max(80, r.left() + r.width() - x - error_width - 8),
                                      kLineHeight - 2);
            value_shown = true;
        } else if (child && line.node.kind == NodeKind::NewChild) {
            int x = indent(line.node);
            if (line.node.named) {
                name_input_->setGeometry(x, r.top() + 1, kNameInputWidth, kLineHeight - 2);
                name_shown = true;
                x += kNameInputWidth + metrics.horizontalAdvance(QStringLiteral(":")) + kGap * 2;
            }
            // The edit hint is painted to the right of the input, so its width is kept free
            // together with the error's.
            const QString hint = q(lib::i18n::t("table.tree.edit_hint"));
            const int tail =
                QFontMetrics(small_font(font)).horizontalAdvance(hint) + kGap * 2 +
                (child->error ? std::min(320, metrics.horizontalAdvance(q(*child->error)) + 12)
                              : 0);
            value_input_->setGeometry(
                x, r.top() + 1, std::max(160, r.left() + r.width() - x - tail), kLineHeight - 2);
            value_shown = true;
        }
    }
    value_input_->setVisible(value_shown);
    name_input_->setVisible(name_shown);
}

void DocumentTreeView::begin_input(const InputRequest& request) {
    QPointer<DocumentTreeView> self(this);
    // The request is only a reference, so what the timer needs is copied out first.
    const QString text = q(request.value_text);
    const bool focus_name = request.focus_name;
    // After the current event, so that the click or key that opened the edit is done with.
    QTimer::singleShot(0, this, [self, text, focus_name] {
        if (!self || !self->model_.editing()) return;
        self->name_input_->clear();
        self->value_input_->setText(text);
        // Placing comes before focusing: it is what makes the inputs visible, and the choice of
        // target below asks for that.
        self->place_inputs();
        QLineEdit* target =
            focus_name && self->name_input_->isVisible() ? self->name_input_ : self->value_input_;
        target->setFocus();
        if (target == self->value_input_) self->value_input_->selectAll();
    });
}

void DocumentTreeView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = kit::Theme::global();
    const QColor foreground = theme_color("foreground");
    const QColor muted = theme_color("muted.foreground");
    const QColor primary = theme_color("primary.background");
    const QColor danger = theme_color("danger.background");
    p.fillRect(viewport()->rect(), theme_color("background"));
    const QFont font = mono_font();
    const QFont small = small_font(font);
    const QFontMetrics metrics(font);
    const QFontMetrics small_metrics(small);
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    const auto& selected = model_.selected();
    const auto& edit = model_.value_edit();
    const auto& child = model_.new_child();
    const GridState& grid = model_.host().grid();
    // Worked out from the pointer's position at each paint, so after a scroll the tint falls on
    // the line that is now below the pointer.
    const auto hovered = hover_point_ ? node_at(*hover_point_) : std::nullopt;

    // Each document is a card, as in the JSON view: the selected row's in the accent colour, a
    // changed one's status at its left edge.
    for (std::size_t row = 0; row < cards_.size(); ++row) {
        const Card& card = cards_[row];
        if (card.top + card.height < scroll) continue;
        if (card.top > scroll + height) break;
        const bool selected = grid.selected_rows.size() == 1 && *grid.selected_rows.begin() == row;
        if (const auto rect = card_rect(row))
            paint_document_card(p, QRectF(*rect).adjusted(0.5, 0.5, -0.5, -0.5), selected,
                                row_stripe_color(grid, row));
    }
    for (const auto& line : lines_) {
        if (line.top + kLineHeight < scroll) continue;
        // The lines are ordered by top, so nothing after this one can be visible.
        if (line.top > scroll + height) break;
        const QRect r = content_rect(line);
        // A deleted document's fields stay readable but step back.
        p.setOpacity(grid.is_deleted_row(line.row) ? 0.5 : 1.0);
        const TreeNode& node = line.node;
        int x = indent(node);
        if (node.kind == NodeKind::NewChild) {
            if (node.named) {
                x += kNameInputWidth + kGap;
                p.setFont(font);
                p.setPen(muted);
                p.drawText(QRect(x, r.top(), 10, kLineHeight), Qt::AlignVCenter,
                           QStringLiteral(":"));
            }
            // The hint and the error follow the input's real position, which place_inputs() has
            // set for the current scroll value.
            const QRect input = value_input_->geometry();
            int tail = input.right() + kGap * 2;
            p.setFont(small);
            p.setPen(muted);
            const QString hint = q(lib::i18n::t("table.tree.edit_hint"));
            p.drawText(QRect(tail, r.top(), small_metrics.horizontalAdvance(hint) + 2, kLineHeight),
                       Qt::AlignVCenter, hint);
            tail += small_metrics.horizontalAdvance(hint) + kGap;
            if (child && child->error) {
                p.setPen(danger);
                p.drawText(
                    QRect(tail, r.top(), r.right() - tail, kLineHeight), Qt::AlignVCenter,
                    small_metrics.elidedText(q(*child->error), Qt::ElideRight, r.right() - tail));
            }
            continue;
        }
        const bool is_selected = selected && node.ref() == *selected;
        const bool is_hovered = hovered && node.ref() == hovered->ref();
        const QRect hover_rect = line_rect(line).adjusted(0, 1, 0, -1);
        // The selection's tint wins over the pointer's, so the selected line stays recognisable.
        if (is_selected || is_hovered) {
            QPainterPath path;
            path.addRoundedRect(hover_rect, theme.radius(), theme.radius());
            p.fillPath(path, is_selected ? kit::with_opacity(primary, 0.12)
                                         : theme_color("secondary.hover.background"));
        }
        if (node.is_container) {
            const QPixmap chevron = kit::icon_pixmap(
                node.expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg", muted,
                kChevron);
            p.drawPixmap(x, r.top() + (kLineHeight - kChevron) / 2, chevron);
        }
        // The chevron's room is left free on plain values too, so that all names at one depth line
        // up.
        x += kChevron + kGap;
        p.setFont(font);
        p.setPen(foreground);
        const QString key = q(node.key_label);
        p.drawText(QRect(x, r.top(), metrics.horizontalAdvance(key) + 2, kLineHeight),
                   Qt::AlignVCenter, key);
        x += metrics.horizontalAdvance(key) + kGap;
        // The node's type as a bordered primary chip.
        const QString type = q(node.type_name);
        const int chip_right = kit::paint_chip(p, QRect(x, r.top(), r.right() - x, kLineHeight), x,
                                               type, kit::ChipTone::Primary, true);
        x = chip_right + kGap + 1;
        p.setFont(small);
        // The value input covers the rest of this line, so only an error is painted, to its right.
        if (edit && node.ref() == edit->node) {
            if (edit->error) {
                const int left = value_input_->geometry().right() + kGap;
                p.setPen(danger);
                p.drawText(
                    QRect(left, r.top(), r.right() - left, kLineHeight), Qt::AlignVCenter,
                    small_metrics.elidedText(q(*edit->error), Qt::ElideRight, r.right() - left));
            }
            continue;
        }
        // It is the type that is compared, not the displayed text.
        const bool dim = node.is_container || node.type_name == "null";
        p.setFont(font);
        p.setPen(dim ? muted : foreground);
        QString value = q(node.value_text);
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.drawText(QRect(x, r.top(), r.right() - x, kLineHeight), Qt::AlignVCenter,
                   metrics.elidedText(value, Qt::ElideRight, r.right() - x));
    }
}

void DocumentTreeView::mousePressEvent(QMouseEvent* event) {
    // The focus is taken first: if the value input had it, eventFilter() deals with that edit now,
    // and node_at() below already works on the resulting lines.
    setFocus();
    if (event->button() != Qt::LeftButton) return;
    const auto node = node_at(event->position().toPoint());
    if (!node) {
        // A click on the card beside its fields picks its row, as a click on a JSON card does.
        if (const auto row =
                card_at(event->position().toPoint().y() + verticalScrollBar()->value())) {
            model_.host().select_row(*row);
            viewport()->update();
        }
        return;
    }
    if (const auto toggle = toggle_rect(node->ref());
        toggle && toggle->contains(event->position().toPoint())) {
        model_.toggle_node(node->ref());
        return;
    }
    model_.select_node(*node, false);
}

void DocumentTreeView::mouseMoveEvent(QMouseEvent* event) {
    set_hover_point(event->position().toPoint());
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool DocumentTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) set_hover_point(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

// Repaints only when the pointer has moved onto another node or off one, not for each pixel within
// a line. Both points are looked up in the current lines_.
void DocumentTreeView::set_hover_point(std::optional<QPoint> point) {
    const auto ref_at = [this](const std::optional<QPoint>& at) -> std::optional<NodeRef> {
        if (!at) return std::nullopt;
        const auto node = node_at(*at);
        return node ? std::optional(node->ref()) : std::nullopt;
    };
    const bool changed = ref_at(hover_point_) != ref_at(point);
    hover_point_ = point;
    if (changed) viewport()->update();
}

void DocumentTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto node = node_at(event->position().toPoint());
    if (!node) return;
    // The first press has already toggled the container, so the second click on its chevron is
    // dropped.
    if (const auto toggle = toggle_rect(node->ref());
        toggle && toggle->contains(event->position().toPoint()))
        return;
    model_.select_node(*node, true);
}

void DocumentTreeView::contextMenuEvent(QContextMenuEvent* event) {
    const auto node = node_at(event->pos());
    if (!node) {
        if (const auto row = card_at(event->pos().y() + verticalScrollBar()->value()))
            open_document_menu(*row, event->globalPos());
        return;
    }
    model_.select_node(*node, false);
    // Looked up again after selecting, so that the menu is built from the node's present state; if
    // the node is gone, no menu opens.
    if (const auto refreshed = model_.find_node(node->ref()))
        open_node_menu(*refreshed, event->globalPos());
}

// Builds the menu from the model's entries, where an entry without a command is a separator.
// popup() returns at once, so the menu is handed back while still open and deletes itself on
// closing.
QMenu* DocumentTreeView::open_node_menu(const TreeNode& node, QPoint global) {
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tree-node-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : model_.node_menu(node)) {
        if (!entry.command) {
            menu->addSeparator();
            continue;
        }
        const NodeCommand command = *entry.command;
        QAction* action = command == NodeCommand::Delete ? add_danger_action(menu, q(entry.label))
                                                         : menu->addAction(q(entry.label));
        // The node is captured by value, as the lines it came from may be rebuilt while the menu
        // is open.
        connect(action, &QAction::triggered, this, [this, command, node] {
            // After the menu has closed, so that inputs the command opens keep the focus.
            QTimer::singleShot(0, this,
                               [this, command, node] { model_.node_action(command, node); });
        });
    }
    menu_ = menu;
    menu->popup(global);
    return menu;
}

std::optional<QRect> DocumentTreeView::card_rect(std::size_t row) const {
    if (row >= cards_.size()) return std::nullopt;
    return QRect(0, cards_[row].top - verticalScrollBar()->value(), viewport()->width(),
                 cards_[row].height);
}

// Only collection documents have this menu; for other sources or a row out of range nothing is
// opened and null is returned.
QMenu* DocumentTreeView::open_document_menu(std::size_t row, QPoint global) {
    if (model_.source() != DocumentSource::Collection || row >= model_.document_count())
        return nullptr;
    // The menu holds its own copy: the rows may be rebuilt before the click.
    const std::string document = row_document_text(model_.host().grid(), row);
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tree-document-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(q(lib::i18n::t("table.json.copy_document")), this, [this, document] {
        if (model_.on_copy) model_.on_copy(document, lib::i18n::t("table.json.document_noun"));
    });
    // A row that may not be changed gets the copy entry alone.
    if (model_.row_editable(row)) {
        menu->addSeparator();
        menu->addAction(q(lib::i18n::t("table.tree.add_field")), this, [this, row] {
            // After the menu has closed, so that the inputs the add opens keep the focus.
            QTimer::singleShot(0, this, [this, row] {
                // The row is checked again, as the number of documents may have dropped since the
                // menu opened.
                if (row < model_.document_count()) model_.begin_new_child(row, std::nullopt, true);
            });
        });
    }
    menu_ = menu;
    menu->popup(global);
    return menu;
}

void DocumentTreeView::keyPressEvent(QKeyEvent* event) {
    std::optional<TreeKey> key;
    switch (event->key()) {
        case Qt::Key_Up:
            key = TreeKey::Up;
            break;
        case Qt::Key_Down:
            key = TreeKey::Down;
            break;
        case Qt::Key_Left:
            key = TreeKey::Left;
            break;
        case Qt::Key_Right:
            key = TreeKey::Right;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = TreeKey::Enter;
            break;
        case Qt::Key_Escape:
            key = TreeKey::Escape;
            break;
        default:
            break;
    }
    // Keys with a modifier are left to the base class, so Shift with Up never reaches the model
    // from here.
    if (key && event->modifiers() == Qt::NoModifier) {
        model_.handle_key(*key);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool DocumentTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == value_input_ || watched == name_input_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                // Cancelled before the focus moves: in the other order the FocusOut branch below
                // would find the edit still open and hand its text to
                // commit_or_cancel_value_edit().
                model_.cancel_edits();
                setFocus();
                return true;
            }
            // Taken here: a line edit passes Enter on to its parent, which would open the edit
            // again.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The name comes first: Enter there moves on to the value.
                if (watched == name_input_ && model_.new_child()) {
                    // A line edit selects its whole text when the focus comes with the tab reason,
                    // so typing replaces it.
                    value_input_->setFocus(Qt::TabFocusReason);
                    return true;
                }
                // Both texts are passed whichever input is in use; begin_input() has cleared the
                // name, so it is empty unless something was typed.
                model_.commit_edit(value_input_->text().toStdString(),
                                   name_input_->text().toStdString());
                // If the edit is still open after the commit, the focus stays in the input so that
                // the user can go on with it.
                if (!model_.editing()) setFocus();
                return true;
            }
        }
        // Leaving the inputs of a new child commits nothing, since going from the name to the
        // value also takes the focus from one of them. The event itself is not swallowed, so the
        // line edit still does its own part.
        if (event->type() == QEvent::FocusOut && watched == value_input_ && model_.value_edit()) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A menu or another window taking the focus is no leaving of the edit.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                model_.commit_or_cancel_value_edit(value_input_->text().toStdString());
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void DocumentTreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

void DocumentTreeView::scrollContentsBy(int, int) {
    // The inputs are child widgets and do not move with the painted lines by themselves.
    place_inputs();
    viewport()->update();
}

}  // namespace velmo::ui::content::grid::documents
