/*
 * Keeps the list of open tabs in tabs_ and the active one as an id in active_, and draws the strip
 * and the visible page from them. Actions change these two first and then call render(), which
 * rebuilds the strip, switches the stack and emits changed(). Actions that may move the keyboard
 * focus note tab_contains_focus() and active_ before the change and pass both to focus_rule()
 * afterwards. Views come from the factories in tab_views(), with a fallback page where one is not
 * set. Key tabs report back through an event sink, and tab_sessions() and restore_tabs() turn the
 * strip into records and back.
 */
#include "ui/redis/redis_tabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "db/redis/console_title.h"
#include "db/redis/display_key.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/tab_strip/tab_strip.h"

namespace velmo::ui::redis::tabs {

namespace {

constexpr auto kDoubleOpen = std::chrono::milliseconds(500);

// Until the key editor is installed: the key and its database, and a note.
class StandinKeyTab : public KeyTabView {
  public:
    explicit StandinKeyTab(const KeyTabArgs& args) {
        setObjectName("redis-key-standin");
        auto* column = new QVBoxLayout(this);
        auto* key = new QLabel(QString::fromStdString(db::redis::display_key(args.key)), this);
        key->setObjectName("redis-key-standin-name");
        key->setAlignment(Qt::AlignCenter);
        // Key names are arbitrary bytes; with QLabel's automatic format a name that looks like
        // HTML would be drawn as rich text.
        key->setTextFormat(Qt::PlainText);
        column->addStretch(1);
        column->addWidget(key);
        auto* note =
            new QLabel(kit::tr("redis.tabs.view_not_available",
                               {{"what", kit::to_utf8(kit::tr("redis.tabs.key_editor"))}}) +
                           QStringLiteral(" (db%1)").arg(args.database),
                       this);
        note->setAlignment(Qt::AlignCenter);
        kit::use_text_color(note, "muted.foreground");
        column->addWidget(note);
        column->addStretch(1);
    }
};

// Two digits make one byte: "6b31" gives 6 * 16 + 11 = 107 and 3 * 16 + 1 = 49, the text "k1". An
// odd length or a character that is not a hex digit gives nullopt, while an empty input gives an
// empty string, which is a valid result and not a failure.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Key, console and pub/sub tabs get an empty title here, because render() titles them from their
// key or their stored title.
QString kind_title(RedisTabKind kind) {
    switch (kind) {
        case RedisTabKind::Acl:
            return kit::tr("redis.tabs.users_privileges");
        case RedisTabKind::Server:
            return kit::tr("redis.tabs.server");
        case RedisTabKind::Topology:
            return kit::tr("redis.tabs.topology");
        default:
            return {};
    }
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
QString kind_icon(RedisTabKind kind) {
    switch (kind) {
        case RedisTabKind::Key:
            return QStringLiteral("icons/key-round.svg");
        case RedisTabKind::Console:
            return QStringLiteral("icons/square-terminal.svg");
        case RedisTabKind::PubSub:
            return QStringLiteral("icons/radio.svg");
        case RedisTabKind::Acl:
            return QStringLiteral("icons/users.svg");
        case RedisTabKind::Server:
            return QStringLiteral("icons/server.svg");
        case RedisTabKind::Topology:
            return QStringLiteral("icons/network.svg");
    }
    return {};
}

// A console's editor text or a pub/sub tab's channels input, from views that offer one.
std::string saved_text_of(QWidget* view) {
    // The text stays empty for a missing view or one without the method. Looking the method up
    // first avoids Qt's warning for a failed call, and the direct connection is needed because a
    // return value cannot come from a queued one.
    QString text;
    if (view && view->metaObject()->indexOfMethod("saved_text()") >= 0)
        QMetaObject::invokeMethod(view, "saved_text", Qt::DirectConnection,
                                  Q_RETURN_ARG(QString, text));
    return kit::to_utf8(text);
}

}  // namespace

RedisTabs::RedisTabs(QWidget* parent) : QWidget(parent) {
    setObjectName("redis-tabs");
    // Lets the strip itself hold the focus, which tab_contains_focus() counts as being inside the
    // tab.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_box_ = new QWidget(this);
    bar_box_->setObjectName("redis-tab-bar");
    bar_box_->setFixedHeight(34);
    auto* bar_row = new QVBoxLayout(bar_box_);
    bar_row->setContentsMargins(0, 0, 0, 0);
    bar_ = new tab_strip::TabBar(bar_box_);
    bar_row->addWidget(bar_);
    column->addWidget(bar_box_);
    stack_ = new QStackedWidget(this);
    // A tab's content takes the width the window has: however wide its toolbars, opening it never
    // widens the window (which would not shrink back).
    stack_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    empty_ = new QWidget(stack_);
    empty_->setObjectName("redis-tabs-empty");
    auto* empty_row = new QHBoxLayout(empty_);
    empty_row->addStretch(1);
    empty_row->addWidget(new kit::IconLabel("icons/inbox.svg", "muted.foreground", 16, empty_));
    auto* empty_text = new QLabel(empty_);
    empty_text->setObjectName("redis-standin-text");
    kit::use_text_color(empty_text, "muted.foreground");
    kit::follow_language(empty_text, [empty_text] {
        empty_text->setText(kit::tr("redis.tabs.select_key_on_left"));
    });
    empty_row->addWidget(empty_text);
    empty_row->addStretch(1);
    // The empty page must be in the stack before the first render(), which makes it the current
    // one while there are no tabs.
    stack_->addWidget(empty_);
    column->addWidget(stack_, 1);
    render();
}

// The pointer leads into tabs_, so it must not be kept across a call that adds or removes tabs;
// look the id up again instead.
RedisTabs::Tab* RedisTabs::find(std::uint64_t id) {
    const auto it =
        std::find_if(tabs_.begin(), tabs_.end(), [id](const Tab& t) { return t.id == id; });
    return it == tabs_.end() ? nullptr : &*it;
}

// The same key name in two databases means two different tabs, so both values are compared.
RedisTabs::Tab* RedisTabs::find_key(std::uint32_t database, const std::string& key) {
    const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const Tab& t) {
        return t.kind == RedisTabKind::Key && t.database == database && t.key == key;
    });
    return it == tabs_.end() ? nullptr : &*it;
}

