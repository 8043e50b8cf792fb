// The processes tab against the PostgreSQL, MariaDB and ClickHouse test servers: the own session
// marked, a long statement listed, searched and sorted, cancelled and killed from the row menu
// with and without the confirmation, and the notices of each outcome in the window.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/driver/statement_log.h"
#include "db/logging/logging_driver.h"
#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

using storage::WriteProtection;
using test::process_events_until;

using test::mariadb_driver;
using test::postgres_driver;

std::shared_ptr<db::driver::Driver> clickhouse_driver(const test_servers::ClickHouseServer& ch) {
    db::clickhouse::HttpClientSettings settings;
    settings.host = ch.host;
    settings.port = static_cast<std::uint16_t>(ch.port);
    settings.user = ch.user;
    settings.password = ch.password;
    auto driver = db::clickhouse::ClickHouseDriver::connect(settings, ch.database);
    EXPECT_TRUE(driver) << driver.error().display();
    return driver ? *driver : nullptr;
}

std::string tag(std::string_view stem) {
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// A statement run by another client on a thread of its own: `done` holds "ok" or the error once
// the statement ends; the client may stay connected, idle, until the victim is released.
struct Victim {
    using Job = std::function<void(std::promise<std::string>& done,
                                   const std::shared_future<void>& released)>;

    std::future<std::string> done;
    std::promise<void> release;
    std::future<void> thread;

    explicit Victim(Job job) {
        auto promise = std::make_shared<std::promise<std::string>>();
        done = promise->get_future();
        std::shared_future<void> released = release.get_future().share();
        thread = std::async(std::launch::async,
                            [promise, released, job = std::move(job)] { job(*promise, released); });
    }
    ~Victim() {
        release.set_value();
        if (thread.valid()) thread.wait();
    }
};

// PostgreSQL shows a driver's reads as cursor FETCHes: the victim is a plain libpq client.
std::unique_ptr<Victim> postgres_victim(const test_servers::PostgresServer& pg,
                                        const std::string& sql) {
    const std::string conninfo = "host=" + pg.host + " port=" + std::to_string(pg.port) +
                                 " user=" + pg.user + " password=" + pg.password +
                                 " dbname=" + pg.database;
    PGconn* connection = PQconnectdb(conninfo.c_str());
    EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    return std::make_unique<Victim>([connection, sql](std::promise<std::string>& done,
                                                      const std::shared_future<void>& released) {
        std::string out = "ok";
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            out = state ? state : "failed";
        }
        PQclear(result);
        done.set_value(out);
        // Kept open idle, so the tab sees its last statement.
        released.wait();
        PQfinish(connection);
    });
}

// A MariaDB session keeps its connection after an interrupted statement.
std::unique_ptr<Victim> mariadb_victim(const test_servers::MariaDbServer& server,
                                       const std::string& sql) {
    auto driver = mariadb_driver(server);
    auto session = driver->open_session({.database = server.database, .keep_alive = std::nullopt});
    EXPECT_TRUE(session) << session.error().display();
    std::shared_ptr<db::driver::QuerySession> shared(std::move(*session));
    return std::make_unique<Victim>(
        [driver, shared, sql](std::promise<std::string>& done,
                              const std::shared_future<void>& released) {
            auto ran = shared->execute(sql, {});
            done.set_value(ran ? "ok" : ran.error().display());
            released.wait();
        });
}

std::unique_ptr<Victim> clickhouse_victim(const test_servers::ClickHouseServer& ch,
                                          const std::string& sql) {
    auto driver = clickhouse_driver(ch);
    return std::make_unique<Victim>(
        [driver, sql](std::promise<std::string>& done, const std::shared_future<void>&) {
            auto ran = driver->execute(std::nullopt, sql, 10);
            done.set_value(ran ? std::string("ok") : ran.error().display());
        });
}

// Runs `before` as each timer event reaches `object`, ahead of the object's own handling.
class TimerEventWatch : public QObject {
  public:
    TimerEventWatch(QObject* object, std::function<void()> before)
        : object_(object), before_(std::move(before)) {
        object->installEventFilter(this);
    }
    ~TimerEventWatch() override {
        if (object_) object_->removeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == object_ && event->type() == QEvent::Timer) before_();
        return false;
    }

  private:
    QPointer<QObject> object_;
    std::function<void()> before_;
};

