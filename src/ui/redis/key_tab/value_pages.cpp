/*
 * Builds a key's status page, string page and detail pane, and repaints them from view structs.
 * The constructors create all widgets once and wire user input to the callbacks they are given;
 * the render methods then only change texts, visibility and enabled states, so they can run again
 * for every new state. No render method puts the value into an editor: that text goes in through
 * editor(). DetailPane::render counts the characters the editor holds at that moment, so new text
 * has to be in place before it runs.
 */
#include "ui/redis/key_tab/value_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/decimal_text.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_tab/part_widgets.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::key_tab {

StatusPage::StatusPage(std::function<void()> refresh, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    refresh_ = tab_button(this, "redis-status-refresh", nullptr, "icons/refresh-cw.svg");
    // The tooltip names a shortcut, so it is set from a callback that can run again when the
    // keymap changes, not once here.
    shortcuts::follow_keymap(refresh_, [b = refresh_] { b->setToolTip(refresh_tooltip()); });
    connect(refresh_, &QPushButton::clicked, this, std::move(refresh));
    item_ = content::status_bar::icon_item("icons/loader.svg", {}, std::nullopt, refresh_, this);
    item_->title_label()->setObjectName("redis-key-status");
    // Plain text keeps Qt from reading angle brackets in a message as markup.
    item_->title_label()->setTextFormat(Qt::PlainText);
    column->addWidget(item_);
}

void StatusPage::render(const QString& icon, const QString& text, bool offers_refresh) {
    item_->set_icon(icon);
    item_->set_title(text);
    refresh_->setVisible(offers_refresh);
}

// Read back from the icon widget, so there is no second copy of the path to keep in step.
QString StatusPage::icon() const {
    return item_->icon()->path();
}

StringPage::StringPage(const Actions& actions, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    const int pad = kit::rem_px(0.75);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kit::rem_px(0.5));
    auto* bar = new QHBoxLayout;
    bar->setSpacing(kit::rem_px(0.5));
    // The strip reports a position that is cast straight to ValueViewMode, so the label keys must
    // stay in the order of the enum: position 0 is Text, 1 is JSON, 2 is Hex. render makes the
    // reverse cast.
    modes_ = choice_row(
        this, bar, "redis-string-view", value_view_mode_label_keys(),
        [set_mode = actions.set_mode](std::size_t i) { set_mode(static_cast<ValueViewMode>(i)); });
    modes_->setFixedWidth(kit::rem_px(18));
    summary_ = new QLabel(this);
    summary_->setObjectName("redis-string-summary");
    kit::follow_rem_font(summary_, 0.75);
    bar->addWidget(summary_);
    bar->addStretch(1);
    format_ = tab_button(this, "redis-string-format", "redis.key_tab.btn_format",
                         "icons/wand-sparkles.svg");
    connect(format_, &QPushButton::clicked, this, actions.format);
    bar->addWidget(format_);
    column->addLayout(bar);
    // Shown row by row, so a mebibyte appears at once; the editor takes over at the first edit.
    editor_ = new kit::LazyTextEditor(this);
    editor_->setObjectName("redis-string-editor");
    connect(editor_, &kit::LazyTextEditor::text_edited, this, actions.edited);
    column->addWidget(editor_, 1);
}

void StringPage::render(const StringView& view) {
    use_face_for(editor_, view.mode);
    // Read-only rather than disabled when it cannot be edited: a disabled view could be neither
    // scrolled nor copied, so a long value on a read-only connection would show one screen only.
    editor_->set_read_only(!view.editable);
    // Disabled only while no value is loaded; a loaded value that may not be edited stays enabled
    // and read-only.
    editor_->setEnabled(view.loaded);
    // Formatting needs both an editable value and the JSON view; in Text and Hex the button stays
    // visible but disabled.
    format_->setEnabled(view.editable && view.mode == ValueViewMode::Json);
    // An empty tooltip clears the reason left by an earlier render.
    format_->setToolTip(view.refusal ? q(*view.refusal) : QString());
    modes_->show_choice(static_cast<std::size_t>(view.mode));
    // cut_total carries the value's full size and is set only when the display is cut short. The
    // summary then names that size and the preview limit; otherwise the label is hidden and its
    // old text does not matter.
    summary_->setVisible(view.cut_total.has_value());
    if (view.cut_total) {
        summary_->setText(kit::tr("redis.key_tab.value_truncated_display_summary",
                                  {{"p0", lib::format_byte_size(*view.cut_total)},
                                   {"p1", lib::format_byte_size(kStringPreviewLimit)}}));
    }
}

