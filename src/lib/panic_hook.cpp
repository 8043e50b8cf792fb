#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "lib/log.h"
#include "lib/log_state.h"

namespace velmo::lib::log {

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;

std::terminate_handler previous_terminate = nullptr;
std::array<struct sigaction, kFatalSignals.size()> previous_actions{};
// One record per process: std::terminate ends in abort(), whose SIGABRT must not add a second.
std::atomic<bool> record_written{false};

// Written without allocation: the signal handler uses it too. A thread that was never named
// carries the program's name on Linux, which says nothing, so it counts as unnamed.
void current_thread_name(char (&out)[32]) {
    if (::gettid() == ::getpid()) {
        std::strcpy(out, "main");
        return;
    }
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) != 0 || name[0] == '\0' ||
        std::strncmp(name, program_invocation_short_name, 15) == 0) {
        std::strcpy(out, "unnamed");
        return;
    }
    std::strncpy(out, name, sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

std::string exception_text() {
    auto current = std::current_exception();
    if (!current) return "std::terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? text : "(non-string panic payload)";
    } catch (...) {
        // Any other payload has no text of its own.
        return "(non-string panic payload)";
    }
}

std::string backtrace_text() {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    std::string text;
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '\n';
        text += symbols[i];
    }
    std::free(static_cast<void*>(symbols));
    return text;
}

// Takes the log lock unless this thread is inside `write`, where it may hold it already.
bool take_log_lock(detail::LogState& state) {
    if (detail::in_log_write()) return state.mutex.try_lock();
    state.mutex.lock();
    return true;
}

[[noreturn]] void on_terminate() {
    if (!record_written.exchange(true)) {
        char name[32];
        current_thread_name(name);
        const std::string record = format_panic_record(
            std::chrono::system_clock::now(), name, "unknown", exception_text(), backtrace_text());
        auto& state = detail::log_state();
        if (take_log_lock(state)) {
            if (state.file) (void)state.file->append_line(record);
            // Held on purpose while the previous handling runs: it ends the process, and no other
            // thread's line should come between the record and the runtime's own message.
        }
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

void append_text(char* buffer, std::size_t& used, std::size_t capacity, const char* text) {
    while (*text && used < capacity) buffer[used++] = *text++;
}

void write_fully(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Only async-signal-safe calls from here on, apart from the lock, which is taken only when this
// thread cannot be holding it.
void write_signal_record(int signal) {
    auto& state = detail::log_state();
    if (detail::in_log_write()) {
        if (!state.mutex.try_lock()) return;
    } else {
        state.mutex.lock();
    }
    if (state.file) {
        const int fd = state.file->descriptor();
        char line[256];
        std::size_t used = 0;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        detail::format_timestamp(line, now.tv_sec, now.tv_nsec);
        used = detail::kTimestampSize;
        char name[32];
        current_thread_name(name);
        append_text(line, used, sizeof(line), " ERROR panic in thread ");
        append_text(line, used, sizeof(line), name);
        append_text(line, used, sizeof(line), " (unknown): fatal signal ");
        append_text(line, used, sizeof(line), signal_name(signal));
        append_text(line, used, sizeof(line), "\n");
        write_fully(fd, line, used);
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        for (int i = 0; i < count; ++i) {
            write_fully(fd, "    ", 4);
            ::backtrace_symbols_fd(&frames[i], 1, fd);
        }
    }
    state.mutex.unlock();
}

void on_fatal_signal(int signal, siginfo_t*, void*) {
    const int saved_errno = errno;
    if (!record_written.exchange(true)) write_signal_record(signal);
    // Hand the signal to what was installed before (by default: end the process with a core).
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) ::sigaction(signal, &previous_actions[i], nullptr);
    }
    errno = saved_errno;
    ::raise(signal);
}

}  // namespace

std::string panic_headline(std::string_view thread_name, std::string_view location,
                           std::string_view message) {
    std::string text = "panic in thread ";
    text += thread_name.empty() ? std::string_view("unnamed") : thread_name;
    text += " (";
    text += location;
    text += "): ";
    text += replace_line_breaks(message);
    return text;
}

std::string format_panic_record(std::chrono::system_clock::time_point time,
                                std::string_view thread_name, std::string_view location,
                                std::string_view message, std::string_view backtrace) {
    std::string text = panic_headline(thread_name, location, message);
    while (!backtrace.empty()) {
        auto end = backtrace.find('\n');
        std::string_view line = backtrace.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        text += "\n    ";
        text += line;
        if (end == std::string_view::npos) break;
        backtrace.remove_prefix(end + 1);
    }
    return format_line(time, LogLevel::Error, text);
}

void install_panic_hook() {
    // The first backtrace() loads the unwinder, which allocates; do that now, not in a crash.
    // Asking for no frame loads it without searching the executable's unwind tables, whose pages
    // would stay mapped for nothing.
    void* warm_up[1];
    (void)::backtrace(warm_up, 0);
    (void)detail::log_state();

    previous_terminate = std::set_terminate(on_terminate);

    // A stack overflow can only be reported from a stack of its own.
    static std::array<char, std::size_t{64} * 1024> alternate_stack;
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &previous_actions[i]);
}

}  // namespace velmo::lib::log