// Gives nullptr both when nothing is active and when the active id is no longer in the list.
const RedisTabs::Tab* RedisTabs::active_tab() const {
    if (!active_) return nullptr;
    for (const auto& t : tabs_) {
        if (t.id == *active_) return &t;
    }
    return nullptr;
}

KeyTabView* RedisTabs::key_view(std::uint32_t database, const std::string& key) const {
    for (const auto& t : tabs_) {
        if (t.kind == RedisTabKind::Key && t.database == database && t.key == key) {
            return qobject_cast<KeyTabView*>(t.view.data());
        }
    }
    return nullptr;
}

// Tabs that are not key tabs, and key tabs whose view is gone, count as having no edits, so they
// close without a question.
std::size_t RedisTabs::edits_of(const Tab& tab) const {
    if (tab.kind != RedisTabKind::Key) return 0;
    const auto* view = qobject_cast<KeyTabView*>(tab.view.data());
    return view ? view->staged_edit_count() : 0;
}

std::size_t RedisTabs::staged_edit_count() const {
    std::size_t sum = 0;
    for (const auto& t : tabs_) sum += edits_of(t);
    return sum;
}

// No focused widget at all counts as focus inside, so a tab opened then may take it. Ask before
// tabs are changed, since hiding or removing a view can itself move the focus.
bool RedisTabs::tab_contains_focus() const {
    auto* focused = QApplication::focusWidget();
    if (!focused) return true;
    if (focused == this) return true;
    const auto* tab = active_tab();
    return tab && tab->view && (focused == tab->view || tab->view->isAncestorOf(focused));
}

// The focus follows the active tab when three things hold: it was in the tab area before, the
// active tab really changed, and keep_focus_ is off. Someone typing elsewhere in the window is
// therefore not interrupted.
void RedisTabs::focus_rule(bool had_focus, std::optional<std::uint64_t> before) {
    if (had_focus && active_ != before && !keep_focus_) focus_active_tab();
}

bool RedisTabs::focus_active_tab() {
    const auto* tab = active_tab();
    if (!tab || !tab->view) return false;
    // Qt passes the focus on to the view's focus proxy if it has one; a pub/sub tab sends it to
    // its channels input this way.
    tab->view->setFocus(Qt::OtherFocusReason);
    return true;
}

// A position that is missing or past the end appends. Neither the strip nor the focus is updated
// here, so the caller must do both.
void RedisTabs::add_tab(Tab tab, bool activate_it, std::optional<std::size_t> at) {
    if (tab.view) stack_->addWidget(tab.view);
    // Read before the tab is moved into the list.
    const auto id = tab.id;
    if (at && *at < tabs_.size()) {
        tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(*at), std::move(tab));
    } else {
        tabs_.push_back(std::move(tab));
    }
    if (activate_it) active_ = id;
}