class ProcessTabServer : public ::testing::Test {
  protected:
    void open(std::shared_ptr<db::driver::Driver> driver) {
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 600);
        tab_ = new ProcessTab(
            {"conn", "db", std::move(driver), [this] { return protection_; }, [] { return false; }},
            window_.get());
        tab_->resize(1200, 600);
        window_->show();
        // Refresh shows itself busy while the first load runs, without looking disabled.
        auto* refresh = tab_->findChild<kit::Button*>("process-refresh");
        ASSERT_NE(refresh, nullptr);
        ASSERT_TRUE(tab_->loading());
        EXPECT_TRUE(refresh->isEnabled());
        EXPECT_TRUE(refresh->loading());
        ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 10000));
        ASSERT_FALSE(tab_->error()) << *tab_->error();
        EXPECT_FALSE(refresh->loading());
    }

    // Reloads until a shown row's statement holds the text (and, when asked, runs now).
    // The row whose statement holds `text`, in a state that begins with `state` when one is given.
    std::optional<ProcessRow> wait_for_row(const std::string& text, bool running,
                                           std::string_view state = {}) {
        std::optional<ProcessRow> found;
        process_events_until(
            [&] {
                if (tab_->loading()) return false;
                // A ClickHouse read is described first under an id of its own; that short
                // DESCRIBE of the statement is not the statement. The row must be in the state
                // asked for: just after a cancel, the last listing still shows it running.
                for (const auto& row : tab_->shown_rows())
                    if (row.statement && row.statement->find(text) != std::string::npos &&
                        !row.statement->starts_with("DESCRIBE TABLE (") && row.running == running &&
                        row.state.starts_with(state))
                        found = row;
                if (!found) tab_->refresh();
                return found.has_value();
            },
            15000);
        return found;
    }

    std::optional<ProcessRow> row_with_id(std::uint64_t id) {
        for (const auto& row : tab_->shown_rows())
            if (row.id == id) return row;
        return std::nullopt;
    }

    int index_of(std::uint64_t id) {
        const auto& rows = tab_->shown_rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return static_cast<int>(i);
        return -1;
    }

    // Enabled flags of the row's menu items, by their codes.
    std::map<ProcessAction, bool> menu_of(std::uint64_t id) {
        std::unique_ptr<QMenu> menu(tab_->row_menu(index_of(id), nullptr));
        std::map<ProcessAction, bool> out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out[static_cast<ProcessAction>(action->data().toInt())] = action->isEnabled();
        return out;
    }

    bool wait_for_toast(const QString& text, int timeout_ms = 15000) {
        return process_events_until(
            [&] {
                auto* overlay = kit::ToastOverlay::find(window_.get());
                return overlay && overlay->toast_with_text(text) != nullptr;
            },
            timeout_ms);
    }

    std::string toasts() {
        std::string out;
        if (auto* overlay = kit::ToastOverlay::find(window_.get()))
            for (auto* toast : overlay->toasts()) out += toast->text().toStdString() + " | ";
        return out;
    }

    void wait_for_load() {
        ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 10000));
    }

    std::optional<WriteProtection> protection_ = WriteProtection::Off;
    std::unique_ptr<QWidget> window_;
    ProcessTab* tab_ = nullptr;
};

