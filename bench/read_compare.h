#pragma once

// What the engine read benchmarks share: each run of Velmo and of the engine's own client is timed
// whole (connect, read every row, let go of them), the two alternate so a busy moment hurts both,
// and each side's peak memory is taken over its own baseline. The counters are medians.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace velmo::bench {

inline constexpr int kRuns = 5;

struct Run {
    double seconds = 0;
    double peak_bytes = 0;     // above the baseline
    double empty_seconds = 0;  // the baseline's own run, for a client
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs shell commands for the benchmark from a small process forked before anything big is
// loaded. A child's peak from wait4 includes the peak of the process it was started from (the
// kernel keeps it across exec), so the clients must not be started from a process that holds
// a million-row result.
class ClientSpawner {
  public:
    static ClientSpawner& get() {
        static ClientSpawner spawner;
        return spawner;
    }

    // Runs `command` (the shell replaced by it through `exec`) with the variables of `env` set
    // ("NAME=value" each, so secrets stay off the command line): wall seconds and peak bytes.
    bool run(const std::string& command, const std::vector<std::string>& env, double* seconds,
             double* peak_bytes) {
        if (!send(command)) return false;
        const std::size_t count = env.size();
        if (!write_all(to_child_, &count, sizeof count)) return false;
        for (const std::string& variable : env)
            if (!send(variable)) return false;
        Reply reply{};
        if (!read_all(from_child_, &reply, sizeof reply)) return false;
        *seconds = reply.seconds;
        *peak_bytes = reply.peak_bytes;
        return reply.ok != 0;
    }

  private:
    bool send(const std::string& text) {
        const std::size_t size = text.size();
        return write_all(to_child_, &size, sizeof size) && write_all(to_child_, text.data(), size);
    }
    static bool receive(int in, std::string* text) {
        std::size_t size = 0;
        if (!read_all(in, &size, sizeof size)) return false;
        text->assign(size, '\0');
        return read_all(in, text->data(), size);
    }

    struct Reply {
        double seconds;
        double peak_bytes;
        int ok;
    };