void RedisTabs::open_key(const KeyTabArgs& args) {
    open_key_tab(args, false);
}

// Pins after opening, so it covers a tab that was already open as well as a new one. The new tab
// may still take the place of an unpinned one on its way in.
void RedisTabs::open_key_pinned(const KeyTabArgs& args) {
    open_key_tab(args, false);
    if (auto* tab = find_key(args.database, args.key)) tab->pinned = true;
    render();
}

void RedisTabs::open_key_for(const KeyTabArgs& args, key_browser::KeyAction action) {
    open_key_tab(args, false);
    // Looks the view up again because the open may have brought an existing tab forward instead of
    // making one.
    if (auto* view = key_view(args.database, args.key)) view->start_action(action);
}

// An open key is brought forward and never opened twice. Otherwise a new tab is made, which takes
// the place of the first unpinned tab without staged edits, unless it is to be pinned. With A
// pinned, B unpinned and C pinned, opening D gives A, D, C.
void RedisTabs::open_key_tab(const KeyTabArgs& args, bool force_pin) {
    const bool had_focus = tab_contains_focus();
    const auto before = active_;
    const auto now = std::chrono::steady_clock::now();
    // A second open of the same key in under 500 ms counts as a double one: 300 ms after the first
    // it pins the tab, at exactly 500 ms it does not.
    const bool double_open = last_opened_key_ && *last_opened_key_ == args.key &&
                             (now < last_opened_at_ || now - last_opened_at_ < kDoubleOpen);
    last_opened_key_ = args.key;
    last_opened_at_ = now;
    if (auto* existing = find_key(args.database, args.key)) {
        if (double_open) existing->pinned = true;
        active_ = existing->id;
        focus_rule(had_focus, before);
        render();
        return;
    }
    KeyTabView* view = nullptr;
    if (tab_views().key_tab) view = tab_views().key_tab(args);
    // Covers both a factory that is not set and one that returned nothing, so view is not null
    // from here on.
    if (!view) view = new StandinKeyTab(args);
    // A new view starts with the strip's present setting; set_read_only() reaches just the views
    // open at that moment.
    view->set_read_only(read_only_);
    Tab tab;
    tab.id = next_tab_id_++;
    tab.kind = RedisTabKind::Key;
    tab.view = view;
    tab.pinned = double_open || force_pin;
    tab.key = args.key;
    tab.database = args.database;
    // The view may outlive the strip's interest in it, so the sink checks that the strip still
    // exists before it calls back, and names the tab by id because its place in the list can
    // change.
    QPointer<RedisTabs> self(this);
    view->set_event_sink([self, id = tab.id](const KeyTabEvent& event) {
        if (self) self->on_key_tab_event(id, event);
    });
    // Stays empty for a double open or a forced pin; such a tab is added at the end and replaces
    // nothing.
    std::optional<std::size_t> at;
    if (!double_open && !force_pin) {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (!tabs_[i].pinned && edits_of(tabs_[i]) == 0) {
                at = i;
                break;
            }
        }
    }
    if (at) {
        // deleteLater() lets a view finish if one of its own handlers led here.
        if (tabs_[*at].view) tabs_[*at].view->deleteLater();
        // The old tab is erased before the new one goes in, so the position still fits. If it was
        // the last tab, the position now equals the size and add_tab() appends, which is the same
        // place.
        tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    add_tab(std::move(tab), true, at);
    focus_rule(had_focus, before);
    render();
}

// Tabs with staged edits are left out, so a reload cannot take the user's changes away.
void RedisTabs::reload_clean_key_tabs() {
    for (const auto& t : tabs_) {
        if (t.kind != RedisTabKind::Key || edits_of(t) > 0) continue;
        if (auto* view = qobject_cast<KeyTabView*>(t.view.data())) view->reload();
    }
}

// except is the id of a tab to leave alone even if its key is in the list. Tabs with staged edits
// are passed over as well, and keys without an open tab have no effect.
void RedisTabs::reload_key_tabs_of(std::uint32_t database, const std::vector<std::string>& keys,
                                   std::uint64_t except) {
    for (const auto& t : tabs_) {
        if (t.kind != RedisTabKind::Key || t.id == except || t.database != database ||
            edits_of(t) > 0)
            continue;
        if (std::find(keys.begin(), keys.end(), t.key) == keys.end()) continue;
        if (auto* view = qobject_cast<KeyTabView*>(t.view.data())) view->reload();
    }
}