TEST_F(ProcessTabServer, PostgresListsSearchesSortsCancelsAndKills) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto log = std::make_shared<db::driver::StatementLog>();
    open(db::logging::make_logging_driver(postgres_driver(pg), log));
    const auto& own = std::ranges::find(tab_->shown_rows(), true, &ProcessRow::is_current);
    ASSERT_NE(own, tab_->shown_rows().end());
    const std::uint64_t own_id = own->id;
    EXPECT_EQ(menu_of(own_id)[ProcessAction::CancelQuery], false);
    EXPECT_EQ(menu_of(own_id)[ProcessAction::KillConnection], false);
    EXPECT_EQ(menu_of(own_id)[ProcessAction::CopyQuery], true);

    const std::string marker = tag("velmo_sleeper");
    auto victim = postgres_victim(pg, "SELECT pg_sleep(60) AS " + marker);
    const auto sleeper = wait_for_row(marker, true);
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(menu_of(sleeper->id)[ProcessAction::CancelQuery]);

    // Search, then sort by time: the sleeper stays selected across both and across a reload.
    tab_->grid()->selectRow(index_of(sleeper->id));
    QTest::keyClicks(tab_->search_input(), QString::fromStdString(marker).toUpper());
    ASSERT_EQ(tab_->shown_rows().size(), 1U);
    EXPECT_EQ(tab_->count_text(), QString("1 / %1 sessions").arg(tab_->rows().size()));
    tab_->search_input()->clear();
    tab_->click_header(5);
    EXPECT_EQ(tab_->sort_state(),
              (kit::process_tab::SortState{5, kit::process_tab::SortDirection::Descending}));
    for (std::size_t i = 1; i < tab_->shown_rows().size(); ++i) {
        const auto& a = tab_->shown_rows()[i - 1].seconds;
        const auto& b = tab_->shown_rows()[i].seconds;
        if (a && b) {
            EXPECT_GE(*a, *b);
        }
    }
    tab_->refresh();
    wait_for_load();
    ASSERT_TRUE(tab_->grid()->currentIndex().isValid());
    EXPECT_EQ(tab_->shown_rows()[static_cast<std::size_t>(tab_->grid()->currentIndex().row())].id,
              sleeper->id);

    // Open in Query Tab hands the statement over as stored.
    QSignalSpy opened(tab_, &ProcessTab::open_in_query_tab);
    tab_->on_row_action(*sleeper, ProcessAction::OpenInQueryTab);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString().toStdString(), *sleeper->statement);

    // Confirm level: the dialog shows the cancel statement first; Back runs nothing.
    protection_ = WriteProtection::Confirm;
    tab_->on_row_action(*sleeper, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(window_.get()).isEmpty(); }));
    auto* dialog = kit::open_dialogs(window_.get()).front();
    EXPECT_EQ(dialog->title().toStdString(),
              "Cancel query running in process " + std::to_string(sleeper->id) + "?");
    auto* preview = dialog->findChild<statement_dialog::StatementPreview*>("kill-preview");
    ASSERT_NE(preview, nullptr);
    // What is approved is what runs: the cancel guarded by the row's query start.
    const QString guarded =
        QString(
            "SELECT pg_catalog.pg_cancel_backend(pid) FROM pg_catalog.pg_stat_activity WHERE pid = "
            "%1 AND (state = 'active' OR state LIKE 'fastpath%') AND query_start = "
            "('%2'::timestamp "
            "AT TIME ZONE 'UTC')")
            .arg(sleeper->id)
            .arg(QString::fromStdString(sleeper->statement_mark));
    EXPECT_EQ(preview->statements(), QStringList{guarded});
    dialog->cancel();
    ASSERT_TRUE(process_events_until([&] { return kit::open_dialogs(window_.get()).isEmpty(); }));
    // A cancel sent anyway would be a job whose end is told.
    kit::wait_for_background_jobs();
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(toasts(), "");
    EXPECT_EQ(victim->done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    tab_->on_row_action(*sleeper, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(window_.get()).isEmpty(); }));
    kit::open_dialogs(window_.get()).front()->confirm();
    ASSERT_TRUE(wait_for_toast(QString("Canceled running query for process %1").arg(sleeper->id)))
        << toasts();
    EXPECT_EQ(victim->done.get(), "57014");  // query_canceled
    // The log records the statement that ran, as the dialog showed it.
    const auto entries = db::driver::sql_log::snapshot(*log);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(QString::fromStdString(entries.back().text), guarded);

    // The session is idle now, showing its last statement: Cancel is offered all the same, and
    // the cancel reports that nothing runs.
    protection_ = WriteProtection::Off;
    const auto idle = wait_for_row(marker, false);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->running);
    EXPECT_TRUE(menu_of(idle->id)[ProcessAction::CancelQuery]);
    EXPECT_TRUE(menu_of(idle->id)[ProcessAction::KillConnection]);
    tab_->on_row_action(*idle, ProcessAction::CancelQuery);
    ASSERT_TRUE(wait_for_toast(
        QString("Operation failed: Query failed: Process %1 is no longer running a query")
            .arg(idle->id)))
        << toasts();

    // Kill at once (protection off), then the row goes; a second kill of it is an error notice.
    tab_->on_row_action(*idle, ProcessAction::KillConnection);
    ASSERT_TRUE(wait_for_toast(QString("Killed connection for process %1").arg(idle->id)))
        << toasts();
    ASSERT_TRUE(process_events_until(
        [&] {
            if (tab_->loading()) return false;
            if (!row_with_id(idle->id)) return true;
            tab_->refresh();
            return false;
        },
        10000));
    tab_->on_row_action(*idle, ProcessAction::KillConnection);
    ASSERT_TRUE(wait_for_toast(
        QString("Operation failed: Query failed: Process %1 does not exist or has already ended")
            .arg(idle->id)))
        << toasts();

    // Read-only: nothing runs, not even through the action.
    protection_ = WriteProtection::ReadOnly;
    EXPECT_FALSE(menu_of(own_id)[ProcessAction::KillConnection]);
}

