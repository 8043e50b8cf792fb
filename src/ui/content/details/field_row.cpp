/*
 * Builds the card of one field and the text editor inside it, both kept while the row they show
 * changes. `apply` loads a row into the card: it stores the row index the buttons pass to the
 * panel, decides which parts show and takes in the editor when the field edits inline. Editor text
 * arrives in two steps: `want_text` only notes it as stale, and `fill` puts it in the document
 * once the card is near the screen or the editor gets focus. Typing, Enter, Escape, Tab and focus
 * changes are handed to the panel, which holds the edit itself.
 */
#include "ui/content/details/field_row.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "transfer/display.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/details/details_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/line_height.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::details {

using table_tab::RowDetail;

FieldEditor::FieldEditor(DetailsPanel* panel, std::size_t column, QWidget* parent)
    : kit::PlainTextEdit(parent), panel_(panel), column_(column) {
    setObjectName(QStringLiteral("detail-editor-%1").arg(column));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab has to reach `keyPressEvent` as a key, where the panel decides which field comes next.
    setTabChangesFocus(false);
    // The height follows every change of the text, but the panel hears only of changes not made by
    // `set_text_quietly`; otherwise loading a row would look like typing.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fit_height();
        if (!quiet_) panel_->editor_text_changed(column_);
    });
    fit_height();
}

void FieldEditor::set_text_quietly(const QString& text) {
    // `textChanged` is emitted during the call below, so the flag has to be up around it. Setting
    // the text this way also settles a pending `want_text`, so a later `fill` does not put older
    // text over it.
    quiet_ = true;
    kit::set_plain_editor_text(*this, text);
    quiet_ = false;
    wanted_ = text;
    stale_ = false;
}

// With `fresh` the text is marked stale even when it equals what is shown, so that `fill` still
// resets the undo history and the cursor. An editor that is already stale always takes the new
// text, because its document does not yet show what was last wanted.
void FieldEditor::want_text(const QString& text, bool fresh) {
    if (!fresh && !stale_ && kit::plain_editor_text(*this) == text) return;
    wanted_ = text;
    stale_ = true;
}

void FieldEditor::fill() {
    if (!stale_) return;
    // Cleared before the text is set, so a nested call to `fill` returns at once.
    stale_ = false;
    if (kit::plain_editor_text(*this) != wanted_) {
        set_text_quietly(wanted_);
        return;
    }
    // The same text for another row: no new layout, but no undo into the last row's edit either.
    document()->clearUndoRedoStacks();
    moveCursor(QTextCursor::Start);
}

// Giving up the focus runs `focusOutEvent`, so the panel hears of it as it does when the user
// leaves the field.
void FieldEditor::release_focus() {
    if (hasFocus()) clearFocus();
}

void FieldEditor::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out so that it does not count as a modifier in the tests below.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Escape:
            panel_->cancel_edit();
            return;
        case Qt::Key_Tab:
            // When the panel has no field to move to, the key falls through to the base class,
            // which types a tab character.
            if (mods == Qt::NoModifier && panel_->move_edit_focus(1)) return;
            break;
        case Qt::Key_Backtab:
            if (panel_->move_edit_focus(-1)) return;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Any Enter without Shift goes to the panel, including one with Ctrl held.
            if (!(mods & Qt::ShiftModifier)) {
                panel_->editor_enter(column_);
                return;
            }
            // A line feed: by default Shift+Enter types a line separator into the value.
            insertPlainText(QStringLiteral("\n"));
            return;
        default:
            break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void FieldEditor::focusInEvent(QFocusEvent* event) {
    // Focus may come from Tab or a click before the editor was filled.
    fill();
    QPlainTextEdit::focusInEvent(event);
    panel_->editor_focus_in(column_);
}

void FieldEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    panel_->editor_focus_out(column_);
}

// The width a text wraps at comes after the text (the first show, a wider or narrower
// panel): the height follows it.
void FieldEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // `fit_height` changes the height and so causes another resize. Reacting to width alone keeps
    // the two from calling each other.
    if (event->size().width() != event->oldSize().width()) fit_height();
}