// The numbers are read back from the titles of the open tabs of this kind and not from a counter,
// so tabs restored with a saved title take part. A title without a readable number is passed on as
// an empty entry.
std::uint64_t RedisTabs::next_number(RedisTabKind kind, std::string_view /*text_key*/) const {
    std::vector<std::optional<std::uint32_t>> numbers;
    for (const auto& t : tabs_) {
        if (t.kind != kind) continue;
        const auto title = kit::to_utf8(t.title);
        numbers.push_back(kind == RedisTabKind::Console ? db::redis::console_tab_number(title)
                                                        : db::redis::pubsub_tab_number(title));
    }
    return db::redis::next_tab_number(numbers);
}

std::uint64_t RedisTabs::open_numbered(RedisTabKind kind, TabArgs args, bool take_focus) {
    const bool had_focus = tab_contains_focus();
    const auto before = active_;
    const bool console = kind == RedisTabKind::Console;
    const auto title_key = console ? "redis.tabs.console_title" : "redis.tabs.pub_sub_title";
    // A title given by the caller, such as a restored one, is kept as it is; a number is worked
    // out for an empty one.
    if (args.title.isEmpty())
        args.title = kit::tr(title_key, {{"n", next_number(kind, title_key)}});
    Tab tab;
    tab.id = next_tab_id_++;
    tab.kind = kind;
    tab.title = args.title;
    const auto& maker = console ? tab_views().console : tab_views().pub_sub;
    tab.view = maker ? maker(args) : nullptr;
    // The factory may be unset or may return nothing; both lead to the fallback page, so the tab
    // has a view in either case.
    if (!tab.view) {
        tab.view = console
                       ? standin_page(kit::tr("redis.tabs.console_view"), "redis-console-standin")
                       : standin_page(kit::tr("redis.tabs.pub_sub_view"), "redis-pubsub-standin");
    }
    // The id is needed for the return value after the tab has been moved away.
    const auto id = tab.id;
    add_tab(std::move(tab), true);
    // Without take_focus the tab still becomes active, but the keyboard focus stays where it is.
    if (take_focus) focus_rule(had_focus, before);
    render();
    return id;
}

std::uint64_t RedisTabs::open_console(TabArgs args) {
    return open_numbered(RedisTabKind::Console, std::move(args));
}

std::uint64_t RedisTabs::open_pub_sub(TabArgs args) {
    return open_numbered(RedisTabKind::PubSub, std::move(args));
}

// Users, server and topology tabs exist once each: a second open brings the first forward and
// keeps its view and whatever it shows. A tab whose view is gone does not count, so a new one is
// made.
std::uint64_t RedisTabs::open_single(RedisTabKind kind, const TabArgs& args) {
    const bool had_focus = tab_contains_focus();
    const auto before = active_;
    const auto existing = std::find_if(tabs_.begin(), tabs_.end(),
                                       [kind](const Tab& t) { return t.kind == kind && t.view; });
    if (existing != tabs_.end()) {
        existing->page = args.page;
        // A server view that is already built learns the wanted page by a call to its open_page
        // method by name, because the strip knows it as a plain QWidget. A new view gets the page
        // through args instead.
        if (kind == RedisTabKind::Server && existing->view)
            QMetaObject::invokeMethod(existing->view, "open_page",
                                      Q_ARG(int, static_cast<int>(args.page)));
        active_ = existing->id;
    } else {
        const auto& views = tab_views();
        const auto& maker = kind == RedisTabKind::Acl      ? views.acl
                            : kind == RedisTabKind::Server ? views.server
                                                           : views.topology;
        Tab tab;
        tab.id = next_tab_id_++;
        tab.kind = kind;
        tab.page = args.page;
        tab.view = maker ? maker(args) : nullptr;
        if (!tab.view) {
            const char* id = kind == RedisTabKind::Acl      ? "redis-acl-standin"
                             : kind == RedisTabKind::Server ? "redis-server-standin"
                                                            : "redis-topology-standin";
            tab.view = standin_page(kind_title(kind), id);
        }
        add_tab(std::move(tab), true);
    }
    focus_rule(had_focus, before);
    render();
    // Both ways above leave the tab active.
    return active_.value_or(0);
}

std::uint64_t RedisTabs::open_acl(const TabArgs& args) {
    return open_single(RedisTabKind::Acl, args);
}

