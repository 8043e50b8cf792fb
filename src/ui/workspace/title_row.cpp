/*
 * Builds the workspace's top row once in the constructor and afterwards redraws it from a whole
 * TitleRowState handed to apply(). Button clicks leave as action names through the dispatch
 * callback, so the row itself changes no workspace state; pressed and enabled marks come back with
 * the next apply(). Widths travel the other way: the event filter reports that a part asks for a
 * new size, and menus_need() measures the row with its menus unfolded, so the owner can choose the
 * fold. Tooltips and marks reach the buttons by object name, which must agree between the table,
 * the constructor and apply().
 */
#include "ui/workspace/title_row.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/placeholder_width.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/title_bar/title_bar_parts.h"
#include "ui/title_bar/window_button.h"
#include "ui/title_bar/workspace_title.h"

namespace velmo::ui::workspace {

namespace {

// The tooltips of the row's buttons: text key and the command whose key it names, if any.
struct Tooltip {
    // Object name given to the button in the constructor. The lookup skips a name no button
    // carries, so a misspelt id shows up only as a missing tooltip.
    const char* id;
    std::string_view text_key;
    std::string_view command;
    bool placeholder;  // the key hint fills "%{key}"; otherwise it follows the text in brackets
};

// The array length is written out: adding a tooltip means raising the 7 as well, and a spare slot
// would hold a null id.
constexpr std::array<Tooltip, 7> kTooltips = {{
    {"title-back", "common.back", "tabs.back", false},
    {"title-forward", "common.forward", "tabs.forward", false},
    {"title-refresh", "shell.workspace.refresh_shortcut", "data.refresh", true},
    {"title-more", "shell.workspace.more", {}, false},
    {"toggle-sidebar", "shell.workspace.toggle_sidebar", {}, false},
    {"toggle-console", "shell.workspace.toggle_sql_console", "global.toggle_console", true},
    {"toggle-details", "shell.workspace.toggle_details_panel", "data.toggle_detail", true},
}};

// Three shapes come out. No command gives the text alone; a placeholder entry has the key label
// filled into the translated sentence; otherwise the label is appended, so a text "Back" with a
// label "Alt+Left" reads "Back (Alt+Left)".
QString tooltip_text(const Tooltip& tip) {
    if (tip.command.empty()) return kit::tr(tip.text_key);
    const QString key = shortcuts::shortcut_label(tip.command);
    if (tip.placeholder) return kit::tr(tip.text_key, {{"key", kit::to_utf8(key)}});
    return kit::tr(tip.text_key) + " (" + key + ")";
}

}  // namespace

// The order matters: the left part, right part and window buttons are filled first, then handed to
// the bar, then watched, and apply() runs last because it touches them all. `menu_` may stay null,
// so later uses check it.
TitleRow::TitleRow(QWidget* search_view, QMenuBar* menu_bar, QWidget* focus_handle,
                   std::function<void(const std::string& action)> dispatch,
                   const std::function<void(QWidget* anchor)>& open_more, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)) {
    setObjectName("title-row");
    setFixedHeight(static_cast<int>(kTitleRowHeight));
    // Its contents fold to the width it is given (menus into one button, a narrower search); they
    // never make the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An empty spacer; apply() gives it the host's inset as a fixed width.
    inset_ = new QWidget(this);

    auto* left = new QWidget(this);
    left_ = left;
    auto* left_row = new QHBoxLayout(left);
    left_row->setContentsMargins(0, 0, 8, 0);
    left_row->setSpacing(12);
    menu_ = title_bar::render_menu(false, menu_bar, focus_handle, left);
    if (menu_) left_row->addWidget(menu_, 0, Qt::AlignVCenter);
    // Back and forward share one parent so that apply() can hide the pair, and menus_need() can
    // count it, as a single item.
    navigation_ = new QWidget(left);
    auto* nav_row = new QHBoxLayout(navigation_);
    nav_row->setContentsMargins(0, 0, 0, 0);
    nav_row->setSpacing(2);
    auto add_nav = [&](const QString& id, const QString& icon, const std::string& action) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, navigation_);
        button->setObjectName(id);
        button->set_compact(true);
        button->set_icon_path(icon);
        connect(button, &QPushButton::clicked, this, [this, action] { dispatch_(action); });
        nav_row->addWidget(button);
    };
    add_nav("title-back", "icons/chevron-left.svg", "content_tabs::GoBack");
    add_nav("title-forward", "icons/chevron-right.svg", "content_tabs::GoForward");
    left_row->addWidget(navigation_);
    left_row->addStretch(1);
    search_ = title_bar::search_slot(false, search_view, left);
    // A press beside the search box does not move the window.
    left_row->addWidget(title_bar::title_bar_fill(search_, left));
    // The search was made before the row: Tab reaches it after the buttons left of it.
    if (auto* edit = search_view ? search_view->findChild<QLineEdit*>() : nullptr)
        QWidget::setTabOrder(navigation_->findChild<QWidget*>("title-forward"), edit);

    auto* right = new QWidget(this);
    right_ = right;
    auto* right_row = new QHBoxLayout(right);
    right_row->setContentsMargins(0, 0, 0, 0);
    right_row->setSpacing(8);
    right_row->addStretch(1);
    badge_ = title_bar::render_write_mode(std::nullopt, false, false, false, right);
    right_row->addWidget(badge_);
    auto* tools = new QWidget(right);
    auto* tool_row = new QHBoxLayout(tools);
    tool_row->setContentsMargins(0, 0, 0, 0);
    tool_row->setSpacing(4);
    tool_row->addWidget(
        tool_button("title-refresh", "icons/refresh-cw.svg", "content_tabs::RefreshTab"));
    // The lambda below keeps its own copy of `open_more`, since the parameter is a reference that
    // may end with the constructor call.
    auto* more = tool_button("title-more", "icons/ellipsis.svg", {});
    connect(more, &QPushButton::clicked, this, [more, open_more] { open_more(more); });
    tool_row->addWidget(more);
    // The row is only the toggles' first parent: the layout of `tools` takes them over on adding,
    // and button() still finds them there because it searches all descendants.
    const auto toggle = [this](const QString& id, const QString& icon, const std::string& action) {
        return title_bar::title_bar_toggle(
            id, icon, {}, false, [this, action] { dispatch_(action); }, this);
    };
    tool_row->addWidget(
        toggle("toggle-sidebar", "icons/panel-left.svg", "workspace::ToggleSidebar"));
    tool_row->addWidget(
        toggle("toggle-console", "icons/panel-bottom.svg", "workspace::ToggleConsole"));
    tool_row->addWidget(
        toggle("toggle-details", "icons/panel-right.svg", "table_tab::ToggleRowDetail"));
    tools->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    right_row->addWidget(tools);
    window_buttons_ = new QWidget(this);
    auto* window_row = new QHBoxLayout(window_buttons_);
    window_row->setContentsMargins(8, 0, 0, 0);
    window_row->setSpacing(0);
    window_row->addWidget(title_bar::window_button("title-minimize", "icons/window-minimize.svg",
                                                   title_bar::WindowControl::Minimize, false,
                                                   window_buttons_));
    window_row->addWidget(title_bar::window_button("title-maximize", "icons/window-maximize.svg",
                                                   title_bar::WindowControl::Maximize, false,
                                                   window_buttons_));
    window_row->addWidget(title_bar::window_button("title-close", "icons/window-close.svg",
                                                   title_bar::WindowControl::Close, true,
                                                   window_buttons_));
    window_buttons_->hide();

    bar_ = title_bar::title_bar_row(0, inset_, left, right, window_buttons_, this);
    left->installEventFilter(this);
    right->installEventFilter(this);
    // The menu bar is watched even while folded away, because menus_need() counts its width in
    // either case.
    if (menu_ && menu_->menu_bar()) menu_->menu_bar()->installEventFilter(this);
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(bar_);
    // The tooltips are looked up again whenever the language or the bindings change.
    shortcuts::follow_keymap(this, [this] {
        for (const auto& tip : kTooltips)
            if (auto* b = button(tip.id)) b->setToolTip(tooltip_text(tip));
    });
    apply(state_);
}

