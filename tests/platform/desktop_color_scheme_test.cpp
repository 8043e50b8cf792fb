#include "platform/desktop_color_scheme.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/gvdb.h"
#include "storage/temp_folder.h"

extern char** environ;

namespace velmo::platform {
namespace {

TEST(DesktopColorScheme, GsettingsOutputs) {
    using Parser = ColorScheme (*)(std::string_view);
    struct Case {
        Parser parse;
        std::string_view output;
        ColorScheme scheme;
    };
    const Parser scheme = &parse_gnome_color_scheme;
    const Parser gtk = &parse_gtk_theme_name;
    const Case cases[] = {
        {scheme, "'prefer-dark'\n", ColorScheme::Dark},
        {scheme, "prefer-dark", ColorScheme::Dark},  // as GSettings hands it over
        {scheme, "'prefer-light'\n", ColorScheme::Light},
        {scheme, "  'prefer-dark'  ", ColorScheme::Dark},
        {scheme, "'default'\n", ColorScheme::Unknown},  // left to the GTK theme
        {scheme, "", ColorScheme::Unknown},
        {scheme, "prefer-darkish", ColorScheme::Unknown},
        {gtk, "'Adwaita-dark'\n", ColorScheme::Dark},
        {gtk, "'Yaru-Dark'\n", ColorScheme::Dark},
        {gtk, "'Adwaita'\n", ColorScheme::Light},
        {gtk, "''\n", ColorScheme::Unknown},
        {gtk, "", ColorScheme::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.output), c.scheme) << c.output;
}

// A schema of the desktop's interface settings as GNOME installs it, in a folder of the test's own,
// read through the in-memory settings store so that no real desktop setting is read or changed.
constexpr std::string_view kInterfaceSchema = R"(<schemalist>
  <enum id="velmo.test.ColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="velmo.test.ColorScheme"><default>'default'</default></key>
    <key name="gtk-theme" type="s"><default>'Adwaita'</default></key>
  </schema>
</schemalist>
)";

// Runs a program found on the path; true when it ran and exited with 0.
bool run(std::vector<std::string> argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool compile_schemas(const std::filesystem::path& folder) {
    return run({"glib-compile-schemas", folder.string()});
}

bool single_threaded() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8)) == 1;
    return false;
}

bool gio_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libgio-2.0.so") != std::string::npos) return true;
    return false;
}

// Started while the process has a single thread, the early read runs in a process of its own:
// the answer is the desktop's, and GIO never enters this one.
TEST(DesktopColorScheme, AnEarlyReadFromASingleThreadRunsInAProcessOfItsOwn) {
    if (!single_threaded() || gio_loaded())
        GTEST_SKIP() << "an earlier test of this process started a thread or loaded GIO";
    const storage::testing::TempFolder scratch;
    std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(scratch.path()));
    std::filesystem::create_directories(scratch.path() / "config/glib-2.0/settings");
    std::ofstream(scratch.path() / "config/glib-2.0/settings/keyfile")
        << "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n";
    ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);

    prefetch_desktop_color_scheme();
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    EXPECT_FALSE(gio_loaded());
    ::unsetenv("GSETTINGS_BACKEND");
    ::unsetenv("XDG_CONFIG_HOME");
}

// The scheme comes from the desktop's settings without starting a program; the early read's
// answer serves the first caller only, and a read after a change of the setting asks again.
TEST(DesktopColorScheme, ReadsTheDesktopSettingsAndAsksAgainAfterTheFirstCall) {
    const storage::testing::TempFolder scratch;
    std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(scratch.path()));
    ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const auto set = [settings](const char* key, const char* value) {
        ASSERT_TRUE(g_settings_set_string(settings, key, value)) << key << " " << value;
    };

    set("color-scheme", "prefer-dark");
    prefetch_desktop_color_scheme();
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    set("color-scheme", "prefer-light");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Light);
    // "default" leaves it to the GTK theme's name.
    set("color-scheme", "default");
    set("gtk-theme", "Adwaita-dark");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    set("gtk-theme", "Adwaita");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Light);
    g_object_unref(settings);
}

// --- the settings' own files, read without GIO, beside GIO's answer for the same files ---

// What stands where the user's database belongs.
enum class UserDatabase : std::uint8_t {
    Compiled,
    Absent,
    Corrupt,
    Truncated,
    OtherVersion,
    BigEndian,
    Fifo,
    Huge
};