std::uint64_t RedisTabs::open_server(const TabArgs& args) {
    return open_single(RedisTabKind::Server, args);
}

std::uint64_t RedisTabs::open_topology(const TabArgs& args) {
    return open_single(RedisTabKind::Topology, args);
}

// Closes the key tabs without asking, staged edits included, so a caller that wants the user's
// consent must get it first.
void RedisTabs::close_key_tabs() {
    // Worked out before the erase, when the active tab can still be found. If it was a key tab,
    // the last remaining tab becomes active, or none if the strip is empty.
    const bool active_kept = active_tab() && active_tab()->kind != RedisTabKind::Key;
    for (auto& t : tabs_) {
        if (t.kind == RedisTabKind::Key && t.view) t.view->deleteLater();
    }
    std::erase_if(tabs_, [](const Tab& t) { return t.kind == RedisTabKind::Key; });
    if (!active_kept)
        active_ = tabs_.empty() ? std::nullopt : std::optional<std::uint64_t>(tabs_.back().id);
    // Otherwise opening the same key again right after this could count as a double open and pin
    // its tab.
    last_opened_key_.reset();
    render();
}

void RedisTabs::set_read_only(bool read_only) {
    // Stored as well as passed on, so that key tabs opened later start with it. Views that are not
    // key views fail the cast and are passed over.
    read_only_ = read_only;
    for (const auto& t : tabs_) {
        if (auto* view = qobject_cast<KeyTabView*>(t.view.data())) view->set_read_only(read_only);
    }
}

void RedisTabs::reload_topology_tabs() {
    for (const auto& t : tabs_) {
        if (t.kind != RedisTabKind::Topology || !t.view) continue;
        // Reaches the view's reload method by name, so it must stay invokable there and take no
        // arguments.
        QMetaObject::invokeMethod(t.view, "reload", Qt::DirectConnection);
    }
}

// True means there was a tab to act on, not that one closed: the discard question may still be
// open or be refused.
bool RedisTabs::close_active() {
    if (tabs_.empty()) return false;
    if (active_) request_close(*active_);
    return true;
}

// Gives true for an active tab of another kind as well, though just a key view is refreshed.
bool RedisTabs::refresh_active_key_tab() {
    const auto* tab = active_tab();
    if (!tab) return false;
    if (auto* view = qobject_cast<KeyTabView*>(tab->view.data())) view->refresh();
    return true;
}

void RedisTabs::commit_active() {
    const auto* tab = active_tab();
    // With no active tab, or one that is not a key tab, view is null and nothing happens.
    if (auto* view = tab ? qobject_cast<KeyTabView*>(tab->view.data()) : nullptr) view->commit();
}

void RedisTabs::discard_active() {
    const auto* tab = active_tab();
    if (auto* view = tab ? qobject_cast<KeyTabView*>(tab->view.data()) : nullptr) view->discard();
}

// An id that is no longer in the strip is ignored. Choosing the tab that is already active redraws
// nothing, and focus_rule() then leaves the focus alone because active_ did not change.
void RedisTabs::activate(std::uint64_t id) {
    if (!find(id)) return;
    const bool had_focus = tab_contains_focus();
    const auto before = active_;
    if (active_ != id) {
        active_ = id;
        render();
    }
    focus_rule(had_focus, before);
}

void RedisTabs::pin(std::uint64_t id) {
    auto* tab = find(id);
    if (!tab || tab->pinned) return;
    tab->pinned = true;
    render();
}

// Closes at once when there is nothing to lose, and otherwise asks first and removes the tab from
// the dialog's callback. The tab is therefore still in the list when this returns with a question
// open.
void RedisTabs::request_close(std::uint64_t id) {
    const auto* tab = find(id);
    if (!tab) return;
    // A cell typed but not entered counts: its text is staged first (or counted when refused).
    auto* key_view =
        tab->kind == RedisTabKind::Key ? qobject_cast<KeyTabView*>(tab->view.data()) : nullptr;
    // If the view reports EditsChanged from here, on_key_tab_event() pins and redraws but leaves
    // the list's entries in place, so tab stays valid for the count below.
    if (key_view) key_view->apply_open_editors();
    // Two staged edits and one editor whose text was refused make 3, the number the dialog's title
    // is made from.
    const auto count = edits_of(*tab) + (key_view ? key_view->open_editor_count() : 0);
    if (count == 0) {
        const bool had_focus = tab_contains_focus();
        const auto before = active_;
        remove_tab(id);
        focus_rule(had_focus, before);
        return;
    }
    // The answer comes later, when the strip may be gone, so it is checked first. Focus and active
    // tab are read again in the callback, as they may have changed while the dialog was up.
    QPointer<RedisTabs> self(this);
    discard_dialog::confirm_discard(window(), discard_dialog::title(count),
                                    kit::tr("redis.tabs.discard_changes_warning"), std::nullopt,
                                    [self, id](QWidget*) {
                                        if (!self) return;
                                        const bool had_focus = self->tab_contains_focus();
                                        const auto before = self->active_;
                                        self->remove_tab(id);
                                        self->focus_rule(had_focus, before);
                                    });
}

