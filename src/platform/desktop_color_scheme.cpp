#include "platform/desktop_color_scheme.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lazy_library/lazy_library.h"
#include "platform/gsettings_files.h"

namespace velmo::platform {
namespace {

std::string unquoted(std::string_view output) {
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())) != 0)
        output.remove_suffix(1);
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.front())) != 0)
        output.remove_prefix(1);
    if (output.size() >= 2 && output.front() == '\'' && output.back() == '\'')
        output = output.substr(1, output.size() - 2);
    return std::string(output);
}

}  // namespace

ColorScheme parse_gnome_color_scheme(std::string_view output) {
    const std::string value = unquoted(output);
    if (value == "prefer-dark") return ColorScheme::Dark;
    if (value == "prefer-light") return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorScheme parse_gtk_theme_name(std::string_view output) {
    std::string value = unquoted(output);
    if (value.empty()) return ColorScheme::Unknown;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value.find("dark") != std::string::npos ? ColorScheme::Dark : ColorScheme::Light;
}

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";

// A string setting of the desktop's interface, read in this process through GSettings (the
// desktop's own settings store, as `gsettings get` reads it, without starting a program).
// Nothing when the schema or the key is not installed.
std::optional<std::string> interface_setting(const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
    if (!schema) return std::nullopt;
    std::optional<std::string> value;
    // A schema without a path (relocatable) makes no settings without one: GLib would abort.
    if (g_settings_schema_get_path(schema) && g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        GVariant* read = g_settings_get_value(settings, key);
        if (g_variant_is_of_type(read, G_VARIANT_TYPE_STRING))
            value = g_variant_get_string(read, nullptr);
        g_variant_unref(read);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return value;
}

}  // namespace

ColorScheme desktop_color_scheme_through_gio() {
    // GIO loads at its first call; a system without it has no desktop settings to read.
    if (lazy_library::load_problem("gio")) return ColorScheme::Unknown;
    if (const auto scheme = interface_setting("color-scheme")) {
        if (auto parsed = parse_gnome_color_scheme(*scheme); parsed != ColorScheme::Unknown)
            return parsed;
    }
    if (const auto gtk_theme = interface_setting("gtk-theme"))
        return parse_gtk_theme_name(*gtk_theme);
    return ColorScheme::Unknown;
}

std::optional<ColorScheme> desktop_color_scheme_from_files(
    std::string_view dconf_runtime_profiles) {
    const auto read_scheme =
        read_gsettings_string(kInterfaceSchema, "color-scheme", dconf_runtime_profiles);
    if (!read_scheme) return std::nullopt;
    if (const auto& scheme = *read_scheme) {
        if (auto parsed = parse_gnome_color_scheme(*scheme); parsed != ColorScheme::Unknown)
            return parsed;
    }
    const auto read_gtk_theme =
        read_gsettings_string(kInterfaceSchema, "gtk-theme", dconf_runtime_profiles);
    if (!read_gtk_theme) return std::nullopt;
    const auto& gtk_theme = *read_gtk_theme;
    return gtk_theme ? parse_gtk_theme_name(*gtk_theme) : ColorScheme::Unknown;
}

namespace {

// Where the files cannot tell, GSettings is asked in this process.
ColorScheme read_desktop_color_scheme() {
    if (const auto scheme = desktop_color_scheme_from_files()) return *scheme;
    return desktop_color_scheme_through_gio();
}

// The answer of a read started early, taken by the first caller; later callers (after a change
// of the setting) read again.
struct EarlyRead {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    std::optional<ColorScheme> answer;
};

EarlyRead& early_read() {
    static auto* read = new EarlyRead;  // never destroyed: its thread may outlive main
    return *read;
}

char scheme_byte(ColorScheme scheme) {
    switch (scheme) {
        case ColorScheme::Light:
            return 'l';
        case ColorScheme::Dark:
            return 'd';
        case ColorScheme::Unknown:
            break;
    }
    return 'u';
}

std::optional<ColorScheme> scheme_of_byte(char byte) {
    if (byte == 'l') return ColorScheme::Light;
    if (byte == 'd') return ColorScheme::Dark;
    if (byte == 'u') return ColorScheme::Unknown;
    return std::nullopt;
}

bool single_threaded() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::strtol(line.c_str() + 8, nullptr, 10) == 1;
    return false;
}

// Starts the read in a child process, so that GIO, its modules and the settings store's threads
// never enter this one. The read end of the answer's pipe, or -1 when no process could be
// started. Only safe while this process has a single thread.
int read_in_other_process(pid_t& reader) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    reader = ::fork();
    if (reader == 0) {
        // Holds no descriptor of the program's but its standard ones and the answer's.
        ::close_range(3, static_cast<unsigned>(ends[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(ends[1]) + 1, ~0U, 0);
        // A settings store that never answers ends the read rather than keep the process.
        ::alarm(30);
        const char byte = scheme_byte(desktop_color_scheme_through_gio());
        [[maybe_unused]] const auto written = ::write(ends[1], &byte, 1);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (reader < 0) {
        ::close(ends[0]);
        return -1;
    }
    return ends[0];
}

// The answer of the other process; nothing when it ended without one.
std::optional<ColorScheme> take_answer(int pipe, pid_t reader) {
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(pipe, &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(pipe);
    int status = 0;
    while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
    return got == 1 ? scheme_of_byte(byte) : std::nullopt;
}

}  // namespace

void prefetch_desktop_color_scheme() {
    auto& early = early_read();
    {
        std::lock_guard lock(early.mutex);
        if (early.started) return;
        early.started = true;
        // The settings' own files answer at once where they can: no process, no thread.
        if (const auto scheme = desktop_color_scheme_from_files()) {
            early.answer = scheme;
            return;
        }
    }
    pid_t reader = -1;
    const int pipe = single_threaded() ? read_in_other_process(reader) : -1;
    std::thread([&early, pipe, reader] {
        std::optional<ColorScheme> scheme;
        if (pipe >= 0) scheme = take_answer(pipe, reader);
        // Without a reading process, or when it ended without an answer, the read is made here.
        if (!scheme) scheme = desktop_color_scheme_through_gio();
        {
            std::lock_guard lock(early.mutex);
            early.answer = scheme;
        }
        early.done.notify_all();
    }).detach();
}

ColorScheme desktop_color_scheme() {
    auto& early = early_read();
    std::unique_lock lock(early.mutex);
    if (!early.started) {
        lock.unlock();
        return read_desktop_color_scheme();
    }
    early.done.wait(lock, [&] { return early.answer.has_value(); });
    const ColorScheme scheme = early.answer.value_or(ColorScheme::Unknown);
    early.started = false;  // taken: the next call reads the setting anew
    early.answer.reset();
    return scheme;
}

}  // namespace velmo::platform
