// The users tab with many accounts: 2,000 accounts on the MariaDB test server. Velmo's side is
// this program started again: it starts the application offscreen with the program's font
// warm-up, icons, theme and application look, signs in on a worker while it builds and shows the
// window (as the workspace opens its connection), opens the users tab in it once the connection is
// there and runs until the tab's list has painted its rows, then exits. Its peer, a whole process
// too and alternated with it in the same run: `mariadb -e` reading what the tab reads for its list
// (the server's version and the signed-in account, then every account's name, host and
// privilege document from mysql.global_priv) to /dev/null. Each side also runs beside it with no
// list (Velmo started and connected, running a SELECT of no rows; mariadb that SELECT), so the work
// apart from start and connection is printed too, and a minimal Qt window started and shown
// offscreen in every round, whose time ÷ the client's (`floor_ratio`) is the part of the ratio
// that is the GUI process itself. Then one search keystroke over the accounts (aim:
// under 16 ms); and a tick and redraw of the Privileges page of a PostgreSQL role with 5,000 object
// grants (aim: under 16 ms). Needs the VELMO_TEST_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "db/mysql/driver.h"
#include "main/font_warm_up.h"
#include "mariadb_bench_options.h"
#include "offscreen_app.h"
#include "postgres_bench_table.h"
#include "postgres_grants_fixture.h"
#include "read_compare.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/brand/brand_assets.h"
#include "ui/content/users_tab/users_tab.h"
#include "ui/content/users_tab/users_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"

namespace {

using velmo::ui::content::users_tab::GrantState;
using velmo::ui::content::users_tab::UsersTab;

constexpr int kAccounts = 2000;

// 2,000 accounts besides the server's own, made once and kept between runs.
std::shared_ptr<velmo::db::driver::Driver> many_accounts() {
    auto connected = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!connected) return nullptr;
    std::shared_ptr<velmo::db::driver::Driver> driver = *connected;
    auto count = driver->execute(
        std::nullopt, "SELECT count(*) FROM mysql.user WHERE user LIKE 'velmo\\_bench\\_u%'", 1);
    if (count &&
        velmo::db::driver::cell_display_text(*count->first_cell()) == std::to_string(kAccounts))
        return driver;
    for (int i = 0; i < kAccounts; i += 100) {
        std::string sql = "CREATE USER IF NOT EXISTS ";
        for (int j = i; j < i + 100; ++j)
            sql += fmt::format("{}'velmo_bench_u{}'@'10.{}.%'", j == i ? "" : ", ", j, j % 250);
        if (!driver->execute(std::nullopt, sql, 0)) return nullptr;
    }
    return driver;
}

// Notes a paint of a widget made once `wanted` holds, and wakes a waiting loop at each paint.
class PaintWatch : public QObject {
  public:
    PaintWatch(QWidget* widget, std::function<bool()> wanted) : wanted_(std::move(wanted)) {
        widget->installEventFilter(this);
    }
    bool seen() const { return seen_; }
    std::function<void()> on_paint;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        seen_ = seen_ || wanted_();
        if (on_paint) on_paint();
        return false;
    }

  private:
    std::function<bool()> wanted_;
    bool seen_ = false;
};

// Runs the event loop until `done` holds, woken by the tab's answers and the watched paints
// (nothing polls).
bool wait_until(UsersTab& tab, const std::function<bool()>& done, PaintWatch* paints = nullptr,
                int timeout_ms = 60000) {
    if (done()) return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done()) loop.quit();
    };
    QObject::connect(&tab, &UsersTab::list_applied, &loop, check);
    QObject::connect(&tab, &UsersTab::details_applied, &loop, check);
    if (paints) paints->on_paint = check;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    if (paints) paints->on_paint = nullptr;
    return done();
}

// Shown, and (unless only the list is wanted) the selected account's details read as well.
std::unique_ptr<UsersTab> open_tab(std::shared_ptr<velmo::db::driver::Driver> driver,
                                   bool list_only = false) {
    auto tab = std::make_unique<UsersTab>(velmo::ui::content::users_tab::UsersTabContext{
        "bench", "", std::move(driver), [] { return std::nullopt; }});
    tab->resize(1200, 800);
    tab->show();
    if (!wait_until(*tab,
                    [&] { return !tab->list_loading() && (list_only || !tab->details_loading()); }))
        return nullptr;
    return tab;
}

// What the program installs at start before its first window: icons, theme, application look.
void program_look() {
    velmo::ui::brand::init_assets();
    velmo::ui::appearance::apply_theme(
        velmo::ui::app_state::Preferences{},
        velmo::ui::kit::Theme::global().mono_font_family().toStdString());
    velmo::ui::appearance::install_application_look();
}

