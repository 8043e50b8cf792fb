/*
 * Builds three widgets for Redis ACL users: a failure notice, the list of users and the form for
 * one user. Each makes its fixed widgets once in its constructor, and render then pushes the
 * current state into them; the user rows alone are made anew each time. The widgets change no ACL
 * data themselves: clicks go out through the Actions callbacks, and the outcome shows with the
 * next render. Texts bound to a key follow the interface language, while those translated inside
 * render stay as they are until it runs again.
 */
#include "ui/redis/acl/acl_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/row_list.h"
#include "ui/redis_acl/new_user_opener.h"

namespace velmo::ui::redis::acl {

namespace rules = db::redis::acl_rules;
using rules::PassMode;

QLabel* muted(const QString& text, QWidget* parent, double scale) {
    auto* label = new QLabel(text, parent);
    // Without this Qt guesses the format, and a server message or name that looks like markup
    // would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    kit::use_text_color(label, "muted.foreground");
    // At scale 1 no font is set, so the label keeps inheriting its parent's font.
    if (scale != 1.0) {
        QFont f = label->font();
        f = kit::scaled_font(f, scale);
        label->setFont(f);
    }
    return label;
}

namespace {

// The text of the key, following the interface language.
QLabel* muted_of(const char* key, QWidget* parent, double scale) {
    auto* label = muted({}, parent, scale);
    kit::set_text_following_language(label, key);
    return label;
}

QLabel* label_of(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    kit::set_text_following_language(label, key);
    return label;
}

// `label` is a text key (none: the render sets the text).
kit::Button* small(kit::ButtonStyle style, const char* id, const char* label, QWidget* parent) {
    auto* b = new kit::Button(style, QString(), parent);
    if (label) kit::set_text_following_language(b, label);
    b->setObjectName(id);
    b->set_size(kit::ButtonSize::Small);
    return b;
}

QFont semibold(QFont font) {
    // The font is a copy, so the widget it was read from changes only when the caller sets the
    // result.
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

FailureView::FailureView(QWidget* parent) : QWidget(parent) {
    setObjectName("acl-failure");
    // The line height serves as the unit for spacing, so the layout grows with the font. At 16
    // pixels the margins are 32 and the spacing is 8.
    const int rem = fontMetrics().height();
    auto* failure_column = new QVBoxLayout(this);
    failure_column->setContentsMargins(2 * rem, 2 * rem, 2 * rem, 2 * rem);
    failure_column->setSpacing(rem / 2);
    // This stretch and the one at the end share the spare height, which centres the three texts
    // vertically.
    failure_column->addStretch(1);
    auto* heading = label_of("redis.acl_tab.acl_read_failed", this);
    heading->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(heading);
    // Stays empty until render supplies the reason for the failure.
    text_ = muted({}, this, 0.875);
    text_->setObjectName("acl-failure-text");
    text_->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(text_);
    auto* hint = muted_of("redis.acl_tab.acl_unsupported", this, 0.75);
    hint->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(hint);
    failure_column->addStretch(1);
}

void FailureView::render(const QString& text) {
    text_->setText(text);
}

UsersPane::UsersPane(Actions actions, bool read_only, QWidget* parent)
    : QWidget(parent), open_user_(std::move(actions.open_user)) {
    // The style sheet in restyle selects the pane by this name, which keeps the border off the
    // widgets inside it.
    setObjectName("acl-users-pane");
    const int rem = fontMetrics().height();
    auto* users = this;
    // A width of 15 line heights, 240 pixels at a line height of 16, is also the minimum kept
    // further down, where a wider header can raise it.
    users->setFixedWidth(15 * rem);
    restyle();
    auto* users_column = new QVBoxLayout(users);
    // The children leave the border's pixel free, or the list would paint over it.
    users_column->setContentsMargins(0, 0, 1, 0);
    auto* users_header = new QHBoxLayout;
    users_header->setContentsMargins(8, 8, 8, 8);
    users_header->setSpacing(4);
    auto* users_title = label_of("redis.acl_tab.users", users);
    users_title->setFont(semibold(kit::scaled_font(users_title->font(), 0.875)));
    users_header->addWidget(users_title, 1);
    auto* new_button = small(kit::ButtonStyle::Ghost, "acl-new", "redis.acl_tab.new_user", users);
    new_button->set_icon_path("icons/plus.svg");
    // Decided once: render doesn't touch this button, so a change of the read-only state needs a
    // new pane.
    new_button->setEnabled(!read_only);
    // The new-user and refresh callbacks are connected here once. open_user was moved into a
    // member instead, because render needs it for every row it makes.
    connect(new_button, &QPushButton::clicked, this, actions.new_user);
    users_header->addWidget(new_button);
    auto* refresh = small(kit::ButtonStyle::Ghost, "acl-refresh", "redis.acl_tab.refresh", users);
    refresh->set_icon_path("icons/refresh-cw.svg");
    connect(refresh, &QPushButton::clicked, this, actions.refresh);
    users_header->addWidget(refresh);
    users_column->addLayout(users_header);
    // Wide enough for its header's buttons whatever the language and font.
    users->setFixedWidth(std::max(
        15 * rem, users_header->sizeHint().width() + users_column->contentsMargins().right()));
    const auto made = row_list(users, "acl-users");
    list_ = made.list;
    rows_ = made.rows;
    users_column->addWidget(made.scroll, 1);
}

void UsersPane::restyle() {
    // The colour goes into the sheet as plain text, so this has to run again after a theme change.
    // The rows take their colours in render and need a new render for the same reason.
    setStyleSheet(QStringLiteral("#acl-users-pane { border-right: 1px solid %1; }")
                      .arg(kit::theme_css("border")));
}

void UsersPane::render(const std::vector<UserRow>& rows) {
    const int rem = fontMetrics().height();
    // Stops at one item, so the layout's last item stays in place and the new rows are inserted
    // ahead of it.
    while (rows_->count() > 1) {
        auto* item = rows_->takeAt(0);
        // A click on a row may be what led to this render. deleteLater lets that button finish its
        // signal before it is destroyed.
        if (auto* w = item->widget()) w->deleteLater();
        // takeAt hands the layout item to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& user = rows[i];
        auto* row = new QPushButton(list_);
        // Named by position, not by user, so the same name can mean another user after the list
        // changes.
        row->setObjectName(QStringLiteral("acl-user-%1").arg(i));
        row->setCursor(Qt::PointingHandCursor);
        row->setFlat(true);
        // The inner text fills %1 with the background rule, and the three values are put in
        // together, so a percent sign in one is not taken for a placeholder. The hover rule also
        // applies to the selected row, which then shows the fainter accent.
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 color: %2; }"
                                          "QPushButton:hover { background: %3; }")
                               .arg(QStringLiteral("background: %1;")
                                        .arg(user.selected ? kit::theme_css("accent.background")
                                                           : QStringLiteral("transparent")),
                                    kit::theme_css("foreground"),
                                    kit::css_color(kit::with_opacity(
                                        kit::Theme::global().color("accent.background"), 0.6))));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(rem / 2, rem / 4, rem / 2, rem / 4);
        cells->setSpacing(rem / 2);
        // The dot tells an enabled user from a disabled one at a glance.
        auto* dot = new QLabel(row);
        dot->setObjectName("acl-user-dot");
        dot->setFixedSize(rem / 2, rem / 2);
        // The radius is half the side, which makes the square a circle: a line height of 16 gives
        // a dot of 8 pixels with a radius of 4.
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px;")
                .arg(kit::theme_css(user.on ? "success.background" : "muted.foreground"))
                .arg(rem / 4));
        cells->addWidget(dot);
        auto* name = new QLabel(QString::fromStdString(user.name), row);
        name->setObjectName("acl-user-name");
        name->setTextFormat(Qt::PlainText);
        name->setFont(kit::scaled_font(name->font(), 0.875));
        kit::use_text_color(name, "foreground");
        cells->addWidget(name, 1);
        if (user.current) {
            auto* badge = muted(kit::tr("redis.acl_tab.current"), row, 0.75);
            badge->setObjectName("acl-user-current");
            badge->setWordWrap(false);
            cells->addWidget(badge);
        }
        // Lets presses and hovering reach the button under the labels. It must come after the last
        // label is made, since it finds just those that exist by now.
        for (auto* cell : row->findChildren<QLabel*>())
            cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button works out its size from its own text and icon, and this one has neither.
        // Without the minimum the row could be lower than its cells.
        row->setMinimumHeight(cells->sizeHint().height());
        // The callback and the name are copied, so a later click doesn't depend on the `rows`
        // passed to this call.
        connect(row, &QPushButton::clicked, this,
                [open = open_user_, name = user.name] { open(name); });
        rows_->insertWidget(static_cast<int>(i), row);
    }
}