// Sets variables for a scope and puts back what was there before.
class ScopedVariables {
  public:
    ScopedVariables() = default;
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }

  private:
    void remember(const char* name) {
        for (const auto& saved : saved_)
            if (saved.first == name) return;
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

char letter(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? 'd' : scheme == ColorScheme::Light ? 'l' : 'u';
}

// GIO's answer, from a process of its own that reads the settings as they stand now.
char gio_answer() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 'x';
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = VELMO_GIO_COLOR_SCHEME;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char answer = 'x';
    if (started && ::read(out[0], &answer, 1) != 1) answer = 'x';
    ::close(out[0]);
    int status = 0;
    if (started) ::waitpid(pid, &status, 0);
    return answer;
}

// A dconf database of interface keys, compiled by dconf itself from its key-file form.
bool compile_database(const std::filesystem::path& path, std::string_view keys,
                      std::string_view locks) {
    const auto folder = path.string() + ".d";
    std::filesystem::create_directories(folder + "/locks");
    std::ofstream(folder + "/keys") << "[org/gnome/desktop/interface]\n" << keys << "\n";
    if (!locks.empty()) std::ofstream(folder + "/locks/locks") << locks << "\n";
    return run({"dconf", "compile", path.string(), folder});
}

void overwrite(const std::filesystem::path& path, std::size_t at, std::string_view bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The reader of the files answers exactly where it can be sure to answer as GSettings does, and
// leaves every other case to GIO. GIO's own answer for the same files is the reference.
TEST(DesktopColorScheme, TheSettingsFilesAnswerAsGSettingsOrLeaveItToGio) {
    struct Case {
        std::string_view name;
        std::string_view user;  // the user's interface keys, in dconf's key-file form
        UserDatabase form;
        std::string_view site;     // a system database's keys (none when empty) ...
        std::string_view locks;    // ... and the keys it locks
        std::string_view profile;  // "{site}" stands for the system database's path
        std::string_view backend;  // GSETTINGS_BACKEND, when not empty
        bool settled;              // the files settle it, without GIO
        ColorScheme scheme;        // GSettings' answer
    };
    constexpr std::string_view kLock = "/org/gnome/desktop/interface/color-scheme";
    constexpr auto D = UserDatabase::Compiled;
    const Case cases[] = {
        {"a dark user value", "color-scheme='prefer-dark'", D, "", "", "", "", true,
         ColorScheme::Dark},
        {"a light user value over a dark theme",
         "color-scheme='prefer-light'\ngtk-theme='Adwaita-dark'", D, "", "", "", "", true,
         ColorScheme::Light},
        {"default leaves it to the GTK theme", "color-scheme='default'\ngtk-theme='Adwaita-dark'",
         D, "", "", "", "", true, ColorScheme::Dark},
        {"a dark GTK theme alone", "gtk-theme='Yaru-dark'", D, "", "", "", "", true,
         ColorScheme::Dark},
        {"no user database: the schema's defaults", "", UserDatabase::Absent, "", "", "", "", true,
         ColorScheme::Light},
        {"a system database's value", "", UserDatabase::Absent, "color-scheme='prefer-dark'", "",
         "", "", true, ColorScheme::Dark},
        {"the user's value over an unlocked system value", "color-scheme='prefer-dark'", D,
         "color-scheme='prefer-light'", "", "", "", true, ColorScheme::Dark},
        {"a locked system key over the user's value", "color-scheme='prefer-dark'", D,
         "color-scheme='prefer-light'", kLock, "", "", true, ColorScheme::Light},
        {"a lock in the user's own database counts for nothing", "color-scheme='prefer-dark'", D,
         "color-scheme='prefer-light'", kLock, "file-db:{site}\nuser-db:user\n", "", true,
         ColorScheme::Light},
        {"a value outside the enumeration gives the default",
         "color-scheme='prefer-darker'\ngtk-theme='Adwaita-dark'", D, "", "", "", "", true,
         ColorScheme::Dark},
        {"a value of another type gives the default, not the next database's", "color-scheme=1", D,
         "color-scheme='prefer-dark'", "", "", "", true, ColorScheme::Light},
        {"a missing system database is none", "color-scheme='prefer-dark'", D, "", "",
         "user-db:user\nsystem-db:velmo-test-no-such-database\n", "", true, ColorScheme::Dark},
        {"a FIFO in place of the database is none", "", UserDatabase::Fifo,
         "color-scheme='prefer-dark'", "", "", "", true, ColorScheme::Dark},
        {"a huge database", "color-scheme='prefer-dark'", UserDatabase::Huge, "", "", "", "", false,
         ColorScheme::Dark},
        {"a corrupt database", "color-scheme='prefer-dark'", UserDatabase::Corrupt, "", "", "", "",
         false, ColorScheme::Light},
        {"a truncated database", "color-scheme='prefer-dark'", UserDatabase::Truncated, "", "", "",
         "", false, ColorScheme::Light},
        {"a database of another version", "color-scheme='prefer-dark'", UserDatabase::OtherVersion,
         "", "", "", "", false, ColorScheme::Light},
        {"a big-endian database", "color-scheme='prefer-dark'", UserDatabase::BigEndian, "", "", "",
         "", false, ColorScheme::Dark},
        {"another settings store", "color-scheme='prefer-dark'", D, "", "", "", "memory", false,
         ColorScheme::Light},
        {"a profile line with a comment after the source", "color-scheme='prefer-dark'", D, "", "",
         "user-db:user # the user's own\n", "", false, ColorScheme::Dark},
    };
    const storage::testing::TempFolder schemas;
    std::ofstream(schemas.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(schemas.path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const storage::testing::TempFolder scratch;
        for (const char* folder : {"config/dconf", "run", "data", "system"})
            std::filesystem::create_directories(scratch / folder);
        const auto user = scratch.path() / "config/dconf/user";
        switch (c.form) {
            case UserDatabase::Absent:
                break;
            case UserDatabase::Corrupt:
                std::ofstream(user) << std::string(4096, 'x');
                break;
            case UserDatabase::Fifo:
                ASSERT_EQ(::mkfifo(user.c_str(), 0600), 0);
                break;
            default:
                ASSERT_TRUE(compile_database(user, c.user, ""));
        }
        if (c.form == UserDatabase::Truncated)
            std::filesystem::resize_file(user, std::filesystem::file_size(user) / 2);
        if (c.form == UserDatabase::OtherVersion) overwrite(user, 8, std::string_view("\1", 1));
        if (c.form == UserDatabase::BigEndian) overwrite(user, 0, "raVGtnai");
        // Past what 32-bit offsets reach, and far past what is read into memory; sparse, so it
        // takes no room.
        if (c.form == UserDatabase::Huge) std::filesystem::resize_file(user, 6ULL << 30);
        const auto site = scratch.path() / "site";
        if (!c.site.empty()) {
            ASSERT_TRUE(compile_database(site, c.site, c.locks));
        }
        std::string profile(c.profile.empty() ? (c.site.empty() ? "user-db:user\n"
                                                                : "user-db:user\nfile-db:{site}\n")
                                              : c.profile);
        if (const auto at = profile.find("{site}"); at != std::string::npos)
            profile.replace(at, 6, site.string());
        std::ofstream(scratch.path() / "profile") << profile;

        ScopedVariables variables;
        variables.set("DCONF_PROFILE", (scratch.path() / "profile").string());
        variables.set("XDG_CONFIG_HOME", (scratch.path() / "config").string());
        variables.set("XDG_RUNTIME_DIR", (scratch.path() / "run").string());
        variables.set("XDG_DATA_HOME", (scratch.path() / "data").string());
        variables.set("XDG_DATA_DIRS", (scratch.path() / "system").string());
        variables.set("GSETTINGS_SCHEMA_DIR", schemas.path().string());
        for (const char* name : {"GSETTINGS_BACKEND", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES"})
            variables.unset(name);
        if (!c.backend.empty()) variables.set("GSETTINGS_BACKEND", std::string(c.backend));

        const auto ours = desktop_color_scheme_from_files();
        // GIO's open of a FIFO waits for a writer: one held here lets it go on to what it then
        // finds, which is no database.
        const int writer =
            c.form == UserDatabase::Fifo ? ::open(user.c_str(), O_RDWR | O_NONBLOCK) : -1;
        const char theirs = gio_answer();
        if (writer >= 0) ::close(writer);
        EXPECT_EQ(theirs, letter(c.scheme));
        EXPECT_EQ(ours.has_value(), c.settled);
        if (ours) {
            EXPECT_EQ(letter(*ours), theirs);
        }
    }
}

// A file is read whole when it is opened: one shortened in place by another writer afterwards
// cannot take the lookup's bytes away.
TEST(DesktopColorScheme, ADatabaseShortenedAfterItsOpenReadsAsItWasOpened) {
    const storage::testing::TempFolder scratch;
    const auto path = scratch / "user";
    ASSERT_TRUE(compile_database(path, "color-scheme='prefer-dark'", ""));
    const auto opened = gvdb::File::open(path.string());
    ASSERT_TRUE(opened && *opened);
    std::filesystem::resize_file(path, 0);
    const auto held = (*opened)->root().value("/org/gnome/desktop/interface/color-scheme");
    ASSERT_TRUE(held && *held);
    const auto variant = gvdb::split_variant(**held);
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->type, "s");
    EXPECT_EQ(gvdb::ascii_string(variant->value), std::string_view("prefer-dark"));
}

}  // namespace
}  // namespace velmo::platform
