/*
 * Lays out the widgets above a key's value once, in the constructor, while render() later changes
 * only their contents, visibility and enabled state. Clicks and Return presses go straight to the
 * callbacks handed in, so the header itself never changes a key. Data comes the other way in a
 * HeaderView, from which render() takes all that it shows. render() does not touch the text typed
 * into the name and TTL inputs; other code reaches it through name_input() and ttl_input().
 */
#include "ui/redis/key_tab/key_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/redis/display_key.h"
#include "lib/decimal_text.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_browser.h"
#include "ui/redis/key_tab/part_widgets.h"
#include "ui/redis/type_tag.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::key_tab {

// The callbacks are copied into the signal connections, so `actions` need not outlive this call.
// Each of them is connected here, and calling an empty std::function throws, so all must be filled
// in.
KeyHeader::KeyHeader(const Actions& actions, QWidget* parent) : QWidget(parent) {
    setObjectName("redis-key-header");
    auto* header = new QVBoxLayout(this);
    header->setContentsMargins(12, 8, 12, 8);
    auto* title_line = new QHBoxLayout;
    badge_ = new TypeTag({}, this);
    badge_->setObjectName("redis-type-badge");
    title_ = new QLabel(this);
    title_->setObjectName("redis-key-title");
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont title_font = title_->font();
    title_font.setPixelSize(17);
    title_font.setWeight(QFont::DemiBold);
    title_->setFont(title_font);
    // A long key name is cut at the tab's edge rather than widening the window past the screen.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_input_ = new QLineEdit(this);
    name_input_->setObjectName("redis-key-name-input");
    kit::set_placeholder_following_language(name_input_, "redis.key_tab.redis_key_name_label");
    connect(name_input_, &QLineEdit::returnPressed, this, actions.rename_entered);
    edit_button_ = tab_button(this, "redis-key-edit", nullptr, "icons/pencil.svg");
    kit::set_tooltip_following_language(edit_button_, "redis.key_tab.rename");
    connect(edit_button_, &QPushButton::clicked, this, actions.rename);
    auto* copy_button =
        tab_button(this, "redis-key-copy", "redis.key_browser.copy_key_name", "icons/copy.svg");
    connect(copy_button, &QPushButton::clicked, this, actions.copy_name);
    // The local keeps the pointer type that has set_button_style(); the member is a plain
    // QPushButton pointer, which does not offer it.
    auto* delete_button =
        tab_button(this, "redis-key-delete", "redis.key_tab.delete_key", "icons/trash-2.svg");
    delete_button->set_button_style(kit::ButtonStyle::Danger);
    delete_button_ = delete_button;
    connect(delete_button_, &QPushButton::clicked, this, actions.delete_key);
    refresh_button_ = tab_button(this, "redis-key-refresh", nullptr, "icons/refresh-cw.svg");
    // The tooltip is set by a callback handed to follow_keymap() rather than as a fixed text,
    // because it is built by refresh_tooltip().
    shortcuts::follow_keymap(refresh_button_,
                             [b = refresh_button_] { b->setToolTip(refresh_tooltip()); });
    connect(refresh_button_, &QPushButton::clicked, this, actions.refresh);
    title_line->addWidget(badge_);
    // The title and the rename input have the same stretch and render() shows exactly one of them,
    // so the free width goes to the visible one and the buttons stay at the right edge.
    title_line->addWidget(title_, 1);
    title_line->addWidget(name_input_, 1);
    title_line->addWidget(edit_button_);
    title_line->addWidget(copy_button);
    title_line->addWidget(delete_button_);
    title_line->addWidget(refresh_button_);
    header->addLayout(title_line);

    // The chips share one container, so render() can hide the whole row with a single call when no
    // details are known.
    chips_ = new QWidget(this);
    auto* chip_line = new QHBoxLayout(chips_);
    chip_line->setContentsMargins(0, 0, 0, 0);
    // The TTL has three forms in the same place: a button where the key may be changed, a plain
    // chip where it is read only, and the input row while it is edited. render() shows exactly one
    // of them.
    ttl_button_ = tab_button(chips_, "redis-key-ttl", nullptr);
    connect(ttl_button_, &QPushButton::clicked, this, actions.edit_ttl);
    ttl_chip_ = chip_label(chips_, "redis-chip-ttl");
    ttl_editor_ = new QWidget(chips_);
    auto* ttl_row = new QHBoxLayout(ttl_editor_);
    ttl_row->setContentsMargins(0, 0, 0, 0);
    ttl_row->addWidget(new QLabel(QStringLiteral("TTL"), ttl_editor_));
    ttl_input_ = new QLineEdit(ttl_editor_);
    ttl_input_->setObjectName("redis-ttl-input");
    kit::set_placeholder_following_language(ttl_input_, "redis.key_tab.ttl_seconds_placeholder");
    ttl_input_->setMinimumWidth(240);
    connect(ttl_input_, &QLineEdit::returnPressed, this, actions.ttl_entered);
    ttl_row->addWidget(ttl_input_);
    auto* unit = new QLabel(ttl_editor_);
    kit::set_text_following_language(unit, "redis.key_tab.seconds_unit_label");
    ttl_row->addWidget(unit);
    auto* hint = new QLabel(ttl_editor_);
    kit::set_text_following_language(hint, "redis.key_tab.apply_cancel_hint");
    kit::use_text_color(hint, "muted.foreground");
    ttl_row->addWidget(hint);
    length_chip_ = chip_label(chips_, "redis-chip-length");
    encoding_chip_ = chip_label(chips_, "redis-chip-encoding");
    memory_chip_ = chip_label(chips_, "redis-chip-memory");
    // The order of this list is the order on screen. The list type is spelled out because the
    // elements are pointers to different classes.
    for (auto* w : std::initializer_list<QWidget*>{ttl_button_, ttl_chip_, ttl_editor_,
                                                   length_chip_, encoding_chip_, memory_chip_}) {
        chip_line->addWidget(w);
    }
    chip_line->addStretch(1);
    header->addWidget(chips_);
    // The notices are in small type.
    error_label_ = new QLabel(this);
    error_label_->setObjectName("redis-key-error");
    error_label_->setWordWrap(true);
    kit::use_text_color(error_label_, "danger.background");
    use_small_type(error_label_);
    header->addWidget(error_label_);
    // A failed commit has its own notice, apart from the general error, so both can be visible at
    // once; it also brings its own refresh button.
    commit_notice_ = new QWidget(this);
    auto* commit_row = new QHBoxLayout(commit_notice_);
    commit_row->setContentsMargins(0, 0, 0, 0);
    commit_label_ = new QLabel(commit_notice_);
    commit_label_->setObjectName("redis-commit-error");
    commit_label_->setWordWrap(true);
    kit::use_text_color(commit_label_, "danger.background");
    use_small_type(commit_label_);
    auto* commit_refresh =
        tab_button(commit_notice_, "redis-commit-refresh", "redis.key_tab.refresh_actual_state");
    connect(commit_refresh, &QPushButton::clicked, this, actions.refresh_after_commit_error);
    commit_row->addWidget(commit_label_, 1);
    commit_row->addWidget(commit_refresh);
    header->addWidget(commit_notice_);
}