// Connects the click only when an action is given; with an empty one the caller attaches its own
// handler.
kit::Button* TitleRow::tool_button(const QString& id, const QString& icon,
                                   const std::string& action) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    button->setObjectName(id);
    button->set_compact(true);
    button->set_icon_path(icon);
    if (!action.empty()) {
        connect(button, &QPushButton::clicked, this, [this, action] { dispatch_(action); });
    }
    return button;
}

// Searches by object name and type through all nested boxes. Null when nothing matches, so callers
// check before use.
kit::Button* TitleRow::button(const QString& id) const {
    return findChild<kit::Button*>(id);
}

// A LayoutRequest on a watched part means something inside it asks for a new size. The event is
// only observed and goes on to its receiver, which still has to lay itself out.
bool TitleRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && asked_changed_) asked_changed_();
    return QWidget::eventFilter(watched, event);
}

// Adds up size hints, not current widths. For example, left margins of 8, a menu bar of 300,
// navigation of 60, a search of 300 and two gaps of 12 make 692; a right part of 200 brings it to
// 892, before window buttons and bar margins. Without a menu bar there is nothing to unfold and
// the need is 0.
float TitleRow::menus_need() const {
    if (!menu_ || !menu_->menu_bar()) return 0;
    // What the left part asks for with the menu bar in place of the folded button and a search
    // wide enough for its whole placeholder.
    auto* row = left_->layout();
    const auto left_margins = row->contentsMargins();
    int left = left_margins.left() + left_margins.right();
    int shown = 0;
    for (int i = 0; i < row->count(); ++i) {
        auto* item = row->itemAt(i);
        auto* widget = item->widget();
        if (!widget) continue;  // the stretch asks for nothing
        // Hidden navigation still counts. The fold can hide it, and leaving it out would then
        // lower the need and could make the fold switch back and forth.
        if (widget->isHidden() && widget != navigation_) continue;
        ++shown;
        if (widget == menu_) {
            left += menu_->menu_bar()->sizeHint().width();
        } else if (widget->isAncestorOf(search_)) {
            const int min = search_->minimumWidth();
            const int max = search_->maximumWidth();
            const int asked = search_->sizeHint().width();
            int whole = std::clamp(asked, min, max);
            if (auto* edit = search_->view()->findChild<QLineEdit*>()) {
                // Swaps the edit's own hint for its placeholder's width and keeps what surrounds
                // it: asked 240, edit 140 and placeholder 200 give 300, then held within the
                // slot's limits.
                whole = std::clamp(asked - edit->sizeHint().width() + kit::placeholder_width(*edit),
                                   min, max);
            }
            // The wrapper's hint already contains the search at its clamped hint; that share is
            // taken out and the full width put in.
            left += widget->sizeHint().width() - std::clamp(asked, min, max) + whole;
        } else {
            left += widget->sizeHint().width();
        }
    }
    // One gap fewer than there are widgets; the max keeps an empty row from subtracting a gap.
    left += row->spacing() * std::max(shown - 1, 0);
    const int right = right_->sizeHint().width();
    // isVisibleTo() does not ask whether the window itself is on screen, so the buttons count
    // before the first show too.
    const int trailing =
        window_buttons_->isVisibleTo(this) ? window_buttons_->sizeHint().width() : 0;
    const auto margins = bar_->layout()->contentsMargins();
    // Beside the inset the left and right parts are given what they ask for, the window buttons
    // theirs.
    return static_cast<float>(left + right + trailing + margins.left() + margins.right());
}