void FieldEditor::fit_height() {
    // Blocks are laid out lazily, at their first paint: until then each counts one line.
    // Laying them out now at the present width counts the lines they will show.
    auto* layout = document()->documentLayout();
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        layout->blockBoundingRect(block);
    // The plain text layout gives its document height in lines, not pixels. A text of 3 lines
    // stays 3, while one of 12 is held at 8 and gets the scroll bar.
    const int wanted = static_cast<int>(layout->documentSize().height());
    const int lines = std::clamp(wanted, 1, 8);
    // Past eight lines the input scrolls. Setting the policy lays the input out again: only on
    // a change.
    const auto policy = wanted > 8 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
    // With a line spacing of 18, a document margin of 4 and no frame, three lines take 54 + 8 + 4
    // = 66 pixels.
    const int margins = static_cast<int>(document()->documentMargin() * 2) + frameWidth() * 2 + 4;
    const int height = fontMetrics().lineSpacing() * lines + margins;
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

FieldRow::FieldRow(DetailsPanel* panel, std::size_t column, QWidget* parent)
    : QFrame(parent), panel_(panel), column_(column) {
    setObjectName(QStringLiteral("detail-field-%1").arg(column));
    setProperty("role", "field-card");
    // Without this attribute the card gets no HoverEnter and HoverLeave events, and `event` would
    // never show the copy button.
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.625), kit::rem_px(0.75),
                               kit::rem_px(0.625));
    layout->setSpacing(kit::rem_px(0.375));
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.375));
    key_ = new QLabel(this);
    key_->setPixmap(kit::icon_pixmap("icons/key-round.svg", theme_color("warning.background"),
                                     kit::rem_px(0.875)));
    name_ = new kit::ElidedLabel({}, this);
    name_->setProperty("role", "field-name");
    // The fixed policy holds the name at its own width; the upper limit is set in `event` whenever
    // the card is resized.
    name_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Two conditions are split over two widgets: the holder shows when the field has a value, the
    // button inside it while the pointer is over the card. Hovering can therefore not bring up
    // Copy on a field without a value.
    copy_holder_ = new QWidget(this);
    auto* copy_line = new QHBoxLayout(copy_holder_);
    copy_line->setContentsMargins(0, 0, 0, 0);
    copy_ = icon_button("icons/copy.svg", "shell.details_panel.copy_value", "detail-copy",
                        copy_holder_);
    copy_line->addWidget(copy_);
    edit_ = icon_button("icons/maximize-2.svg", "shell.details_panel.edit_large_editor",
                        "detail-edit", this);
    revert_ =
        icon_button("icons/undo-2.svg", "shell.details_panel.revert_value", "detail-revert", this);
    // The type gives way first: it shrinks to nothing and ends in "…", the name keeps its width.
    type_ = new kit::ElidedLabel({}, this);
    type_->setObjectName(QStringLiteral("detail-type%1").arg(column));
    type_->setProperty("role", "field-type");
    type_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    type_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The full declared type, to read and copy, in a hover card over the short one.
    type_card_ =
        new kit::CopyButton(std::pair{std::string("detail-type"), column}, type_, QString(), this);
    header->addWidget(key_);
    header->addWidget(name_);
    header->addStretch(1);
    header->addWidget(copy_holder_);
    header->addWidget(edit_);
    header->addWidget(revert_);
    header->addWidget(type_card_);
    layout->addLayout(header);

    value_box_ = new QFrame(this);
    value_box_->setProperty("role", "value-box");
    auto* value_line = new QVBoxLayout(value_box_);
    value_line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                                   kit::rem_px(0.25));
    value_ = new QLabel(value_box_);
    value_->setObjectName(QStringLiteral("detail-value%1").arg(column));
    value_->setTextFormat(Qt::PlainText);
    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long words are clipped rather than widen the panel.
    value_->setMinimumWidth(0);
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value_line->addWidget(value_);
    fold_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    fold_->setObjectName(QStringLiteral("detail-fold%1").arg(column));
    fold_->set_size(kit::ButtonSize::Small);
    enum_ = new kit::Button(kit::ButtonStyle::Secondary, {}, this);
    enum_->setObjectName(QStringLiteral("detail-enum%1").arg(column));
    body_ = new QVBoxLayout;
    body_->setSpacing(kit::rem_px(0.25));
    body_->addWidget(value_box_);
    body_->addWidget(fold_, 0, Qt::AlignLeft);
    body_->addWidget(enum_);
    layout->addLayout(body_);

    // The handlers read `row_` at the click, not when they are connected, so a kept card acts on
    // the row last given to `apply`.
    connect(copy_, &QPushButton::clicked, this, [this] { panel_->copy_value(row_, column_); });
    connect(edit_, &QPushButton::clicked, this,
            [this] { panel_->open_large_editor(row_, column_); });
    connect(revert_, &QPushButton::clicked, this, [this] { panel_->revert_field(row_, column_); });
    connect(fold_, &QPushButton::clicked, this, [this] { panel_->toggle_fold(column_); });
    connect(enum_, &QPushButton::clicked, this,
            [this] { panel_->open_enum_menu(row_, column_, enum_); });
}