// The key and both notice pointers are read without a null check and must be set. `details` may be
// null: the badge and the chips are then hidden and keep their old contents.
void KeyHeader::render(const HeaderView& view) {
    const std::string& key = *view.key;
    const bool utf8_name = valid_utf8(key);
    const auto* details = view.details;
    if (details) badge_->set_type(details->key_type);
    badge_->setVisible(details != nullptr);
    title_->setText(q(db::redis::display_key(key)));
    title_->setToolTip(title_->text());
    title_->setVisible(!view.renaming);
    name_input_->setVisible(view.renaming);
    name_input_->setEnabled(!view.rename_running);
    // A name that is not valid UTF-8 can't be renamed here: the input holds a QString, and such
    // bytes would not survive the way into it and back.
    edit_button_->setVisible(!view.read_only && !view.renaming && utf8_name);
    delete_button_->setVisible(!view.read_only);

    chips_->setVisible(details != nullptr);
    if (details) {
        const QString& ttl = view.ttl;
        ttl_editor_->setVisible(view.editing_ttl);
        ttl_chip_->setVisible(!view.editing_ttl && view.read_only);
        ttl_button_->setVisible(!view.editing_ttl && !view.read_only);
        ttl_chip_->setText(chip_html(QStringLiteral("TTL"), ttl));
        style_chip(ttl_chip_);
        ttl_button_->setText(QStringLiteral("TTL ") + ttl);
        ttl_button_->setToolTip(kit::tr("redis.key_tab.change_ttl_dialog_title"));
        // A length needs both the number and a unit for the type. A length of 3 is shown as 3
        // followed by the unit; if either is missing the chip shows a dash.
        const auto unit = unit_of(details->key_type);
        length_chip_->setText(chip_html(kit::tr("redis.key_tab.chip_length"),
                                        details->length && unit
                                            ? QString::number(*details->length) + " " + q(*unit)
                                            : QStringLiteral("—")));
        encoding_chip_->setText(
            chip_html(kit::tr("redis.key_tab.chip_encoding"),
                      details->encoding ? q(*details->encoding) : QStringLiteral("—")));
        memory_chip_->setText(chip_html(
            kit::tr("redis.key_tab.chip_memory"),
            details->memory ? q(lib::format_byte_size(*details->memory)) : QStringLiteral("—")));
        for (auto* c : {length_chip_, encoding_chip_, memory_chip_}) style_chip(c);
    }
    const auto& error = *view.error_notice;
    // A notice that is gone also empties its label, so no old message stays behind in the hidden
    // widget.
    error_label_->setVisible(error.has_value());
    error_label_->setText(error ? q(*error) : QString());
    const auto& commit_error = *view.commit_error;
    commit_notice_->setVisible(commit_error.has_value());
    commit_label_->setText(commit_error ? q(*commit_error) : QString());
}

}  // namespace velmo::ui::redis::key_tab