// Keeps a copy so that the owner can take state(), change one field and apply it again.
void TitleRow::apply(const TitleRowState& state) {
    state_ = state;
    inset_->setFixedWidth(static_cast<int>(state.inset));
    // Rounded, unlike the inset above, which is cut to a whole pixel: 259.6 becomes 260 here, 12.6
    // becomes 12 there.
    bar_->set_length(static_cast<int>(std::lround(state.sidebar_width)));
    if (menu_) menu_->set_collapsed(state.flags.menu_collapsed);
    navigation_->setVisible(!state.flags.hide_navigation);
    if (auto* back = button("title-back")) back->setEnabled(state.can_go_back);
    if (auto* forward = button("title-forward")) forward->setEnabled(state.can_go_forward);
    search_->set_narrow(state.flags.search_narrow);
    badge_->setVisible(state.has_badge);
    if (state.has_badge) {
        badge_->set_state(state.badge_color, state.read_only, state.guarded,
                          state.flags.compact_badge);
    }
    const auto pressed = [this](const QString& id, bool on) {
        if (auto* b = button(id)) {
            // Qt ignores setChecked() on a button that is not checkable, so this comes first. A
            // click flips a checkable button by itself; the next apply() brings it back to the
            // given state.
            b->setCheckable(true);
            b->setChecked(on);
        }
    };
    pressed("toggle-sidebar", state.sidebar_pressed);
    pressed("toggle-console", state.console_pressed);
    pressed("toggle-details", state.details_pressed);
    // Asked on each call, since the row can end up in another window after construction.
    const bool frameless = window() && window()->windowFlags().testFlag(Qt::FramelessWindowHint);
    window_buttons_->setVisible(frameless);
}

}  // namespace velmo::ui::workspace
