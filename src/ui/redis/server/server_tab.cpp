/*
 * Drives a server tab with four pages: overview, clients, slow log and configuration. load() asks
 * the active node for a page's data in the background, stores the answer or its failure in that
 * page's state, and render() draws from there. Every load takes a new generation_ number, and an
 * answer carrying an older number is dropped, so the newest request wins across pages and nodes.
 * Actions that change the server go through a dialog, run against the driver held when the dialog
 * opened, and then load their page again. Switching nodes shares the same counter and reload path
 * through node_host().
 */
#include "ui/redis/server/server_tab.h"

#include <fmt/format.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "db/driver/statement_log.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::redis::server {

namespace {

using db::redis::ClientInfo;
using db::redis::KvDriver;
using db::redis::KvResult;
using db::redis::SlowlogEntry;

constexpr int kRefreshMillis = 5000;
// Twice the refresh period, so a tab whose last paint is one tick old still counts as in sight.
constexpr qint64 kDrawnWithinMillis = 10000;
constexpr std::uint64_t kSlowlogCounts[] = {32, 128, 512};

// Returns the first match as a pointer into pairs, valid only while that list lives unchanged;
// null means the name is not there.
const std::string* pair_value(const ConfigPairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace

// No settings at all gives no description, while settings that lack one of the two names still
// give the sentence with a dash in that place.
std::optional<std::string> slowlog_description(const std::optional<ConfigPairs>& settings) {
    if (!settings) return std::nullopt;
    const auto* slower = pair_value(*settings, "slowlog-log-slower-than");
    const auto* length = pair_value(*settings, "slowlog-max-len");
    return lib::i18n::t("redis.server_tab.slowlog_config_description",
                        {{"p0", slower ? *slower : std::string("\u2014")},
                         {"p1", length ? *length : std::string("\u2014")}});
}

// Shifts the UTC time by the local offset before formatting, so the text reads as local time: 1
// second with an offset of 3600000 ms becomes 3601000 ms. Only the first 19 characters of the
// formatted text are kept.
std::string slowlog_time_text(std::int64_t seconds, std::int64_t utc_offset_ms) {
    std::int64_t millis = 0;
    // Either step can overflow on an extreme timestamp, which would leave a wrapped value in
    // millis. It is replaced by the nearest limit, chosen by the sign of seconds.
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis) ||
        __builtin_add_overflow(millis, utc_offset_ms, &millis)) {
        millis = seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                             : std::numeric_limits<std::int64_t>::max();
    }
    return db::redis::format_epoch_millis(millis).substr(0, 19);
}

// Microseconds become milliseconds with two decimals: 1234 gives "1.23".
std::string slowlog_duration_text(std::uint64_t micros) {
    return fmt::format("{:.2f}", static_cast<double>(micros) / 1000.0);
}

// Folds every section except Server and Memory; load() uses this for the first successful answer
// only.
std::set<std::string> initially_collapsed(const std::vector<InfoSection>& sections) {
    std::set<std::string> names;
    for (const auto& section : sections) {
        if (section.name != "Server" && section.name != "Memory") names.insert(section.name);
    }
    return names;
}

// Shortest idle time first, with equal times ordered by id, so clients that tie keep their
// relative places from one refresh to the next.
void sort_clients(std::vector<ClientInfo>& clients) {
    std::stable_sort(clients.begin(), clients.end(), [](const ClientInfo& a, const ClientInfo& b) {
        return std::pair(a.idle, a.id) < std::pair(b.idle, b.id);
    });
}