// Puts the placeholder and the scrolled form into one column; render shows one and hides the
// other, so it should run before the editor is first seen. The callbacks are copied into the
// connections, and `actions` need not outlive this call.
UserEditor::UserEditor(const Actions& actions, QWidget* parent) : QWidget(parent) {
    const int rem = fontMetrics().height();
    auto* editor = this;
    auto* editor_column = new QVBoxLayout(editor);
    editor_column->setContentsMargins(0, 0, 0, 0);
    placeholder_ = muted({}, editor, 0.875);
    placeholder_->setObjectName("acl-placeholder");
    placeholder_->setContentsMargins(rem * 3 / 2, rem * 3 / 2, rem * 3 / 2, rem * 3 / 2);
    placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    editor_column->addWidget(placeholder_, 1);
    auto* form_scroll = new QScrollArea(editor);
    form_scroll_ = form_scroll;
    form_scroll->setWidgetResizable(true);
    form_scroll->setFrameShape(QFrame::NoFrame);
    auto* form_widget = new QWidget(form_scroll);
    form_widget->setObjectName("acl-form");
    auto* form = new QVBoxLayout(form_widget);
    form->setContentsMargins(rem, rem, rem, rem);
    form->setSpacing(rem);
    auto* header = new QHBoxLayout;
    form_title_ = new QLabel(form_widget);
    form_title_->setTextFormat(Qt::PlainText);
    form_title_->setFont(semibold(form_title_->font()));
    header->addWidget(form_title_, 1);
    delete_button_ = small(kit::ButtonStyle::Ghost, "acl-delete",
                           "redis.acl_tab.delete_user_ellipsis", form_widget);
    connect(delete_button_, &QPushButton::clicked, this, actions.confirm_delete);
    header->addWidget(delete_button_);
    save_button_ = small(kit::ButtonStyle::Primary, "acl-save", nullptr, form_widget);
    connect(save_button_, &QPushButton::clicked, this, actions.confirm_save);
    header->addWidget(save_button_);
    form->addLayout(header);

    // A filled card; a titled one has a heading of its icon and its title.
    const auto card = [form_widget, form, rem](const char* id, const char* title,
                                               const char* icon) {
        // The outer box carries the object name and sits in the form, and the frame inside it is
        // the card. The caller gets the frame's column and adds its controls there.
        auto* box = new QWidget(form_widget);
        box->setObjectName(id);
        auto* box_row = new QVBoxLayout(box);
        box_row->setContentsMargins(0, 0, 0, 0);
        auto* frame = kit::card_frame(box);
        box_row->addWidget(frame);
        auto* box_column = frame->column();
        box_column->setSpacing(rem / 2);
        // Without a title the whole heading is skipped and the icon is not read, which is why the
        // rules card can pass null for both.
        if (title) {
            auto* heading = new QHBoxLayout;
            heading->setSpacing(rem / 2);
            heading->addWidget(new kit::IconLabel(icon, "primary.background", rem, frame));
            auto* heading_label = label_of(title, frame);
            heading_label->setObjectName(QStringLiteral("%1-heading").arg(id));
            heading_label->setFont(semibold(kit::scaled_font(heading_label->font(), 0.875)));
            kit::use_text_color(heading_label, "foreground");
            heading->addWidget(heading_label, 1);
            box_column->addLayout(heading);
        }
        form->addWidget(box);
        return box_column;
    };
    auto* status = card("acl-card-status", "redis.acl_tab.status_heading", "icons/users.svg");
    enabled_box_ = new QCheckBox(form_widget);
    kit::set_text_following_language(enabled_box_, "redis.acl_tab.enabled_toggle");
    enabled_box_->setObjectName("acl-enabled");
    // `clicked` comes from the user and not from setChecked, so render can set the box without
    // calling back into set_enabled.
    connect(enabled_box_, &QCheckBox::clicked, this, actions.set_enabled);
    status->addWidget(enabled_box_);

    auto* password =
        card("acl-card-password", "redis.acl_tab.password_heading", "icons/key-round.svg");
    auto* mode_row = new QHBoxLayout;
    // The braces give a null key: the button shows the chosen mode, which render writes.
    mode_button_ = small(kit::ButtonStyle::Outline, "acl-password-mode", {}, form_widget);
    auto* menu = new QMenu(mode_button_);
    menu->setObjectName("acl-password-mode-menu");
    // The number is cast back to PassMode, so this range has to match the values of that enum. The
    // items are added in the same order, which makes an item's position equal to its mode.
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        auto* item = menu->addAction(QString::fromStdString(rules::password_mode_label(mode)));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
                [set = actions.set_password_mode, mode] { set(static_cast<PassMode>(mode)); });
    }
    // Picking a checkable item flips its own tick, and the items are not in an exclusive group.
    // Setting the ticks at each opening leaves just the last rendered mode ticked, even after the
    // same mode was picked twice.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const auto items = menu->actions();
        for (int i = 0; i < items.size(); ++i)
            items[i]->setChecked(i == static_cast<int>(shown_mode_));
    });
    mode_button_->setMenu(menu);
    mode_row->addWidget(mode_button_);
    password_state_ = muted({}, form_widget, 0.75);
    password_state_->setObjectName("acl-password-state");
    mode_row->addWidget(password_state_, 1);
    password->addLayout(mode_row);
    // A wrapper for both inputs, so render shows or hides them with one call.
    password_inputs_ = new QWidget(form_widget);
    auto* inputs_row = new QHBoxLayout(password_inputs_);
    inputs_row->setContentsMargins(0, 0, 0, 0);
    new_password_ = redis_acl::placeholder_input({}, password_inputs_);
    kit::set_placeholder_following_language(new_password_,
                                            "redis.acl_tab.new_password_placeholder");
    new_password_->setObjectName("acl-new-password");
    new_password_->setEchoMode(QLineEdit::Password);
    confirm_password_ = redis_acl::placeholder_input({}, password_inputs_);
    kit::set_placeholder_following_language(confirm_password_,
                                            "redis.acl_tab.confirm_password_placeholder");
    confirm_password_->setObjectName("acl-confirm-password");
    confirm_password_->setEchoMode(QLineEdit::Password);
    inputs_row->addWidget(new_password_, 1);
    inputs_row->addWidget(confirm_password_, 1);
    password->addWidget(password_inputs_);
    clear_warning_ = label_of("redis.acl_tab.clear_password_warning", form_widget);
    clear_warning_->setWordWrap(true);
    kit::use_text_color(clear_warning_, "warning.background");
    password->addWidget(clear_warning_);

    auto* rules_card = card("acl-card-rules", nullptr, nullptr);
    const auto field = [&](const char* label, const char* hint, QWidget* control) {
        rules_card->addWidget(label_of(label, form_widget));
        rules_card->addWidget(muted_of(hint, form_widget, 0.75));
        rules_card->addWidget(control);
    };
    commands_ = new QPlainTextEdit(form_widget);
    commands_->setObjectName("acl-commands");
    // The commands input grows with its lines from two rows to six, then scrolls.
    const auto fit_commands = [commands = commands_] {
        // Counts lines ended by a line break, not wrapped ones: one line still gets two rows, and
        // nine get six. For three lines of 17 pixels, a margin of 4 and a frame of 1, the height
        // is 51 + 8 + 2 + 2 = 63.
        const int rows = std::clamp(commands->document()->blockCount(), 2, 6);
        // The margin is a fractional number; rounding it up keeps the height from falling short.
        const auto margin = static_cast<int>(std::ceil(commands->document()->documentMargin()));
        // The editor scrolls unless a pixel is left below the last line.
        commands->setFixedHeight(rows * commands->fontMetrics().lineSpacing() + 2 * margin +
                                 2 * commands->frameWidth() + 2);
    };
    // An empty editor has sent no textChanged yet, so the first height is set by hand.
    fit_commands();
    connect(commands_, &QPlainTextEdit::textChanged, this, fit_commands);
    // The sample is Redis rule syntax, the same in every language, so it is not bound to a text
    // key.
    keys_ = redis_acl::placeholder_input(QStringLiteral("~cache:*  %R~ro:*  allkeys"), form_widget);
    keys_->setObjectName("acl-keys");
    channels_ = redis_acl::placeholder_input(QStringLiteral("&news.*  allchannels"), form_widget);
    channels_->setObjectName("acl-channels");
    // The order of these three calls is the order on the card; each adds a heading, a hint and
    // then its input.
    field("redis.acl_tab.commands_heading", "redis.acl_tab.commands_hint", commands_);
    field("redis.acl_tab.keys_heading", "redis.acl_tab.keys_hint", keys_);
    field("redis.acl_tab.channels_heading", "redis.acl_tab.channels_hint", channels_);
    // Selectors are shown in a label and can't be edited here. The wrapper lets render hide them
    // together with their heading and hint.
    selectors_ = new QWidget(form_widget);
    auto* selectors_column = new QVBoxLayout(selectors_);
    selectors_column->setContentsMargins(0, 0, 0, 0);
    selectors_column->addWidget(label_of("redis.acl_tab.selectors_heading", selectors_));
    selectors_column->addWidget(muted_of("redis.acl_tab.selectors_hint", selectors_, 0.75));
    selectors_text_ = new QLabel(selectors_);
    selectors_text_->setObjectName("acl-selectors");
    selectors_text_->setTextFormat(Qt::PlainText);
    selectors_text_->setFont(kit::scaled_font(kit::mono_font(), 0.875));
    selectors_column->addWidget(selectors_text_);
    rules_card->addWidget(selectors_);
    message_ = new QLabel(form_widget);
    message_->setObjectName("acl-message");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    kit::use_text_color(message_, "danger.background");
    message_->setFont(kit::scaled_font(message_->font(), 0.875));
    form->addWidget(message_);
    // Takes up spare height, so a short form stays at the top and its cards are not stretched.
    form->addStretch(1);
    // Done last, because a scroll area expects the widget to have its layout before it is handed
    // over.
    form_scroll->setWidget(form_widget);
    editor_column->addWidget(form_scroll, 1);
}