    ClientSpawner() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        if (fork() == 0) {
            close(down[1]);
            close(up[0]);
            serve(down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }

    static void serve(int in, int out) {
        std::string command;
        while (receive(in, &command)) {
            std::size_t count = 0;
            if (!read_all(in, &count, sizeof count)) return;
            for (std::size_t i = 0; i < count; ++i) {
                std::string variable;
                if (!receive(in, &variable)) return;
                const std::size_t equals = variable.find('=');
                if (equals != std::string::npos)
                    setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
            }
            command = "exec " + command;
            const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
            Reply reply{0, 0, 0};
            const auto start = std::chrono::steady_clock::now();
            pid_t pid = 0;
            int status = 0;
            rusage usage{};
            if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) ==
                    0 &&
                wait4(pid, &status, 0, &usage) == pid) {
                reply.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                reply.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
                reply.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (!write_all(out, &reply, sizeof reply)) return;
        }
    }
    static bool write_all(int fd, const void* data, std::size_t size) {
        const auto* at = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(fd, at, size);
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool read_all(int fd, void* data, std::size_t size) {
        auto* at = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(fd, at, size);
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int to_child_ = -1;
    int from_child_ = -1;
};

// True in this program started again as a benchmark's Velmo side (`--side ...`): that process
// starts no clients of its own.
inline bool started_as_side() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string program, first;
    return std::getline(cmdline, program, '\0') && std::getline(cmdline, first, '\0') &&
           first == "--side";
}

// Started while the process is still small, before main.
inline const bool kSpawnerStarted = started_as_side() || (ClientSpawner::get(), true);

inline bool run_child(const std::string& command, const std::vector<std::string>& env,
                      double* seconds, double* peak_bytes) {
    return ClientSpawner::get().run(command, env, seconds, peak_bytes);
}

// The client reading everything, over the client's own peak on an empty result.
inline bool client_run(const std::string& read_command, const std::string& empty_command,
                       const std::vector<std::string>& env, Run* run) {
    double seconds = 0, peak = 0, empty_seconds = 0, empty_peak = 0;
    if (!run_child(empty_command, env, &empty_seconds, &empty_peak)) return false;
    if (!run_child(read_command, env, &seconds, &peak)) return false;
    run->seconds = seconds;
    run->peak_bytes = std::max(0.0, peak - empty_peak);
    run->empty_seconds = empty_seconds;
    return true;
}

// The first figure of /proc/loadavg: the machine's load beside a result.
inline std::string load_average() {
    std::ifstream loadavg("/proc/loadavg");
    std::string first;
    loadavg >> first;
    return first;
}

// Both sides' medians and their ratio, each side's peak (over its baseline, or whole without
// one) and its bytes per cell; the medians and Velmo ÷ peer are printed too, with the load they
// were measured at.
inline void report_sides(benchmark::State& state, double cells, const std::vector<double>& velmo_s,
                         const std::vector<double>& client_s, const std::vector<double>& velmo_peak,
                         const std::vector<double>& client_peak, bool over_baseline = true) {
    const double v = median(velmo_s), c = median(client_s);
    state.counters["velmo_s"] = v;
    state.counters["client_s"] = c;
    state.counters["ratio"] = c > 0 ? v / c : 0;
    state.counters["velmo_peak_MiB"] = median(velmo_peak) / 1048576.0;
    state.counters["client_peak_MiB"] = median(client_peak) / 1048576.0;
    state.counters["velmo_B_per_cell"] = median(velmo_peak) / cells;
    state.counters["client_B_per_cell"] = median(client_peak) / cells;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu pairs: velmo %.3f s, peer %.3f s, Velmo ÷ peer %.2f; peak%s velmo %.1f "
                  "MiB, peer %.1f MiB; load %s",
                  velmo_s.size(), v, c, c > 0 ? v / c : 0, over_baseline ? " over baseline" : "",
                  median(velmo_peak) / 1048576.0, median(client_peak) / 1048576.0,
                  load_average().c_str());
    state.SetLabel(line);
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Runs the two sides of pair `round` in turn, the peer first in even rounds and Velmo first in odd
// ones, so neither always meets a warm or a cold server; `before_each` (when set) runs before each
// side, untimed, to lay the ground both start from. False when anything failed, `failed` naming it.
inline bool run_pair(std::size_t round, const std::function<bool()>& before_each,
                     const std::function<bool()>& peer, const std::function<bool()>& velmo,
                     const char** failed) {
    const auto side = [&](const std::function<bool()>& run, const char* what) {
        if (before_each && !before_each()) {
            *failed = "the setup before a run failed";
            return false;
        }
        if (run()) return true;
        *failed = what;
        return false;
    };
    const char* peer_failed = "the engine's client failed";
    const char* velmo_failed = "the Velmo side failed";
    if (round % 2 == 0) return side(peer, peer_failed) && side(velmo, velmo_failed);
    return side(velmo, velmo_failed) && side(peer, peer_failed);
}

// The two sides of round `round` in turn, the peer first in even rounds and Velmo first in odd
// ones; false when either failed (the side or its caller says what failed).
inline bool alternated(std::size_t round, const std::function<bool()>& velmo,
                       const std::function<bool()>& peer) {
    const char* failed = nullptr;
    return run_pair(round, {}, peer, velmo, &failed);
}

// What alternated runs of two whole processes gave: each side's wall seconds and peak bytes.
struct PairRuns {
    std::vector<double> velmo_s, peer_s, velmo_peak, peer_peak;
};

// Both commands as whole processes, `runs` times, who goes first alternating (`run_pair`), each
// run's seconds and peak added to `out`; `before_each`, when set, runs untimed before each side.
// False when anything failed, `failed` naming it.
inline bool alternate_processes(int runs, const std::string& velmo_command,
                                const std::string& peer_command,
                                const std::vector<std::string>& env,
                                const std::function<bool()>& before_each, PairRuns* out,
                                const char** failed) {
    const auto timed = [&](const std::string& command, std::vector<double>* seconds,
                           std::vector<double>* peaks) {
        double wall = 0, peak = 0;
        if (!run_child(command, env, &wall, &peak)) return false;
        seconds->push_back(wall);
        peaks->push_back(peak);
        return true;
    };
    for (int i = 0; i < runs; ++i) {
        if (!run_pair(
                static_cast<std::size_t>(i), before_each,
                [&] { return timed(peer_command, &out->peer_s, &out->peer_peak); },
                [&] { return timed(velmo_command, &out->velmo_s, &out->velmo_peak); }, failed))
            return false;
    }
    return true;
}

// Both sides as whole processes, each paying its own start and connection, alternated `kRuns`
// times; reports both medians, their ratio and each side's peak memory. `env` holds "NAME=value"
// variables for both (a client's password).
inline void compare_processes(benchmark::State& state, double cells,
                              const std::string& velmo_command, const std::string& client_command,
                              const std::vector<std::string>& env = {},
                              const std::function<bool()>& before_each = {}) {
    PairRuns runs;
    for (auto _ : state) {
        const char* failed = nullptr;
        if (!alternate_processes(kRuns, velmo_command, client_command, env, before_each, &runs,
                                 &failed)) {
            state.SkipWithError(failed);
            return;
        }
    }
    report_sides(state, cells, runs.velmo_s, runs.peer_s, runs.velmo_peak, runs.peer_peak, false);
}

// A side of a whole-process comparison: the command doing the work, and the same program making
// the same start and connection with no work (an empty result), run beside it as its baseline.
struct Side {
    std::string work;
    std::string empty;
};

// Both sides as whole processes (start, connect, the work, exit), alternated `runs` times (who
// goes first alternating too), each beside its own empty run. Reports the medians of the whole runs
// and their ratio, of the work alone (a run less the empty run beside it) and their ratio, and
// each side's peak over its empty run's. `env` holds "NAME=value" variables for both (a client's
// password); `before_each`, when set, runs untimed before each side's pair of runs. Runs of a
// tenth of a second on a shared machine want more pairs than `kRuns` for a steady median.
// `floor`, when set, is a program that only starts and shows a window: run in every round too
// (first in even rounds, last in odd ones), it is the least any GUI side of the pair could take,
// and its median ÷ the peer's is printed beside the ratio.
inline void compare_whole(benchmark::State& state, double cells, const Side& velmo,
                          const Side& client, const std::vector<std::string>& env = {},
                          const std::function<bool()>& before_each = {}, int runs = kRuns,
                          const std::string& floor = {}) {
    std::vector<double> velmo_s, client_s, velmo_work, client_work, velmo_peak, client_peak;
    std::vector<double> velmo_empty, client_empty, floor_s;
    const auto run_floor = [&] {
        double seconds = 0, peak = 0;
        if (!run_child(floor, {}, &seconds, &peak)) return false;
        floor_s.push_back(seconds);
        return true;
    };
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            Run ours, theirs;
            const char* failed = nullptr;
            const bool floor_first = i % 2 == 0;
            if (!floor.empty() && floor_first && !run_floor()) {
                state.SkipWithError("the minimal window failed");
                return;
            }
            if (!run_pair(
                    static_cast<std::size_t>(i), before_each,
                    [&] { return client_run(client.work, client.empty, env, &theirs); },
                    [&] { return client_run(velmo.work, velmo.empty, env, &ours); }, &failed)) {
                state.SkipWithError(failed);
                return;
            }
            if (!floor.empty() && !floor_first && !run_floor()) {
                state.SkipWithError("the minimal window failed");
                return;
            }
            client_s.push_back(theirs.seconds);
            client_work.push_back(theirs.seconds - theirs.empty_seconds);
            client_peak.push_back(theirs.peak_bytes);
            velmo_s.push_back(ours.seconds);
            velmo_work.push_back(ours.seconds - ours.empty_seconds);
            velmo_peak.push_back(ours.peak_bytes);
            velmo_empty.push_back(ours.empty_seconds);
            client_empty.push_back(theirs.empty_seconds);
        }
    }
    report_sides(state, cells, velmo_s, client_s, velmo_peak, client_peak);
    // The small run on its own: what both sides spend apart from the work.
    const double ve = median(velmo_empty), ce = median(client_empty);
    state.counters["empty_ratio"] = ce > 0 ? ve / ce : 0;
    const double vw = median(velmo_work), cw = median(client_work);
    state.counters["velmo_work_s"] = vw;
    state.counters["client_work_s"] = cw;
    state.counters["work_ratio"] = cw > 0 ? vw / cw : 0;
    // Under load an empty run can take longer than the full one; then the work is too small to
    // tell.
    if (cw > 0 && vw > 0)
        std::printf("empty runs: velmo %.3f s, peer %.3f s; the work alone: Velmo ÷ peer %.2f\n",
                    ve, ce, vw / cw);
    else
        std::printf("empty runs: velmo %.3f s, peer %.3f s; the work alone: too small to tell\n",
                    ve, ce);
    if (!floor_s.empty()) {
        // What part of the ratio is the GUI process itself: no window can start faster.
        const double f = median(floor_s), c = median(client_s);
        state.counters["floor_s"] = f;
        state.counters["floor_ratio"] = c > 0 ? f / c : 0;
        state.counters["floor_empty_ratio"] = ce > 0 ? f / ce : 0;
        std::printf(
            "floor: a minimal Qt window shown %.3f s; ÷ peer %.2f, ÷ peer's empty run "
            "%.2f\n",
            f, c > 0 ? f / c : 0, ce > 0 ? f / ce : 0);
    }
    std::fflush(stdout);
}