// Velmo's side: the tab opened until its list has painted its rows (or, `empty`, the application
// started and connected, running a SELECT of no rows); 0 when done.
int velmo_side(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "list" && args[0] != "empty")) return 2;
    // The fonts are made ready while the start runs, as the program starts.
    velmo::main::FontWarmUp fonts;
    offscreen_application();
    const auto font_listing = fonts.list_families();
    if (args[0] == "empty") {
        auto signing_in = std::async(std::launch::async, [] {
            return velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
        });
        program_look();
        font_listing.wait_until_configured();
        auto driver = signing_in.get();
        return driver && (*driver)->execute(std::nullopt, "SELECT 1 FROM DUAL WHERE 0", 0) ? 0 : 1;
    }
    // The window is built and shown while a worker signs in; the tab is opened in it once the
    // connection is there, as the workspace opens it.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    UsersTab* tab = nullptr;
    std::unique_ptr<PaintWatch> watch;
    bool failed = false;
    velmo::ui::kit::run_in_background(
        &window, [] { return velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options()); },
        [&](velmo::db::driver::DbResult<std::shared_ptr<velmo::db::mysql::MysqlDriver>> driver) {
            if (!driver) {
                failed = true;
                return;
            }
            auto* view = new velmo::ui::content::UsersView(
                {"bench", "", *driver, [] { return std::nullopt; }}, &window);
            tab = view->users_tab();
            // Shown once the list's rows have been painted: the loop stops after that paint.
            watch = std::make_unique<PaintWatch>(tab->list()->viewport(),
                                                 [tab] { return !tab->rows().empty(); });
            column->addWidget(view);
        });
    program_look();
    // The first window waits for fontconfig's load before its first text, as the program's does.
    font_listing.wait_until_configured();
    window.resize(1200, 800);
    window.show();
    const bool shown =
        run_until([&] { return failed || (tab && !tab->list_loading() && watch->seen()); });
    return shown && !failed && tab->rows().size() > static_cast<std::size_t>(kAccounts) ? 0 : 1;
}

void BM_MariaDbAccountListShownBesideClient(benchmark::State& state) {
    offscreen_application();
    if (!many_accounts()) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    const auto client = [](const std::string& sql) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} -e {} > /dev/null",
            bench_env("VELMO_TEST_MARIADB_HOST"), bench_env("VELMO_TEST_MARIADB_PORT"),
            bench_env("VELMO_TEST_MARIADB_USER"), velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_whole(
        state, kAccounts * 2.0,
        {velmo::bench::side_command({"list"}), velmo::bench::side_command({"empty"})},
        {client("SELECT VERSION(), CURRENT_USER(); SELECT User, Host, Priv FROM mysql.global_priv"),
         client("SELECT 1 FROM DUAL WHERE 0")},
        {"MYSQL_PWD=" + bench_env("VELMO_TEST_MARIADB_PASSWORD")}, {}, velmo::bench::kRuns,
        velmo::bench::minimal_window_floor(VELMO_MINIMAL_QT_WINDOW));
}

// One keystroke of the search box over 2,000 accounts: the filter and the list's rows rebuilt.
void BM_AccountSearchKeystrokeOver2000(benchmark::State& state) {
    offscreen_application();
    auto driver = many_accounts();
    auto tab = driver ? open_tab(driver) : nullptr;
    if (!tab) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    const QString texts[] = {QStringLiteral("velmo_bench_u1"), QStringLiteral("velmo_bench_u")};
    int i = 0;
    for (auto _ : state) {
        tab->search_input()->setText(texts[i++ % 2]);
        QApplication::processEvents();
    }
    state.counters["accounts"] = static_cast<double>(tab->accounts().size());
}

// Ticking a privilege of a role with 5,000 grants: the count, the scope list and the grid redrawn.
void BM_PrivilegeTickAndRedrawWith5000Grants(benchmark::State& state) {
    offscreen_application();
    auto driver = velmo::bench::granted_role();
    auto tab = driver ? open_tab(driver) : nullptr;
    if (!tab) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    tab->switch_account(
        velmo::ui::content::users_tab::AccountKey{velmo::bench::kGrantsRole, std::nullopt});
    if (!wait_until(*tab, [&] {
            return !tab->details_loading() && tab->loaded() &&
                   tab->loaded()->name == velmo::bench::kGrantsRole;
        })) {
        state.SkipWithError("the role could not be read");
        return;
    }
    tab->set_page(velmo::ui::content::users_tab::UserPage::Privileges);
    QApplication::processEvents();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        tab->set_privilege("INSERT", on ? GrantState::Granted : GrantState::NotGranted);
        QApplication::processEvents();
    }
    const auto& loaded = tab->loaded();
    state.counters["grants"] = loaded ? static_cast<double>(loaded->privileges.size()) : 0;
    state.counters["pending"] = static_cast<double>(tab->pending_count());
}

// Three rounds of five pairs: the medians are of fifteen runs of each side, on a shared machine.
BENCHMARK(BM_MariaDbAccountListShownBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_AccountSearchKeystrokeOver2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrivilegeTickAndRedrawWith5000Grants)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side list (or empty), one list load as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_side);
}
