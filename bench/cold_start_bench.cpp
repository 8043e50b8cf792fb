// The program as a user starts it. Cold start: the time from starting the process to its first
// window exposed and painted, and its resident memory then, beside a minimal Qt Widgets window
// (bench/minimal_qt_window.cpp), bare and with a line of text, timed the same way by the same
// preloaded probe (bench/first_window_probe.cpp); fresh data folders, runs in turn with each
// round begun by the next program, medians of fifteen rounds. Beside it, the part of that time
// spent loading: from starting the process until its libraries are mapped and bound and their
// constructors have run, before any code of the program's own.
// Offscreen, and again on the X display when DISPLAY names one: there both programs also pay for
// the display connection, which makes the quotient smaller. On the display once more for a user
// with saved connections, whose list is shown at the first paint.
// Idle: the whole program with its MCP service on and `velmo --mcp` attached as an AI client,
// after one call, left idle: processor time of both processes beside the idle minimal window's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "read_compare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Temporary data, state, config and runtime folders, as a fresh user has them.
struct Home {
    fs::path root = fs::temp_directory_path() / ("velmo-start-bench-" + std::to_string(::getpid()));
    Home() {
        for (const char* name : {"data/Velmo", "state", "config", "run"})
            fs::create_directories(root / name);
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // A user's list of connections (bench/saved_connections.json): one of each common engine, a
    // long name and a Chinese one. scripts/startup-order.sh starts the program with it too.
    void save_connections() const {
        fs::copy_file(VELMO_SAVED_CONNECTIONS, root / "data/Velmo/connections.json",
                      fs::copy_options::overwrite_existing);
    }
    std::map<std::string, std::string> variables() const {
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_STATE_HOME", (root / "state").string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_RUNTIME_DIR", (root / "run").string()}};
    }
};

struct Child {
    pid_t pid = -1;
    int out = -1;  // what the child writes on descriptor 3 (the probe) or 1 (the bridge)
    int in = -1;   // the child's standard input, when asked for
};

Child spawn(const std::vector<std::string>& argv, std::map<std::string, std::string> variables,
            bool with_input, int out_fd) {
    int out[2];
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    if (with_input && ::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], out_fd);
    if (with_input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out_fd != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos && !variables.contains(entry.substr(0, eq)))
            variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
    std::vector<char*> env_ptrs, arg_ptrs;
    for (auto& e : env_text) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(),
                      env_ptrs.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    child.out = out[0];
    if (with_input) {
        ::close(in[0]);
        child.in = in[1];
    }
    return child;
}

// Reads one line from `fd`, waiting at most `limit`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

void end_child(Child& child) {
    if (child.in >= 0) ::close(child.in);
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
    }
    if (child.out >= 0) ::close(child.out);
    child = {};
}

struct Start {
    double ms = 0;
    double resident_mb = 0;
    double loaded_ms = 0;
};