// A folder of this run's own under the system's temporary folder, removed at exit.
class RunFolder {
  public:
    RunFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The text as one single-quoted shell word.
inline std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The floor of a view benchmark whose Velmo side runs offscreen: the minimal Qt window with a
// line of text, on the offscreen platform, exiting once painted.
inline std::string minimal_window_floor(const std::string& program) {
    return shell_word(program) + " --text --offscreen-until-painted > /dev/null 2>&1";
}

// A PostgreSQL client program itself (psql, pg_dump), as a shell word: the one in the bin folder
// pg_config names, else the name as found on the PATH. Where the PATH's program is a packaging
// script that picks a version and then starts the program (as on Debian), that script's start
// would be counted as the peer's.
inline std::string postgres_program(const std::string& name) {
    static const std::string folder = [] {
        std::string text;
        if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
            ::pclose(pipe);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }();
    const std::filesystem::path binary = std::filesystem::path(folder) / name;
    const bool found = !folder.empty() && ::access(binary.c_str(), X_OK) == 0;
    const std::string program = found ? binary.string() : name;
    // Said once per program, so a figure against a packaging script is never taken for another.
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), name) == said.end()) {
        said.push_back(name);
        std::fprintf(stderr, "peer %s: %s\n", name.c_str(), program.c_str());
    }
    return program;
}

inline std::string postgres_command(const std::string& name) {
    return shell_word(postgres_program(name));
}

// This program started again as a benchmark's Velmo side, `--side` and `args` as its
// arguments, its output thrown away.
inline std::string side_command(const std::vector<std::string>& args) {
    std::string command = shell_word(std::filesystem::read_symlink("/proc/self/exe").string());
    command += " --side";
    for (const std::string& arg : args) command += " " + shell_word(arg);
    return command + " > /dev/null";
}

// The main of a benchmark with a Velmo side: with `--side ARGS...` it runs `side` on ARGS and
// exits with its status (0 when the work was done), else it runs the benchmarks.
inline int bench_main(int argc, char** argv,
                      const std::function<int(const std::vector<std::string>&)>& side) {
    if (argc >= 2 && std::string(argv[1]) == "--side")
        return side(std::vector<std::string>(argv + 2, argv + argc));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmo::bench