ServerTab::ServerTab(std::shared_ptr<KvDriver> driver, bool read_only, ServerPage page,
                     QWidget* parent)
    : QWidget(parent), driver_(std::move(driver)), read_only_(read_only), page_(page) {
    setObjectName("redis-server-tab");
    setFocusPolicy(Qt::StrongFocus);
    // Scaled by 1000 because slowlog_time_text adds the offset to a time in milliseconds.
    utc_offset_ms_ = db::driver::sql_log::local_utc_offset() * 1000;
    // The clock has to run before since_render_ms() reads it; until the first paint it counts from
    // here.
    last_render_.start();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_toolbar());
    QPointer<ServerTab> self(this);
    node_error_ = new node_choice::NodeErrorView(
        [self] {
            if (!self || !self->node_choice_.chosen) return;
            // Copied first: select_node takes the address by reference and is also handed
            // node_choice_, so a reference into the choice could change under it.
            const auto again = *self->node_choice_.chosen;
            self->select_node(again);
        },
        this);
    node_error_->hide();
    column->addWidget(node_error_);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("server-page-content");
    pages_->addWidget(build_overview_page());
    pages_->addWidget(build_clients_page());
    pages_->addWidget(build_slowlog_page());
    pages_->addWidget(build_config_page());
    column->addWidget(pages_, 1);
    setProperty("server_page", QString::fromUtf8(tabs::server_page_name(page_).data()));
    // Comes after the pages are built, because loading the configuration page reads the text of
    // config_search_input_.
    load(page_);
    node_choice::load_nodes(node_host(), driver_, [self](const std::string& address) {
        if (self) self->select_node(address);
    });
    // Page names, counts and figures are drawn again in the new language.
    kit::follow_language(this, [this] { render(); });
}

ServerTab::~ServerTab() = default;

// Packs what the node_choice functions need to act on this tab. The host holds raw pointers to the
// tab and its members, while the callbacks check a QPointer first and do nothing once the tab is
// gone. Handing over generation_ gives them the very counter that load() checks its answers
// against.
node_choice::NodeHost ServerTab::node_host() {
    QPointer<ServerTab> self(this);
    node_choice::NodeHost host;
    host.owner = this;
    host.choice = &node_choice_;
    host.generation = &generation_;
    host.reload = [self] {
        if (self) self->load(self->page_);
    };
    host.redraw = [self] {
        if (self) self->render();
    };
    // Another node's clients and entries have other ids: a selection never carries over.
    host.on_switch = [self] {
        if (!self) return;
        // An answer dropped as outdated does not clear this flag itself. Left set, it would make
        // auto_refresh_tick() skip every tick until another load finished.
        self->loading_ = false;
        self->selected_client_.reset();
        self->selected_slowlog_.reset();
    };
    return host;
}

void ServerTab::open_page(int page) {
    // Clamped before the cast, so the enum only receives 0 to 3: -1 opens page 0 and 7 opens page
    // 3.
    set_page(static_cast<ServerPage>(std::clamp(page, 0, 3)));
}

void ServerTab::set_page(ServerPage page) {
    // Asking for the page already open emits no signal and starts no request.
    if (page == page_) return;
    page_ = page;
    setProperty("server_page", QString::fromUtf8(tabs::server_page_name(page_).data()));
    emit page_changed(static_cast<int>(page_));
    load(page_);
    // Drawn after load() has set loading_, without waiting for the answer, which draws the page
    // once more when it arrives.
    render();
}

std::shared_ptr<KvDriver> ServerTab::active_driver() const {
    return node_choice::active_driver(node_choice_, driver_);
}

void ServerTab::select_node(const std::string& address) {
    node_choice::select_node(node_host(), driver_, address);
}