// Removes without asking and redraws, but leaves the focus to the caller. An id that is not there
// does nothing, so a late or repeated call has no effect.
void RedisTabs::remove_tab(std::uint64_t id) {
    const auto it =
        std::find_if(tabs_.begin(), tabs_.end(), [id](const Tab& t) { return t.id == id; });
    if (it == tabs_.end()) return;
    const auto position = static_cast<std::size_t>(it - tabs_.begin());
    if (it->view) it->view->deleteLater();
    tabs_.erase(it);
    if (active_ == id) {
        if (tabs_.empty()) {
            active_.reset();
        } else {
            // The tab that moved into the gap becomes active, or the last one if there is no such
            // tab. With A, B, C, closing an active B picks C at position 1; closing an active C
            // picks min(2, 1) = 1, which is B. Closing a tab that is not active leaves active_
            // alone.
            active_ = tabs_[std::min(position, tabs_.size() - 1)].id;
        }
    }
    render();
}

// Tabs without staged edits close at once, and the others stay. The question is asked for the
// first of those alone, so with edits in two tabs the second stays open whatever the answer is.
void RedisTabs::close_tabs(const std::vector<std::uint64_t>& ids) {
    const bool had_focus = tab_contains_focus();
    const auto before = active_;
    std::vector<std::uint64_t> kept;
    for (const auto id : ids) {
        // Looked up afresh in each round, because remove_tab() changes the list; ids that are gone
        // are skipped.
        const auto* tab = find(id);
        if (!tab) continue;
        if (edits_of(*tab) > 0) {
            kept.push_back(id);
        } else {
            remove_tab(id);
        }
    }
    if (!kept.empty()) {
        // The tab is brought forward first, so the user sees what the question is about.
        if (active_ != kept.front()) {
            active_ = kept.front();
            render();
        }
        request_close(kept.front());
    }
    focus_rule(had_focus, before);
}

void RedisTabs::close_others(std::uint64_t id) {
    // The ids are gathered first, because closing changes the list this loop walks over.
    std::vector<std::uint64_t> ids;
    for (const auto& t : tabs_) {
        if (t.id != id) ids.push_back(t.id);
    }
    close_tabs(ids);
}

void RedisTabs::close_to_the_right(std::uint64_t id) {
    std::vector<std::uint64_t> ids;
    bool right = false;
    for (const auto& t : tabs_) {
        // The test comes before the flag is set, so the tab itself is not taken. With A, B, C, D
        // and the id of B, the list becomes C and D; an id that is not in the strip closes
        // nothing.
        if (right) ids.push_back(t.id);
        if (t.id == id) right = true;
    }
    close_tabs(ids);
}

// Updates the strip first and tells the sink afterwards, so a sink that looks at the tabs sees the
// new key name. Events from a tab that has been closed meanwhile find no entry and are dropped.
void RedisTabs::on_key_tab_event(std::uint64_t id, const KeyTabEvent& event) {
    auto* tab = find(id);
    if (!tab) return;
    // An event of any kind pins the tab, so the next key opened does not take its place.
    if (!tab->pinned) tab->pinned = true;
    // The strip is drawn with the key's new name.
    if (const auto* renamed = std::get_if<KeyTabEvent::KeyRenamed>(&event.event))
        tab->key = renamed->to;
    render();
    // Staged edits are the tab's own affair and change the strip alone; the key itself has not
    // changed yet, so nothing is reported.
    if (std::holds_alternative<KeyTabEvent::EditsChanged>(event.event)) return;
    RedisTabsEvent out;
    out.database = tab->database;
    out.tab = id;
    if (const auto* changed = std::get_if<KeyTabEvent::KeyChanged>(&event.event)) {
        out.change.change = key_browser::KeyChange::Updated{changed->key};
    } else if (const auto* renamed = std::get_if<KeyTabEvent::KeyRenamed>(&event.event)) {
        out.change.change = key_browser::KeyChange::Renamed{renamed->from, renamed->to};
    } else {
        // std::get throws for any alternative but this one, so a new kind of event needs its own
        // branch above.
        const auto& deleted = std::get<KeyTabEvent::KeyDeleted>(event.event);
        out.change.change = key_browser::KeyChange::Deleted{deleted.key};
    }
    // Copied because the sink may open or close tabs, after which the pointer may no longer be
    // valid.
    const auto database = tab->database;
    if (sink_) sink_(out);
    if (const auto* deleted = std::get_if<KeyTabEvent::KeyDeleted>(&event.event)) {
        // The tab that reported the deletion closes even with edits staged, while other tabs on
        // the same key close just when they have none. The ids are gathered before the first
        // removal changes the list.
        std::vector<std::uint64_t> gone{id};
        for (const auto& t : tabs_) {
            if (t.id != id && t.kind == RedisTabKind::Key && t.database == database &&
                t.key == deleted->key && edits_of(t) == 0) {
                gone.push_back(t.id);
            }
        }
        for (const auto g : gone) remove_tab(g);
    }
}