std::optional<Start> first_window(const std::vector<std::string>& argv, const Home& home,
                                  const char* platform) {
    auto variables = home.variables();
    variables["QT_QPA_PLATFORM"] = platform;
    variables["LD_PRELOAD"] = VELMO_FIRST_WINDOW_PROBE;
    variables["VELMO_PROBE_FD"] = "3";
    const auto started = Clock::now();
    Child child = spawn(argv, variables, false, 3);
    if (child.pid < 0) return std::nullopt;
    auto line = read_line(child.out, std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    long kb = 0;
    long long loaded_ns = 0;
    if (!line || std::sscanf(line->c_str(), "first-window %ld %lld", &kb, &loaded_ns) != 2)
        return std::nullopt;
    // The probe reads the same monotonic clock as steady_clock.
    const double loaded_ms =
        static_cast<double>(loaded_ns) / 1e6 -
        std::chrono::duration<double, std::milli>(started.time_since_epoch()).count();
    return Start{ms, static_cast<double>(kb) / 1024.0, loaded_ms};
}

void cold_start_beside_minimal_window(benchmark::State& state, const char* platform,
                                      bool saved_connections = false) {
    std::vector<double> ours_ms, theirs_ms, ours_mb, theirs_mb, text_ms, text_mb;
    std::vector<double> ours_loaded, theirs_loaded, text_loaded;
    for (auto _ : state) {
        // One start of each first, so both read their libraries from the page cache. Each round
        // begins with the next of the three programs, so none is always first or last.
        for (int run = -1; run < 15; ++run) {
            Home home;
            if (saved_connections) home.save_connections();
            const std::vector<std::vector<std::string>> programs = {
                {VELMO_EXECUTABLE}, {VELMO_MINIMAL_QT_WINDOW}, {VELMO_MINIMAL_QT_WINDOW, "--text"}};
            std::optional<Start> starts[3];
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const std::size_t which = (i + static_cast<std::size_t>(run + 1)) % programs.size();
                starts[which] = first_window(programs[which], home, platform);
            }
            if (!starts[0] || !starts[1] || !starts[2]) {
                state.SkipWithError("a program did not show its window");
                return;
            }
            if (run < 0) continue;
            const Start ours = *starts[0];
            const Start theirs = *starts[1];
            const Start text = *starts[2];
            ours_ms.push_back(ours.ms);
            theirs_ms.push_back(theirs.ms);
            ours_mb.push_back(ours.resident_mb);
            theirs_mb.push_back(theirs.resident_mb);
            text_ms.push_back(text.ms);
            text_mb.push_back(text.resident_mb);
            ours_loaded.push_back(ours.loaded_ms);
            theirs_loaded.push_back(theirs.loaded_ms);
            text_loaded.push_back(text.loaded_ms);
        }
    }
    using velmo::bench::median;
    double load = 0;
    ::getloadavg(&load, 1);
    const double velmo_ms = median(ours_ms);
    const double velmo_mb = median(ours_mb);
    state.counters["velmo_ms"] = velmo_ms;
    state.counters["velmo_mb"] = velmo_mb;
    // A peer's time and resident memory at the first paint, and velmo's quotients over them.
    const auto peer = [&](const std::string& name, const std::string& time_quotient,
                          const std::string& memory_quotient, const std::vector<double>& ms,
                          const std::vector<double>& mb) {
        state.counters[name + "_ms"] = median(ms);
        state.counters[name + "_mb"] = median(mb);
        state.counters[time_quotient] = velmo_ms / median(ms);
        state.counters[memory_quotient] = velmo_mb / median(mb);
    };
    peer("minimal_qt", "ratio", "memory_ratio", theirs_ms, theirs_mb);
    std::printf(
        "cold start to the first painted window (%s%s), load %.1f: velmo %.1f ms, %.1f MB; "
        "minimal Qt window %.1f ms, %.1f MB; velmo / minimal %.2f (memory %.2f)\n",
        platform, saved_connections ? ", eight saved connections" : "", load, velmo_ms, velmo_mb,
        median(theirs_ms), median(theirs_mb), velmo_ms / median(theirs_ms),
        velmo_mb / median(theirs_mb));
    // The same window with a line of text: what the fonts alone cost any program.
    peer("minimal_qt_text", "text_ratio", "text_memory_ratio", text_ms, text_mb);
    std::printf(
        "  minimal Qt window with a line of text %.1f ms, %.1f MB; velmo / that %.2f (memory "
        "%.2f)\n",
        median(text_ms), median(text_mb), velmo_ms / median(text_ms), velmo_mb / median(text_mb));
    // Loading: the dynamic linker's work and the libraries' constructors, the same for both
    // minimal windows until the text's fonts are asked for.
    const double velmo_loaded = median(ours_loaded);
    state.counters["velmo_loaded_ms"] = velmo_loaded;
    state.counters["minimal_qt_loaded_ms"] = median(theirs_loaded);
    state.counters["minimal_qt_text_loaded_ms"] = median(text_loaded);
    state.counters["loaded_ratio"] = velmo_loaded / median(theirs_loaded);
    std::printf(
        "  of which loading (libraries mapped and bound, their constructors run): velmo %.1f ms; "
        "minimal Qt window %.1f ms, with a line of text %.1f ms; velmo / minimal %.2f\n",
        velmo_loaded, median(theirs_loaded), median(text_loaded),
        velmo_loaded / median(theirs_loaded));
}