// Starts one background request for the page and returns at once. The work lambdas hold the shared
// driver and plain copies, not the widget; the result lambdas are the ones that touch members.
// Without an active driver nothing changes, and a request already running stays valid.
void ServerTab::load(ServerPage page) {
    auto driver = active_driver();
    if (!driver) return;
    // Outdates every earlier request, for whichever page it was. If one load takes number 4 and
    // the next takes 5, the first answer finds 5 in generation_ and is dropped.
    const auto generation = ++generation_;
    loading_ = true;
    QPointer<ServerTab> self(this);
    // Besides checking the number, this clears loading_, so each result lambda calls it first. An
    // outdated answer leaves the flag alone, since it then belongs to a newer request.
    const auto current = [self, generation] {
        if (!self || self->generation_ != generation) return false;
        self->loading_ = false;
        return true;
    };
    switch (page) {
        case ServerPage::Info:
            kit::run_in_background(
                this,
                [driver]() -> KvResult<std::vector<InfoSection>> {
                    auto text = driver->info(std::string("everything"));
                    if (!text) return std::unexpected(std::move(text.error()));
                    return db::redis::parse_info(*text);
                },
                [self, current](KvResult<std::vector<InfoSection>> result) {
                    if (!current()) return;
                    if (!result) {
                        self->overview_.fail(result.error().display());
                    } else {
                        // The default folding is applied once, on the first successful answer;
                        // later refreshes keep the sections as the user left them.
                        if (!self->sections_initialized_) {
                            self->collapsed_sections_ = initially_collapsed(*result);
                            self->sections_initialized_ = true;
                        }
                        self->overview_.set(std::move(*result));
                    }
                    // Counts up on failure as well as success, as both change what the overview
                    // shows. Folding a section and a change of field layout count up here too.
                    ++self->overview_version_;
                    self->render();
                });
            break;
        case ServerPage::Clients:
            kit::run_in_background(
                this, [driver] { return driver->client_list(); },
                [self, current](KvResult<std::vector<ClientInfo>> result) {
                    if (!current()) return;
                    if (!result) {
                        self->clients_.fail(result.error().display());
                    } else {
                        sort_clients(*result);
                        self->clients_.set(std::move(*result));
                    }
                    self->render();
                });
            break;
        case ServerPage::Slowlog: {
            using Answer =
                KvResult<std::pair<std::vector<SlowlogEntry>, std::optional<ConfigPairs>>>;
            kit::run_in_background(
                this,
                [driver, count = slowlog_count_]() -> Answer {
                    auto entries = driver->slowlog_get(count);
                    if (!entries) return std::unexpected(std::move(entries.error()));
                    // Settings the user may not read leave the entries shown without them.
                    auto settings = driver->config_get("slowlog-*");
                    return std::pair(std::move(*entries),
                                     settings ? std::optional(std::move(*settings)) : std::nullopt);
                },
                [self, current](Answer result) {
                    if (!current()) return;
                    if (!result) {
                        self->slowlog_.fail(result.error().display());
                    } else {
                        // Both halves come from the same answer, so the description matches the
                        // node the entries came from. After a failure the previous description is
                        // kept.
                        self->slowlog_description_ = slowlog_description(result->second);
                        self->slowlog_.set(std::move(result->first));
                    }
                    self->render();
                });
            break;
        }
        case ServerPage::Config:
            kit::run_in_background(
                this,
                [driver, pattern = db::redis::config_search_pattern(
                             kit::to_utf8(config_search_input_->text()))] {
                    return driver->config_get(pattern);
                },
                [self, current](KvResult<ConfigPairs> result) {
                    if (!current()) return;
                    if (!result) {
                        self->config_.fail(result.error().display());
                    } else {
                        self->config_.set(std::move(*result));
                    }
                    self->render();
                });
            break;
    }
}

// First step of a disconnect: the dialog's confirmation calls kill_client(), whose result goes to
// apply_kill_result(). The dialog shows both address and id, but the kill uses the id alone.
void ServerTab::confirm_disconnect_client(std::uint64_t id, const std::string& addr) {
    if (read_only_) return;
    // The id names a client of the node listed now; the kill goes there whatever is chosen later.
    auto driver = active_driver();
    if (!driver) return;
    QPointer<ServerTab> self(this);
    danger_dialog::confirm(
        kit::window_of(this), kit::tr("redis.server_tab.disconnect_client_title"),
        kit::tr("redis.server_tab.disconnect"),
        kit::tr("redis.server_tab.confirm_disconnect_client", {{"addr", addr}, {"id", id}}),
        [self, driver, id](QWidget*) {
            if (self) self->kill_client(driver, id);
            return true;
        });
}

void ServerTab::kill_client(const std::shared_ptr<KvDriver>& driver, std::uint64_t id) {
    // Checked here again, so the write stays blocked however this method is reached.
    if (read_only_ || !driver) return;
    QPointer<ServerTab> self(this);
    kit::run_in_background(
        this, [driver, id] { return driver->client_kill(id); },
        [self](KvResult<void> result) {
            if (self) self->apply_kill_result(result);
        });
}