// Called again for each row on the same widgets, so every part's visibility is set both ways here;
// a part left alone would keep the state of the row before.
void FieldRow::apply(const RowDetail& row, const RowDetailField& field, FieldValueMode mode,
                     FieldEditor* editor, bool expanded) {
    row_ = row.row;
    key_->setVisible(field.primary_key);
    if (name_->full_text() != q(field.name)) name_->set_full_text(q(field.name));
    has_copy_ = field.value.has_value();
    copy_holder_->setVisible(has_copy_);
    copy_->setVisible(hovered_);
    edit_->setVisible(mode == FieldValueMode::Large);
    // Revert is offered only for a staged change to an existing row, not for the cells of a new
    // one.
    revert_->setVisible(row.editable && field.changed && !row.new_row);
    const QString type =
        q(type_label(transfer::display::short_type_name(field.type), field.primary_key));
    if (type_->full_text() != type) type_->set_full_text(type);
    if (type_card_->text() != q(field.type)) type_card_->set_text(q(field.type));
    type_card_->setVisible(!type.isEmpty());
    // Style sheet rules that test a property are not evaluated again when it changes. Unpolishing
    // and polishing does that, and since it is costly it runs only on a real change.
    if (property("modified").toBool() != field.changed) {
        setProperty("modified", field.changed);
        style()->unpolish(this);
        style()->polish(this);
    }

    const bool inline_editor = mode == FieldValueMode::Inline && editor != nullptr;
    if (inline_editor && editor_ != editor) {
        // The old editor is hidden only if this card is still its parent, since it may have moved
        // elsewhere in the meantime.
        if (editor_ && editor_->parentWidget() == this) editor_->hide();
        editor_ = editor;
        // `setParent` hides the widget, so the `setVisible` call below has to come after it.
        editor->setParent(this);
        body_->insertWidget(0, editor);
    }
    // The editor stays in the card, hidden, when another row needs a different control, and is
    // shown again without being inserted anew.
    if (editor_) editor_->setVisible(inline_editor);
    enum_->setVisible(mode == FieldValueMode::Enum);
    if (mode == FieldValueMode::Enum) enum_->setText(q(enum_button_label(field.value)));
    const bool value_shown = !inline_editor && mode != FieldValueMode::Enum;
    value_box_->setVisible(value_shown);
    // The value label keeps its old text while hidden; the comparison below brings it up to date
    // the next time it shows.
    if (!value_shown) {
        fold_->hide();
        return;
    }
    const ValueText shown = value_area_text(field.value);
    const double line = 1.25 * kit::Theme::global().mono_font_size();
    // The line height is compared as well, so a new mono font size refreshes the label even when
    // the text is the same. A size of 12 gives lines of 15 pixels.
    if (value_->text() != q(shown.text) || value_line_px_ != line) {
        value_->setText(q(shown.text));
        kit::set_line_height(value_, line);
        value_line_px_ = line;
    }
    if (value_->property("muted").toBool() != shown.muted) {
        value_->setProperty("muted", shown.muted);
        value_->style()->unpolish(value_);
        value_->style()->polish(value_);
    }
    // Markers and byte previews are muted and so never fold, however long they are.
    const bool can_fold = !shown.muted && foldable(shown.text);
    fold_->setVisible(can_fold);
    if (can_fold) {
        fold_->setText(kit::tr(expanded ? "shell.details_panel.collapse_details_panel"
                                        : "shell.details_panel.expand_details_panel"));
    }
    // The limit has to be lifted as well as set: the card is reused, and a short or expanded value
    // would otherwise stay cut at the 8 rem of the one before.
    value_box_->setMaximumHeight(can_fold && !expanded ? kit::rem_px(8) : QWIDGETSIZE_MAX);
}

bool FieldRow::event(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The name takes at most 70 % of the header.
        const int header = contentsRect().width() - layout()->contentsMargins().left() -
                           layout()->contentsMargins().right();
        // For a card 200 wide with margins of 12 on each side, the name gets at most 176 * 7 / 10
        // = 123 pixels. A card narrower than its margins gives 0 instead of a negative width.
        name_->setMaximumWidth(std::max(0, header * 7 / 10));
    }
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        hovered_ = event->type() == QEvent::HoverEnter;
        copy_->setVisible(hovered_);
    }
    // The base class handles the event before the check below. A move, show or resize can bring
    // the card near the screen, so a stale editor that still belongs to it may now need its text.
    const bool handled = QFrame::event(event);
    const auto type = event->type();
    if ((type == QEvent::Move || type == QEvent::Show || type == QEvent::Resize) && editor_ &&
        editor_->stale() && editor_->parentWidget() == this)
        panel_->fill_if_near(column_);
    return handled;
}

kit::Button* FieldRow::icon_button(const char* icon, const char* tip, const char* id,
                                   QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->set_size(kit::ButtonSize::Small);
    button->set_icon_path(QString::fromLatin1(icon));
    button->setToolTip(kit::tr(tip));
    // The column is appended to the id, so `detail-copy` in column 3 is named `detail-copy3`,
    // which keeps the names of the cards' buttons apart.
    button->setObjectName(QStringLiteral("%1%2").arg(QLatin1StringView(id)).arg(column_));
    return button;
}

}  // namespace velmo::ui::content::details