void BM_ColdStartBesideMinimalQtWindow(benchmark::State& state) {
    cold_start_beside_minimal_window(state, "offscreen");
}

void cold_start_on_the_display(benchmark::State& state, bool saved_connections) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no X display: set DISPLAY to time the start on one");
        return;
    }
    cold_start_beside_minimal_window(state, "xcb", saved_connections);
}

void BM_ColdStartOnTheDisplay(benchmark::State& state) {
    cold_start_on_the_display(state, false);
}

void BM_ColdStartWithSavedConnectionsOnTheDisplay(benchmark::State& state) {
    cold_start_on_the_display(state, true);
}

// Processor seconds of a process so far, from /proc.
double process_cpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stod(field);
        if (i == 15) system = std::stod(field);
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_IdleWithMcpClientAttached(benchmark::State& state) {
    constexpr auto kIdle = std::chrono::seconds(10);
    double program_ms = 0, bridge_ms = 0, minimal_ms = 0;
    for (auto _ : state) {
        Home home;
        std::ofstream(home.root / "data/Velmo/preferences.json")
            << R"({"mcp":{"enabled":true,"max_rows":200,"timeout_secs":30}})";
        Child program = spawn({VELMO_EXECUTABLE}, home.variables(), false, 1);
        const auto socket =
            home.root / "run" / "velmo" / ("mcp-" + std::to_string(::getuid()) + ".sock");
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!fs::exists(socket) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Child bridge = spawn({VELMO_EXECUTABLE, "--mcp"}, home.variables(), true, 1);
        const auto call = [&](const std::string& request) {
            const std::string line = request + "\n";
            return ::write(bridge.in, line.data(), line.size()) ==
                       static_cast<ssize_t>(line.size()) &&
                   read_line(bridge.out, std::chrono::seconds(30)).has_value();
        };
        const bool answered =
            fs::exists(socket) && bridge.pid > 0 &&
            call(
                R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
                R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})") &&
            call(
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connections","arguments":{}}})");
        Child minimal = spawn({VELMO_MINIMAL_QT_WINDOW}, home.variables(), false, 1);
        if (!answered || minimal.pid < 0) {
            end_child(bridge);
            end_child(program);
            end_child(minimal);
            state.SkipWithError("the program did not answer its MCP client");
            return;
        }
        // Whatever the start left to do settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double program_before = process_cpu(program.pid);
        const double bridge_before = process_cpu(bridge.pid);
        const double minimal_before = process_cpu(minimal.pid);
        std::this_thread::sleep_for(kIdle);
        program_ms = (process_cpu(program.pid) - program_before) * 1000;
        bridge_ms = (process_cpu(bridge.pid) - bridge_before) * 1000;
        minimal_ms = (process_cpu(minimal.pid) - minimal_before) * 1000;
        end_child(bridge);
        end_child(program);
        end_child(minimal);
    }
    const double seconds = std::chrono::duration<double>(kIdle).count();
    state.counters["velmo_cpu_percent"] = program_ms / seconds / 10;
    state.counters["bridge_cpu_percent"] = bridge_ms / seconds / 10;
    state.counters["minimal_qt_cpu_percent"] = minimal_ms / seconds / 10;
    std::printf(
        "idle %.0f s with an MCP client attached (clock ticks of 10 ms): velmo %.0f ms "
        "(%.2f%%), velmo --mcp %.0f ms (%.2f%%); an idle minimal Qt window %.0f ms "
        "(%.2f%%)\n",
        seconds, program_ms, program_ms / seconds / 10, bridge_ms, bridge_ms / seconds / 10,
        minimal_ms, minimal_ms / seconds / 10);
}

BENCHMARK(BM_ColdStartBesideMinimalQtWindow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColdStartOnTheDisplay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdStartWithSavedConnectionsOnTheDisplay)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IdleWithMcpClientAttached)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