// Ends a disconnect the same way for both outcomes: the selection is dropped and the client list
// is read again, so the page shows what the server now reports.
void ServerTab::apply_kill_result(const KvResult<void>& result) {
    if (!result) {
        const auto message = lib::i18n::t("redis.server_tab.disconnect_client_failed",
                                          {{"err", result.error().display()}});
        clients_.fail(message);
        // The list reloads at once and replaces the page's failure: the toast keeps it in view.
        kit::push_notification(kit::window_of(this),
                               kit::make_notification(kit::ToastKind::Error, message));
    }
    selected_client_.reset();
    // Draws the cleared selection, and the failure if there was one, before the new list has
    // arrived.
    render();
    load(ServerPage::Clients);
}

void ServerTab::confirm_clear_slowlog() {
    if (read_only_) return;
    // Taken before the dialog opens, so the reset goes to the node whose entries were on screen,
    // even if another one is chosen before confirming.
    auto driver = active_driver();
    if (!driver) return;
    QPointer<ServerTab> self(this);
    danger_dialog::confirm(kit::window_of(this), kit::tr("redis.server_tab.clear_slowlog_title"),
                           kit::tr("redis.server_tab.clear"),
                           kit::tr("redis.server_tab.reset_slowlog_warning"),
                           [self, driver](QWidget*) {
                               if (self) self->reset_slowlog(driver);
                               return true;
                           });
}

void ServerTab::reset_slowlog(const std::shared_ptr<KvDriver>& driver) {
    if (read_only_ || !driver) return;
    QPointer<ServerTab> self(this);
    kit::run_in_background(
        this, [driver] { return driver->slowlog_reset(); },
        [self](KvResult<void>) {
            // The entries are read back whatever the reset returned, so the list shows what the
            // server still holds.
            if (self) self->load(ServerPage::Slowlog);
        });
}