// Writes the records in strip order and leaves topology tabs out. active_session_index() must skip
// the same kinds, or the saved index would point at the wrong record.
std::vector<session_state::TabSession> RedisTabs::tab_sessions() const {
    std::vector<session_state::TabSession> records;
    for (const auto& t : tabs_) {
        switch (t.kind) {
            case RedisTabKind::Key:
                // substr(2) cuts the first two characters of the item id; restore_tabs() reads
                // what remains as hex digits through from_hex().
                records.emplace_back(session_state::tab::RedisKey{
                    key_browser::key_item_id(t.key).substr(2), t.pinned});
                break;
            case RedisTabKind::Console:
                records.emplace_back(
                    session_state::tab::RedisConsole{kit::to_utf8(t.title), saved_text_of(t.view)});
                break;
            case RedisTabKind::PubSub:
                records.emplace_back(
                    session_state::tab::RedisPubSub{kit::to_utf8(t.title), saved_text_of(t.view)});
                break;
            case RedisTabKind::Acl:
                records.emplace_back(session_state::tab::RedisAcl{});
                break;
            case RedisTabKind::Server: {
                // The view tells the page it shows now, once the user switched pages in it.
                const auto shown = t.view ? t.view->property("server_page").toString() : QString();
                // A view without that property, or with an empty one, is saved with the page its
                // tab was last opened on.
                records.emplace_back(session_state::tab::RedisServer{
                    shown.isEmpty() ? std::string(server_page_name(t.page)) : shown.toStdString()});
                break;
            }
            case RedisTabKind::Topology:
                break;
        }
    }
    return records;
}

// Counts as tab_sessions() writes: in a strip of key, topology and console with the console
// active, the result is 1. An active topology tab has no record, so there is no index to give.
std::optional<std::uint64_t> RedisTabs::active_session_index() const {
    std::uint64_t position = 0;
    for (const auto& t : tabs_) {
        if (t.kind == RedisTabKind::Topology) continue;
        if (active_ && t.id == *active_) return position;
        ++position;
    }
    return std::nullopt;
}