void UserEditor::render(const EditorView& view) {
    // The view's three pointers are followed without a check and must not be null; "none" is said
    // by an empty optional behind them. This method writes no text into the password, command, key
    // and channel inputs, so their contents have to be set elsewhere.
    const auto& selected = *view.selected;
    const auto& loaded = *view.loaded;
    const auto& message = *view.message;
    // Stored before the early returns, so the menu's ticks match the latest view even when the
    // form is hidden.
    shown_mode_ = view.password_mode;
    const bool show_form = selected && loaded;
    placeholder_->setVisible(!show_form);
    form_scroll_->setVisible(show_form);
    if (!selected) {
        placeholder_->setText(kit::tr("redis.acl_tab.select_user_hint"));
        return;
    }
    if (!loaded) {
        // While nothing is loaded the message takes the place of the loading text, so a failed
        // read can be told here; the form's own message label is hidden with the form.
        placeholder_->setText(message.value_or(kit::tr("redis.acl_tab.loading")));
        return;
    }
    form_title_->setText(QString::fromStdString(*selected));
    // Redis refuses to delete the user named "default", so the button is off for it.
    delete_button_->setEnabled(!view.read_only && *selected != "default");
    save_button_->setText(view.saving ? kit::tr("redis.acl_tab.saving_acl_user_state")
                                      : kit::tr("redis.acl_tab.save_acl_user_button"));
    // Off while a save runs, so a second click can't start another one.
    save_button_->setEnabled(!view.read_only && !view.saving);
    enabled_box_->setChecked(view.enabled);
    enabled_box_->setEnabled(!view.read_only);
    mode_button_->setText(QString::fromStdString(
        rules::password_mode_label(static_cast<std::uint8_t>(view.password_mode))));
    mode_button_->setEnabled(!view.read_only);
    const auto& flags = loaded->flags;
    // With "nopass" Redis accepts any password for the user, so that state is shown instead of a
    // count.
    password_state_->setText(
        std::find(flags.begin(), flags.end(), "nopass") != flags.end()
            ? kit::tr("redis.acl_tab.current_nopass_status")
            : kit::tr("redis.acl_tab.current_passwords_count", {{"count", loaded->passwords}}));
    // The inputs belong to the two modes that need a new password, and the warning below to Clear;
    // in other modes neither is shown.
    password_inputs_->setVisible(view.password_mode == PassMode::Replace ||
                                 view.password_mode == PassMode::Add);
    clear_warning_->setVisible(view.password_mode == PassMode::Clear);
    commands_->setEnabled(!view.read_only);
    keys_->setEnabled(!view.read_only);
    channels_->setEnabled(!view.read_only);
    selectors_->setVisible(!loaded->selectors.empty());
    QStringList lines;
    // Each selector gets its own line and the brackets of Redis syntax: "+get ~a" is shown as
    // "(+get ~a)".
    for (const auto& selector : loaded->selectors)
        lines << "(" + QString::fromStdString(selector) + ")";
    selectors_text_->setText(lines.join("\n"));
    message_->setVisible(message.has_value());
    // An empty message also clears the text, so an old error doesn't linger in the hidden label.
    message_->setText(message.value_or(QString()));
}

}  // namespace velmo::ui::redis::acl