TEST_F(ProcessTabServer, ASortKeepsThePreviousSortsOrderAmongEqualKeys) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // A second session of the same user, listed after the tab's own (the list comes by pid).
    auto victim = postgres_victim(pg, "SELECT 1");
    ASSERT_EQ(victim->done.get(), "ok");
    open(postgres_driver(pg));
    const auto same_user = [&] {
        std::vector<std::uint64_t> ids;
        for (const auto& row : tab_->shown_rows())
            if (row.user == pg.user) ids.push_back(row.id);
        return ids;
    };
    ASSERT_GE(same_user().size(), 2U);
    tab_->click_header(0);
    const auto by_id = same_user();
    ASSERT_TRUE(std::ranges::is_sorted(by_id, std::greater<>()));
    // The users sort: the rows of one user stay in the id order on screen, not in pid order.
    tab_->click_header(1);
    EXPECT_EQ(tab_->sort_state(),
              (kit::process_tab::SortState{1, kit::process_tab::SortDirection::Descending}));
    EXPECT_EQ(same_user(), by_id);
    // A fresh list is sorted from the order it arrives in.
    tab_->refresh();
    wait_for_load();
    EXPECT_TRUE(std::ranges::is_sorted(same_user()));
}

TEST_F(ProcessTabServer, AutoRefreshReloadsWhileShownAndStopsWhenOff) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    open(postgres_driver(pg));
    QSignalSpy loads(tab_, &ProcessTab::loaded);
    tab_->set_auto_refresh(2);
    EXPECT_EQ(tab_->auto_refresh_secs(), std::optional<std::uint64_t>(2));
    ASSERT_TRUE(process_events_until([&] { return loads.count() >= 2; }, 7000)) << loads.count();
    auto* timer = tab_->findChild<QTimer*>("process-auto-refresh");
    ASSERT_TRUE(timer);
    tab_->set_auto_refresh(std::nullopt);
    EXPECT_FALSE(timer->isActive()) << "off: no tick can come";
    wait_for_load();

    // A hidden tab asks nothing once two intervals have passed unseen. Each tick is logged with
    // the time since the tab was hidden and whether it began a list read (one still running
    // when the tick came is not counted as its own).
    struct Tick {
        std::chrono::milliseconds unseen;
        bool asked;
    };
    std::vector<Tick> ticks;
    bool loading_before = false;
    // Taken before the tab's own tick reads the clock, so a slow start of the read it begins
    // does not count as time unseen.
    std::chrono::steady_clock::time_point tick_at;
    TimerEventWatch watch(timer, [&] {
        loading_before = tab_->loading();
        tick_at = std::chrono::steady_clock::now();
    });
    std::chrono::steady_clock::time_point hidden_at;
    QObject log;  // ends the logging with this scope
    QObject::connect(timer, &QTimer::timeout, &log, [&] {
        ticks.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(tick_at - hidden_at),
                         !loading_before && tab_->loading()});
    });
    tab_->set_auto_refresh(2);
    tab_->hide();
    hidden_at = std::chrono::steady_clock::now();  // the tab's own clock started a little earlier
    const auto past_two_intervals = [&] {
        return std::ranges::count_if(
            ticks, [](const Tick& t) { return t.unseen >= std::chrono::seconds(4); });
    };
    ASSERT_TRUE(process_events_until([&] { return past_two_intervals() >= 1; }, 15000));
    for (const auto& tick : ticks) {
        if (tick.unseen >= std::chrono::seconds(4)) {
            EXPECT_FALSE(tick.asked) << tick.unseen.count() << " ms unseen";
        }
    }
    const auto hidden = loads.count();
    tab_->show();
    ASSERT_TRUE(process_events_until([&] { return loads.count() > hidden; }, 5000));
}