// A stack of two pages, the hint at index 0 and the editor page at index 1. render selects them by
// number, so the order of the two addWidget calls on the stack must not change.
DetailPane::DetailPane(const Actions& actions, QWidget* parent) : QStackedWidget(parent) {
    setObjectName("redis-detail-pane");
    setMinimumWidth(260);
    setMaximumWidth(640);
    auto* empty = new QWidget(this);
    auto* empty_column = new QVBoxLayout(empty);
    empty_column->addStretch(1);
    empty_column->addWidget(
        new kit::IconLabel("icons/mouse-pointer-click.svg", "muted.foreground", 24, empty), 0,
        Qt::AlignHCenter);
    hint_ = new QLabel(empty);
    hint_->setObjectName("redis-detail-hint");
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    kit::use_text_color(hint_, "muted.foreground");
    empty_column->addWidget(hint_);
    empty_column->addStretch(1);
    addWidget(empty);
    auto* filled = new QWidget(this);
    auto* detail = new QVBoxLayout(filled);
    auto* bar = new QHBoxLayout;
    title_ = new kit::ElidedLabel({}, filled);
    title_->setObjectName("redis-detail-title");
    chars_ = new QLabel(filled);
    chars_->setObjectName("redis-detail-chars");
    kit::use_text_color(chars_, "muted.foreground");
    use_small_type(chars_);
    bar->addWidget(title_, 1);
    bar->addWidget(chars_);
    modes_ = choice_row(
        filled, bar, "redis-detail-view", value_view_mode_label_keys(),
        [set_mode = actions.set_mode](std::size_t i) { set_mode(static_cast<ValueViewMode>(i)); });
    detail->addLayout(bar);
    editor_ = new kit::LazyTextEditor(filled);
    editor_->setObjectName("redis-detail-editor");
    connect(editor_, &kit::LazyTextEditor::text_edited, this, actions.edited);
    detail->addWidget(editor_, 1);
    // Focus given to the page goes on to the editor, so callers need not know which child takes
    // the typing.
    filled->setFocusProxy(editor_);
    auto* buttons = new QHBoxLayout;
    auto* copy = tab_button(filled, "redis-detail-copy", "common.copy", "icons/copy.svg");
    restore_ = tab_button(filled, "redis-detail-restore", "redis.key_tab.restore");
    // A click on Restore leaves the focus in the editor, which stages its text when left.
    restore_->setFocusPolicy(Qt::TabFocus);
    // Together with the focus proxy, a click on a blank part of the page lands in the editor. Qt
    // passes a policy on to the proxy, so this sets the editor's policy as well.
    filled->setFocusPolicy(Qt::ClickFocus);
    save_ = tab_button(filled, "redis-detail-save", "redis.key_tab.save");
    connect(copy, &QPushButton::clicked, this, [this] {
        // Copies what the editor holds at the click, unsaved edits included. window() is also
        // asked for then, since the pane may sit in another window than at construction.
        kit::copy_with_notice_in_window(editor_->text(), kit::tr("redis.key_tab.col_value"),
                                        window());
    });
    connect(restore_, &QPushButton::clicked, this, actions.restore);
    connect(save_, &QPushButton::clicked, this, actions.save);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(restore_);
    buttons->addWidget(save_);
    detail->addLayout(buttons);
    addWidget(filled);
}

void DetailPane::render(const DetailView& view) {
    // Only the hint changes here. The editor, title and buttons keep their last state behind it
    // until the next filled render sets them again.
    if (!view.filled) {
        hint_->setText(kit::tr("redis.key_tab.select_item_hint", {{"noun", view.noun}}));
        setCurrentIndex(0);
        return;
    }
    setCurrentIndex(1);
    title_->set_full_text(q(view.title));
    // Counts the text as shown, not the bytes of the value, so in Hex it is the length of the
    // dump. Going through UTF-8 counts an emoji once, where QString's own size would give two.
    chars_->setText(
        kit::tr("redis.key_tab.chars_count", {{"n", char_count(kit::to_utf8(editor_->text()))}}));
    modes_->show_choice(static_cast<std::size_t>(view.mode));
    use_face_for(editor_, view.mode);
    editor_->set_read_only(!view.may_edit);
    // Restore and Save follow the same flag as the editor; the refusal, when there is one,
    // explains on Save why editing is off.
    restore_->setEnabled(view.may_edit);
    save_->setEnabled(view.may_edit);
    save_->setToolTip(view.refusal ? q(*view.refusal) : QString());
}

}  // namespace velmo::ui::redis::key_tab
