// The real program under signals: whatever ends it, its `gsettings monitor` child ends too, and a
// SIGTERM goes through the quit path (the session file is written).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/event_waits.h"
#include "main/program_process.h"

namespace {

using namespace velmo::tests;
using namespace std::chrono_literals;

// A stand-in `gsettings` first on the search path: "get" answers like a desktop without a
// preference, "monitor" records its pid and waits like the real one.
void write_fake_gsettings(const fs::path& bin, const fs::path& pid_file) {
    fs::create_directories(bin);
    const fs::path script = bin / "gsettings";
    std::ofstream out(script);
    // exec puts sleep in the shell's place under the same pid, so the number written by $$ names
    // the process that has to end. Without it the shell would be recorded and sleep would be a
    // child of its own.
    out << "#!/bin/sh\n"
           "if [ \"$1\" = monitor ]; then echo $$ > '"
        << pid_file.string()
        << "'; exec sleep 300; fi\n"
           "echo \"'default'\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
}

// Running, not a zombie waiting for its parent.
bool process_alive(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched. In "12 (sleep) S 1" it is at index 9 and the state letter at 11.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Termination, EveryWayOutEndsTheDesktopMonitorChild) {
    struct Case {
        int signal_number;
        bool saves_session;
    };
    // SIGKILL cannot be caught, so that run can save nothing; the monitor must end all the same.
    for (const Case& c :
         {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGHUP, true}, Case{SIGKILL, false}}) {
        SCOPED_TRACE(c.signal_number);
        TempFolder temp;
        const fs::path pid_file = temp.path() / "monitor.pid";
        write_fake_gsettings(temp.path() / "bin", pid_file);
        const std::string path = (temp.path() / "bin").string() + ":" + std::getenv("PATH");
        const pid_t pid = start({},
                                {"PATH=" + path, "QT_QPA_PLATFORM=offscreen",
                                 "XDG_DATA_HOME=" + (temp.path() / "data").string(),
                                 "XDG_STATE_HOME=" + (temp.path() / "state").string(),
                                 "XDG_CONFIG_HOME=" + (temp.path() / "config").string(),
                                 "XDG_RUNTIME_DIR=" + temp.path().string()},
                                temp.path() / "stderr");
        ASSERT_GT(pid, 0);
        // The shell's redirection creates the file before echo fills it, so the wait is for
        // content, not for existence.
        ASSERT_TRUE(wait_for_file(
            pid_file, [&] { return !read_file(pid_file).empty(); }, 10s))
            << read_file(temp.path() / "stderr");
        const pid_t monitor = std::stoi(read_file(pid_file));
        // Opened while the monitor still runs. It is the program's child, not the test's, so
        // waitpid cannot serve for it and the pidfd does.
        const ProcessHandle monitor_handle(monitor);
        ASSERT_TRUE(monitor_handle.valid());
        ASSERT_TRUE(process_alive(monitor));

        ASSERT_EQ(::kill(pid, c.signal_number), 0);
        int status = 0;
        ASSERT_TRUE(wait_child_exit(pid, status, 10s));
        EXPECT_TRUE(monitor_handle.wait_ended(5s))
            << "gsettings monitor " << monitor << " outlived the program";
        if (process_alive(monitor)) ::kill(monitor, SIGKILL);
        if (!c.saves_session) continue;
        // A signal's default action would leave WIFEXITED false; a true value shows that the
        // program left by exiting.
        EXPECT_TRUE(WIFEXITED(status)) << read_file(temp.path() / "stderr");
        EXPECT_TRUE(fs::exists(temp.path() / "data" / "Velmo" / "session.json"));
        EXPECT_NE(read_file(temp.path() / "state" / "Velmo" / "logs" / "velmo.log")
                      .find("Quitting on signal " + std::to_string(c.signal_number)),
                  std::string::npos);
    }
}

}  // namespace