TEST_F(ProcessTabServer, MariaDbKillsQueryThenConnection) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    open(mariadb_driver(server));
    const std::string marker = tag("velmo_sleeper");
    auto victim = mariadb_victim(server, "SELECT SLEEP(60) AS " + marker);
    // A query runs over the prepared protocol: past its short Prepare, the server names its
    // command Execute (a list read during the Prepare shows that state).
    const auto sleeper = wait_for_row(marker, true, "Execute");
    ASSERT_TRUE(sleeper);

    protection_ = WriteProtection::Dangerous;
    tab_->on_row_action(*sleeper, ProcessAction::KillConnection);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(window_.get()).isEmpty(); }));
    auto* dialog = kit::open_dialogs(window_.get()).front();
    EXPECT_EQ(dialog->findChild<statement_dialog::StatementPreview*>("kill-preview")->statements(),
              QStringList{QString("KILL CONNECTION %1").arg(sleeper->id)});
    dialog->cancel();
    ASSERT_TRUE(process_events_until([&] { return kit::open_dialogs(window_.get()).isEmpty(); }));
    // A cancel names the row's query id, as it runs.
    ASSERT_FALSE(sleeper->statement_mark.empty());
    protection_ = WriteProtection::Confirm;
    tab_->on_row_action(*sleeper, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(window_.get()).isEmpty(); }));
    dialog = kit::open_dialogs(window_.get()).front();
    EXPECT_EQ(dialog->findChild<statement_dialog::StatementPreview*>("kill-preview")->statements(),
              QStringList{QString::fromStdString("KILL QUERY ID " + sleeper->statement_mark)});
    dialog->cancel();
    ASSERT_TRUE(process_events_until([&] { return kit::open_dialogs(window_.get()).isEmpty(); }));

    protection_ = WriteProtection::Off;
    tab_->on_row_action(*sleeper, ProcessAction::CancelQuery);
    ASSERT_TRUE(wait_for_toast(QString("Canceled running query for process %1").arg(sleeper->id)))
        << toasts();
    // The session is no longer running SLEEP well before its minute.
    ASSERT_TRUE(process_events_until(
        [&] {
            if (tab_->loading()) return false;
            const auto now = row_with_id(sleeper->id);
            if (now && !now->running) return true;
            tab_->refresh();
            return false;
        },
        10000));

    // The pooled connection sleeps now: a cancel finds nothing to cancel.
    tab_->on_row_action(*sleeper, ProcessAction::CancelQuery);
    ASSERT_TRUE(wait_for_toast(
        QString("Operation failed: Query failed: Process %1 is no longer running a query")
            .arg(sleeper->id)))
        << toasts();

    tab_->on_row_action(*sleeper, ProcessAction::KillConnection);
    ASSERT_TRUE(wait_for_toast(QString("Killed connection for process %1").arg(sleeper->id)))
        << toasts();
}

TEST_F(ProcessTabServer, ClickHouseKillsTheQueryTheMenuWasOpenedOn) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    open(clickhouse_driver(ch));
    const std::string first = tag("velmo_long");
    const std::string second = tag("velmo_long");
    const auto long_query = [](const std::string& name) {
        return "SELECT count() AS " + name +
               " FROM (SELECT number FROM system.numbers LIMIT 500000000000) WHERE number % 7 = 8";
    };
    auto a = clickhouse_victim(ch, long_query(first));
    const auto row_a = wait_for_row(first, true);
    ASSERT_TRUE(row_a);
    EXPECT_EQ(row_a->state, "running");
    EXPECT_TRUE(menu_of(row_a->id)[ProcessAction::CancelQuery]);
    EXPECT_FALSE(menu_of(row_a->id)[ProcessAction::KillConnection]);

    // The menu opens on A; a refresh lists B before the choice is made.
    std::unique_ptr<QMenu> menu(tab_->row_menu(index_of(row_a->id), nullptr));
    auto b = clickhouse_victim(ch, long_query(second));
    const auto row_b = wait_for_row(second, true);
    ASSERT_TRUE(row_b);
    EXPECT_NE(row_b->id, row_a->id);
    QAction* cancel = menu->actions().front();
    ASSERT_TRUE(cancel->isEnabled());
    cancel->trigger();
    ASSERT_TRUE(wait_for_toast(QString("Canceled running query for process %1").arg(row_a->id)))
        << toasts();
    EXPECT_NE(a->done.get(), "ok");
    // B still runs; then it goes the same way.
    kit::wait_for_background_jobs();
    EXPECT_EQ(b->done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_TRUE(wait_for_row(second, true));
    tab_->on_row_action(*row_b, ProcessAction::CancelQuery);
    ASSERT_TRUE(wait_for_toast(QString("Canceled running query for process %1").arg(row_b->id)))
        << toasts();
    EXPECT_NE(b->done.get(), "ok");
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