// Opens a dialog holding the current value and sends the new one through set_config() on
// confirmation. The driver is fixed at opening, so the change reaches the node the value was read
// from.
void ServerTab::edit_config(const std::string& name, const std::string& value) {
    if (read_only_) return;
    auto driver = active_driver();
    if (!driver) return;
    auto* dialog = new kit::Dialog(kit::window_of(this));
    dialog->setObjectName("redis-config-edit");
    dialog->set_title(kit::tr("redis.server_tab.edit_config_title", {{"name", name}}));
    dialog->set_description(kit::tr("redis.server_tab.config_set_runtime_hint"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* input = new QLineEdit(QString::fromStdString(value), body);
    input->setObjectName("redis-config-value");
    column->addWidget(input);
    auto* hint = new QLabel(kit::tr("redis.server_tab.config_validation_hint"), body);
    hint->setObjectName("redis-config-hint");
    hint->setWordWrap(true);
    kit::follow_rem_font(hint, 0.75);
    kit::use_text_color(hint, "muted.foreground");
    column->addWidget(hint);
    dialog->add_body(body);
    dialog->set_confirm_text(kit::tr("redis.server_tab.save"));
    dialog->set_cancel_text(kit::tr("common.cancel"));
    QPointer<ServerTab> self(this);
    // The input belongs to the dialog and the handler to a later moment, so tab and input are
    // watched separately and the value is sent only if both still exist.
    QPointer<QLineEdit> field(input);
    dialog->set_confirm_handler([self, driver, name, field] {
        // Sent exactly as typed: the server decides what a value may be.
        if (self && field) self->set_config(driver, name, kit::to_utf8(field->text()));
        return true;
    });
    dialog->open();
    input->setFocus();
}

// Sends the change, reports a failure as a toast, and reloads the configuration either way, so the
// list shows the value the server really holds. The reload uses the search text as it stands then.
void ServerTab::set_config(const std::shared_ptr<KvDriver>& driver, const std::string& name,
                           const std::string& value) {
    if (read_only_ || !driver) return;
    QPointer<ServerTab> self(this);
    kit::run_in_background(
        this, [driver, name, value] { return driver->config_set(name, value); },
        [self](KvResult<void> result) {
            if (!self) return;
            if (!result) {
                kit::push_notification(
                    kit::window_of(self),
                    kit::make_notification(kit::ToastKind::Error,
                                           kit::tr("redis.server_tab.edit_config_failed",
                                                   {{"err", result.error().display()}})));
            }
            self->load(ServerPage::Config);
        });
}

// The timer's existence is the on/off state: a null pointer means refreshing is off.
void ServerTab::toggle_auto_refresh() {
    if (auto_refresh_timer_) {
        // Deleting the timer stops it and removes it from the tab's children. The pointer must be
        // cleared with it, as the next toggle tests it.
        delete auto_refresh_timer_;
        auto_refresh_timer_ = nullptr;
    } else {
        auto_refresh_timer_ = new QTimer(this);
        connect(auto_refresh_timer_, &QTimer::timeout, this, [this] { auto_refresh_tick(); });
        auto_refresh_timer_->start(kRefreshMillis);
    }
    render();
}

// Milliseconds since the last paint, plus an offset that paintEvent() sets back to 0.
qint64 ServerTab::since_render_ms() const {
    return last_render_.elapsed() + last_render_offset_ms_;
}

void ServerTab::auto_refresh_tick() {
    // A tab out of sight stops refreshing; a request still running is not repeated.
    if (loading_ || since_render_ms() >= kDrawnWithinMillis) return;
    // The slow log and the configuration are left out of the timer and load only when opened or
    // asked for.
    if (page_ != ServerPage::Info && page_ != ServerPage::Clients) return;
    load(page_);
}

// Painting serves as the sign that the tab is in sight: Qt sends no paint events to a hidden
// widget, so the time since the last one grows until auto_refresh_tick() holds back.
void ServerTab::paintEvent(QPaintEvent* event) {
    last_render_.restart();
    last_render_offset_ms_ = 0;
    QWidget::paintEvent(event);
}

// Both casts rest on the condition: the event type proves the resize event, and the object name
// stands for a QScrollArea, so no other kind of watched widget may carry that name. The event is
// passed on, not consumed.
bool ServerTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->objectName() == "server-overview")
        fit_cards_to(static_cast<QScrollArea*>(watched),
                     static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

void ServerTab::fit_cards_to(const QScrollArea* scroll, int width) {
    // The page's width less its margins and the scroll bar it may show.
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // For example, a width of 800 with a 14 pixel bar and 12 pixel margins leaves 800 - 14 - 24 =
    // 762 for a card.
    const int line = width - bar - 2 * kit::rem_px(0.75);
    // A very narrow page can make the line zero or negative, so cards get at least 1 pixel.
    for (auto* card : cards_) card->set_widest(std::max(line, 1));
}

void ServerTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Most resizes end here: only a width that flips the fields between stacked and side by side
    // needs a new overview.
    if (overview_.loaded() && stacked_fields() != fields_stacked_) {
        // Counted up even when another page is open, so the change is on record when the overview
        // is drawn next; only a visible overview is drawn now.
        ++overview_version_;
        if (page_ == ServerPage::Info) render();
    }
}

void ServerTab::choose_slowlog_count(std::uint64_t count) {
    // Must be set before load(), which copies the count into its request.
    slowlog_count_ = count;
    load(ServerPage::Slowlog);
    render();
}

// Builds a new menu on each call, owned by parent, with the tick on the entry equal to
// slowlog_count_. A later choice does not move the tick in a menu already built.
QMenu* ServerTab::slowlog_count_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("slowlog-count-menu");
    QPointer<ServerTab> self(this);
    for (const auto n : kSlowlogCounts) {
        auto* action =
            menu->addAction(kit::tr("redis.server_tab.recent_records_count", {{"n", n}}));
        action->setCheckable(true);
        action->setChecked(n == slowlog_count_);
        connect(action, &QAction::triggered, menu, [self, n] {
            if (self) self->choose_slowlog_count(n);
        });
    }
    return menu;
}

void ServerTab::toggle_section(const std::string& name) {
    // erase() returns how many names it removed: 1 means the section was folded and is now open, 0
    // means it was open and is now added as folded.
    if (!collapsed_sections_.erase(name)) collapsed_sections_.insert(name);
    ++overview_version_;
    render();
}

// Keeps the id rather than a row number, so the selection stays with the same client when a
// refresh sorts the list anew. No request is made.
void ServerTab::select_client(std::uint64_t id) {
    selected_client_ = id;
    render();
}

// Also kept by id, so new entries arriving in the log do not shift the selection to another one.
void ServerTab::select_slowlog(std::uint64_t id) {
    selected_slowlog_ = id;
    render();
}

}  // namespace velmo::ui::redis::server