// Opens the records in order with the same methods the user's actions use, then settles the active
// tab once at the end. Tabs that are already open stay.
void RedisTabs::restore_tabs(const std::vector<session_state::TabSession>& records,
                             std::optional<std::uint64_t> active, const TabArgs& args) {
    std::optional<std::uint64_t> to_activate;
    // Counts records and not tabs, because active is an index into the records. Branches that skip
    // a record must raise it too, or a later record would be taken for the active one.
    std::uint64_t position = 0;
    for (const auto& record : records) {
        const auto before = tabs_.size();
        std::optional<std::uint64_t> made;
        if (const auto* key = std::get_if<session_state::tab::RedisKey>(&record)) {
            const auto bytes = from_hex(key->key_hex);
            // A key that is not valid hex is skipped, and the rest of the records are still
            // restored.
            if (!bytes) {
                ++position;
                continue;
            }
            // A key has one tab: a second record of it stands for that tab, as a second ACL or
            // server record does.
            if (auto* open = find_key(args.database, *bytes)) {
                made = open->id;
            } else {
                KeyTabArgs key_args{args.driver, args.database, *bytes, read_only_, args.window};
                last_opened_key_.reset();
                // Keeps focus_rule() from moving the focus while the saved tabs are opened one
                // after another.
                keep_focus_ = true;
                // The forced pin stops a restored key from taking the place of an unpinned one
                // restored before it; the saved pin state is put back two lines below.
                open_key_tab(key_args, true);
                keep_focus_ = false;
                if (auto* tab = find_key(args.database, *bytes)) tab->pinned = key->pinned;
                // The list did not grow, so there is no new tab for this record.
                if (tabs_.size() == before) {
                    ++position;
                    continue;
                }
                // open_key_tab() has just made the new tab the active one, which gives its id.
                made = active_;
            }
        } else if (const auto* console = std::get_if<session_state::tab::RedisConsole>(&record)) {
            auto console_args = args;
            console_args.title = QString::fromStdString(console->title);
            console_args.saved_input = console->text;
            // Passes false so that a restored console does not take the keyboard focus.
            made = open_numbered(RedisTabKind::Console, console_args, false);
        } else if (const auto* pubsub = std::get_if<session_state::tab::RedisPubSub>(&record)) {
            auto pubsub_args = args;
            pubsub_args.title = QString::fromStdString(pubsub->title);
            pubsub_args.saved_input = pubsub->input;
            made = open_pub_sub(pubsub_args);
        } else if (std::holds_alternative<session_state::tab::RedisAcl>(record)) {
            made = open_acl(args);
        } else if (const auto* server = std::get_if<session_state::tab::RedisServer>(&record)) {
            auto server_args = args;
            server_args.page = server_page_of(server->page);
            made = open_server(server_args);
        }
        // The tab the record made or brought forward, which need not be the strip's last.
        if (active && *active == position && made) to_activate = made;
        ++position;
    }
    // The opens above moved active_ along with them, so the saved choice is applied last. If its
    // record was skipped or no index was given, the last tab in the strip becomes active.
    if (to_activate) {
        active_ = to_activate;
    } else if (!tabs_.empty()) {
        active_ = tabs_.back().id;
    }
    render();
}

// Builds the strip's items anew from tabs_ on each call, so a change to a tab shows up just after
// a call to this. It changes neither tabs_ nor active_.
void RedisTabs::render() {
    std::vector<tab_strip::TabStripItem> items;
    for (const auto& t : tabs_) {
        tab_strip::TabStripItem item;
        item.id = t.id;
        item.icon = kind_icon(t.kind);
        item.active = active_ && *active_ == t.id;
        // Italic marks a tab that is not pinned and that the next opened key may replace.
        item.italic = !t.pinned;
        switch (t.kind) {
            case RedisTabKind::Key: {
                item.title = QString::fromStdString(db::redis::display_key(t.key));
                const auto* view = qobject_cast<KeyTabView*>(t.view.data());
                // The type is added once the view knows it; until then the item has no detail
                // text.
                if (view)
                    if (const auto type = view->key_type())
                        item.detail = key_browser::type_name(*type);
                item.dirty = edits_of(t) > 0;
                break;
            }
            case RedisTabKind::Console:
            case RedisTabKind::PubSub:
                item.title = t.title;
                break;
            default:
                item.title = kind_title(t.kind);
                break;
        }
        items.push_back(std::move(item));
    }
    // The handlers are handed to the bar and run later, so they hold a guarded pointer and not
    // this.
    QPointer<RedisTabs> self(this);
    tab_strip::TabStripHandlers handlers;
    handlers.on_select = [self](std::uint64_t id) {
        if (self) self->activate(id);
    };
    handlers.on_close = [self](std::uint64_t id) {
        if (self) self->request_close(id);
    };
    handlers.on_double_click = [self](std::uint64_t id) {
        if (!self) return;
        // A double click keeps the tab in the strip and brings it forward. Both calls cope with a
        // tab that is already pinned or active.
        self->pin(id);
        self->activate(id);
    };
    handlers.on_close_others = [self](std::uint64_t id) {
        if (self) self->close_others(id);
    };
    handlers.on_close_right = [self](std::uint64_t id) {
        if (self) self->close_to_the_right(id);
    };
    handlers.close_on_middle_click = true;
    bar_->set_tabs(items, handlers);
    bar_box_->setVisible(!tabs_.empty());
    const auto* tab = active_tab();
    // The empty page also stands in when the active tab's view has been destroyed.
    stack_->setCurrentWidget(tab && tab->view ? tab->view.data() : empty_);
    // Sent on each redraw, not just when tabs come or go; a directly connected slot that leads
    // back to render() would recurse.
    emit changed();
}

}  // namespace velmo::ui::redis::tabs
