// Bringing a window forward on a real X server with a real window manager (Xvfb and openbox, run
// by the test): from another virtual desktop, where the window manager has unmapped it and Qt's
// own activation waits for a map that never comes, and from the taskbar (minimised).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/app_state/windows.h"

namespace velmo::ui::app_state::windows {
namespace {

// The child ends with the test, however the test ends (a crash, a timeout's kill): an X server
// left behind would hold its display and lock file on the machine.
pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// An X server of its own (its display number read from the pipe it writes it to), a window
// manager on it, and the application on its X11 platform.
class X11Desktop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         "1024x768x24", "-nolisten", "tcp"});
        close(fds[1]);
        ASSERT_GT(server_, 0) << "no process for Xvfb";
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display: is it installed?";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        manager_ = spawn({"openbox"});
        ASSERT_GT(manager_, 0) << "no process for openbox";
        static int argc = 1;
        static char name[] = "velmo-x11-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // Started once it owns the screen's manager selection and has set up its desktops: a
        // window shown before that may be mapped under a manager still taking over the screen.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return manager_selection_owned() && root_cardinal("_NET_NUMBER_OF_DESKTOPS") >= 2;
            },
            20000))
            << "the window manager did not start: is openbox installed?";
        // Under load the manager can still be taking over the screen then, and a map asked
        // meanwhile is lost: it is ready once it has shown a window, asked again while it has not.
        QWidget probe;
        probe.resize(50, 50);
        bool shown = false;
        for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
            probe.hide();
            probe.show();
            shown = QTest::qWaitForWindowExposed(&probe, 2000);
        }
        ASSERT_TRUE(shown) << "the window manager shows no window";
    }
    static void TearDownTestSuite() {
        app_.reset();
        stop(manager_);
        stop(server_);
    }

    static xcb_connection_t* connection() {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }
    static xcb_window_t root() {
        return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    }
    static xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection(),
            xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }
    // A number the window manager keeps on `window` (its desktop, the root's desktops), or -1.
    static long cardinal(xcb_window_t window, const char* name) {
        auto* reply = xcb_get_property_reply(
            connection(),
            xcb_get_property(connection(), 0, window, atom(name), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        long value = -1;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }
    static long root_cardinal(const char* name) { return cardinal(root(), name); }
    static bool manager_selection_owned() {
        auto* reply = xcb_get_selection_owner_reply(
            connection(), xcb_get_selection_owner(connection(), atom("WM_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }
    // A request to the window manager, as a pager sends it.
    static void request(xcb_window_t window, const char* type, std::uint32_t first,
                        std::uint32_t second) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(type);
        message.data.data32[0] = first;
        message.data.data32[1] = second;
        xcb_send_event(connection(), 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection());
    }

    static inline pid_t server_ = -1;
    static inline pid_t manager_ = -1;
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(X11Desktop, AWindowOutOfSightComesForwardActive) {
    const struct {
        const char* what;
        bool minimised;
        bool user_asked;
    } cases[] = {{"on another desktop", false, true},
                 {"minimised", true, true},
                 {"on another desktop, for the program's own doing", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget asking;
        QWidget current;
        asking.setWindowTitle("asking");
        current.setWindowTitle("current");
        asking.resize(300, 200);
        current.resize(300, 200);
        asking.show();
        current.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&asking, 20000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&current, 20000));
        current.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&current, 20000));
        if (c.minimised)
            asking.showMinimized();
        else
            request(static_cast<xcb_window_t>(asking.winId()), "_NET_WM_DESKTOP", 1, 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asking.windowHandle()->isExposed(); }, 20000));
        ASSERT_EQ(root_cardinal("_NET_CURRENT_DESKTOP"), 0);

        if (!c.user_asked) {
            bring_forward(&asking);
            // The window manager handles requests in order: once a later one is done, any
            // desktop switch sent before it would have been too.
            const auto other = static_cast<xcb_window_t>(current.winId());
            request(other, "_NET_WM_DESKTOP", 1, 2);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return cardinal(other, "_NET_WM_DESKTOP") == 1; }, 20000));
            EXPECT_EQ(root_cardinal("_NET_CURRENT_DESKTOP"), 0);
            continue;
        }
        bring_forward_across_desktops(&asking);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return asking.windowHandle()->isExposed() && asking.isActiveWindow(); }, 20000));
        EXPECT_FALSE(asking.isMinimized());
        EXPECT_EQ(root_cardinal("_NET_CURRENT_DESKTOP"), c.minimised ? 0 : 1);
        // Back to the first desktop for the next case.
        request(root(), "_NET_CURRENT_DESKTOP", 0, XCB_CURRENT_TIME);
        ASSERT_TRUE(
            QTest::qWaitFor([] { return root_cardinal("_NET_CURRENT_DESKTOP") == 0; }, 20000));
    }
}

}  // namespace
}  // namespace velmo::ui::app_state::windows
