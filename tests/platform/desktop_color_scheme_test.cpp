/*
 * Checks how the desktop's dark or light preference is read: the parsing of settings values, the
 * read through GIO, and the reader that takes the answer straight from the dconf and schema files.
 * The file tests build schemas, databases, profiles and environment variables in temporary
 * folders, call desktop_color_scheme_from_files(), then start a separate program that asks GIO
 * about the same files. A result without a value means that the reader leaves the question to GIO.
 * The environment must be complete before either side is asked, since the child inherits it.
 */
#include "platform/desktop_color_scheme.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
    // Unknown is how a parser declines: 'default' gives the question to the GTK theme, and a
    // longer word such as prefer-darkish is no match. For themes, "-dark" counts in either case,
    // and a plain name such as Adwaita is light.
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
    // posix_spawnp wants writable char pointers, hence the argument by value: args points into
    // these strings, which must stay unchanged until the program has started.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // The result is an error number, not -1, so anything but 0 means that nothing was started and
    // there is nothing to wait for.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    // Waits for the end of the program; one ended by a signal has no exit code and counts as a
    // failure.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes gschemas.compiled into the folder beside the XML, taking in any override files there.
// GSettings reads only the compiled form, so every source has to be in place before this runs.
bool compile_schemas(const std::filesystem::path& folder) {
    return run({"glib-compile-schemas", folder.string()});
}

bool single_threaded() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line looks like "Threads:\t1": the label has 8 characters, and stoi skips the tab and
    // gives 1. Without such a line the answer is false, which makes the caller refuse to go on.
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8)) == 1;
    return false;
}

bool gio_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The maps list each mapped file by its path. The leading slash ties the match to the start of
    // the file name, and what follows .so is left open for the version.
    while (std::getline(maps, line))
        if (line.find("/libgio-2.0.so") != std::string::npos) return true;
    return false;
}

// Started while the process has a single thread, the early read runs in a process of its own:
// the answer is the desktop's, and GIO never enters this one. Ends the process with 0 when so.
[[noreturn]] void early_read_from_a_single_thread() {
    // The work sits in a lambda because std::exit destroys no local objects: returning from it
    // first lets scratch remove its folder.
    const bool as_wanted = [] {
        // With a second thread or GIO already there the outcome would prove nothing, so that is a
        // failure too.
        if (!single_threaded() || gio_loaded()) {
            std::fputs("the process had a thread or GIO before the read\n", stderr);
            return false;
        }
        const storage::testing::TempFolder scratch;
        std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml")
            << kInterfaceSchema;
        if (!compile_schemas(scratch.path())) return false;
        std::filesystem::create_directories(scratch.path() / "config/glib-2.0/settings");
        // The keyfile store looks for this file under XDG_CONFIG_HOME, with the path as the group
        // and the value in GVariant text, quotes included. The memory store would not do here: it
        // lives in one process, and the read happens in another.
        std::ofstream(scratch.path() / "config/glib-2.0/settings/keyfile")
            << "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n";
        ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);
        // Comes after the variables, as the reading process inherits them from here.
        prefetch_desktop_color_scheme();
        const bool dark = desktop_color_scheme() == ColorScheme::Dark;
        // Looked at after the answer is in, so a load of GIO at any point of the read shows.
        const bool gio = gio_loaded();
        std::fprintf(stderr, "dark %d, GIO loaded %d\n", dark, gio);
        return dark && !gio;
    }();
    std::exit(as_wanted ? 0 : 1);
}

TEST(DesktopColorScheme, AnEarlyReadFromASingleThreadRunsInAProcessOfItsOwn) {
    // A fresh process: earlier tests of this one start threads and load GIO.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // This style starts the test binary anew and runs it up to the EXPECT_EXIT below, while the
    // fast style forks this process with everything already loaded. The flag is global, so it is
    // put back afterwards.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(early_read_from_a_single_thread(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// The scheme comes from the desktop's settings without starting a program; the early read's
// answer serves the first caller only, and a read after a change of the setting asks again.
TEST(DesktopColorScheme, ReadsTheDesktopSettingsAndAsksAgainAfterTheFirstCall) {
    const storage::testing::TempFolder scratch;
    std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(scratch.path()));
    ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // Made after the variables are set, since GIO settles on a schema source and a store once per
    // process. The memory store is shared within the process, so what is set here is what the
    // reader finds.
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
        // Each name was saved once, with its value from before the first change, so the order of
        // restoring does not matter.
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
        // Only the first change of a name is remembered. A test that unsets GSETTINGS_BACKEND and
        // then sets it to "memory" still gets back the value from before both.
        for (const auto& saved : saved_)
            if (saved.first == name) return;
        // Copied at once, as the change that follows may invalidate the pointer.
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // nullopt stands for a variable that was not set, which is not the same as one set to an empty
    // text: the first is unset again, the second written back.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The letters are those the GIO program prints. gio_answer() gives 'x' when it fails, which no
// scheme maps to, so a failed run cannot match an expected scheme.
char letter(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? 'd' : scheme == ColorScheme::Light ? 'l' : 'u';
}

// GIO's answer, from a process of its own that reads the settings as they stand now.
char gio_answer() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that adddup2 makes as its
    // standard output lacks the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return 'x';
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = VELMO_GIO_COLOR_SCHEME;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // GIO keeps its schema source and store for the life of a process, so only a fresh one follows
    // the variables set for this case.
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char answer = 'x';
    // The parent's write end is closed by now. A child that ends without a word therefore gives
    // end of file, read returns 0 and the answer is 'x' instead of a wait without end.
    if (started && ::read(out[0], &answer, 1) != 1) answer = 'x';
    ::close(out[0]);
    int status = 0;
    if (started) ::waitpid(pid, &status, 0);
    return answer;
}

// A dconf database of interface keys, compiled by dconf itself from its key-file form.
bool compile_database(const std::filesystem::path& path, std::string_view keys,
                      std::string_view locks) {
    // dconf compiles a folder of key files, with the locks in a subfolder of that name: the
    // database "site" is made from "site.d".
    const auto folder = path.string() + ".d";
    std::filesystem::create_directories(folder + "/locks");
    // The group is the keys' path without its leading slash; a lock, below, is the full path of a
    // key with it.
    std::ofstream(folder + "/keys") << "[org/gnome/desktop/interface]\n" << keys << "\n";
    if (!locks.empty()) std::ofstream(folder + "/locks/locks") << locks << "\n";
    return run({"dconf", "compile", path.string(), folder});
}

void overwrite(const std::filesystem::path& path, std::size_t at, std::string_view bytes) {
    // Opened for reading too, because out alone would empty the file and lose the bytes around the
    // ones replaced.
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
    // With no usable value anywhere the schema's defaults apply, 'default' and Adwaita, which make
    // light. That tells the answers apart: the corrupt database that stands in for prefer-dark
    // comes out light, and a user's color-scheme=1 hides the system's prefer-dark and comes out
    // light too. Where settled is false, the scheme is what GIO says and the reader has to return
    // nothing.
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
        // The place of "user-db:user": dconf/user under XDG_CONFIG_HOME, which is set to the
        // config folder below.
        const auto user = scratch.path() / "config/dconf/user";
        // Puts down the starting form. The forms that begin as a valid database take the default
        // branch and are altered after the switch.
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
        // Half the file keeps the header, but what its offsets point to may lie beyond the end.
        if (c.form == UserDatabase::Truncated)
            std::filesystem::resize_file(user, std::filesystem::file_size(user) / 2);
        // Byte 8 follows the eight-byte signature and begins the version number, which is 0 in the
        // format dconf writes. GIO does not take version 1 either, so its answer falls back to
        // light.
        if (c.form == UserDatabase::OtherVersion) overwrite(user, 8, std::string_view("\1", 1));
        // The signature "GVariant" with each of its two four-byte words reversed, which marks the
        // other byte order. GIO still finds the dark value in it; the file reader declines.
        if (c.form == UserDatabase::BigEndian) overwrite(user, 0, "raVGtnai");
        // Past what 32-bit offsets reach, and far past what is read into memory; sparse, so it
        // takes no room.
        if (c.form == UserDatabase::Huge) std::filesystem::resize_file(user, 6ULL << 30);
        const auto site = scratch.path() / "site";
        if (!c.site.empty()) {
            ASSERT_TRUE(compile_database(site, c.site, c.locks));
        }
        // Without a profile of its own a case gets the user's database, followed by the system one
        // if it has keys. The order counts: the first source is the user's, whose locks have no
        // effect, and later ones supply what it lacks and may lock keys.
        std::string profile(c.profile.empty() ? (c.site.empty() ? "user-db:user\n"
                                                                : "user-db:user\nfile-db:{site}\n")
                                              : c.profile);
        if (const auto at = profile.find("{site}"); at != std::string::npos)
            profile.replace(at, 6, site.string());
        std::ofstream(scratch.path() / "profile") << profile;

        // Declared after scratch, so at the end of each case the variables are put back before the
        // folder goes.
        ScopedVariables variables;
        variables.set("DCONF_PROFILE", (scratch.path() / "profile").string());
        variables.set("XDG_CONFIG_HOME", (scratch.path() / "config").string());
        variables.set("XDG_RUNTIME_DIR", (scratch.path() / "run").string());
        variables.set("XDG_DATA_HOME", (scratch.path() / "data").string());
        variables.set("XDG_DATA_DIRS", (scratch.path() / "system").string());
        variables.set("GSETTINGS_SCHEMA_DIR", schemas.path().string());
        // A backend or module folder set on this machine could keep GIO from loading dconf's
        // store, which is what these cases ask.
        for (const char* name : {"GSETTINGS_BACKEND", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES"})
            variables.unset(name);
        if (!c.backend.empty()) variables.set("GSETTINGS_BACKEND", std::string(c.backend));

        // Called before anything holds the FIFO open: a reader that waited for a writer would hang
        // here. The dconf-user folder does not exist in this test, so no session profile comes
        // into play.
        const auto ours = desktop_color_scheme_from_files((scratch / "dconf-user").string());
        // GIO's open of a FIFO waits for a writer: one held here lets it go on to what it then
        // finds, which is no database.
        const int writer =
            c.form == UserDatabase::Fifo ? ::open(user.c_str(), O_RDWR | O_NONBLOCK) : -1;
        const char theirs = gio_answer();
        if (writer >= 0) ::close(writer);
        // First the table is held against GIO, then the reader against both, so a wrong
        // expectation does not pass for a fault of the reader.
        EXPECT_EQ(theirs, letter(c.scheme));
        EXPECT_EQ(ours.has_value(), c.settled);
        if (ours) {
            EXPECT_EQ(letter(*ours), theirs);
        }
    }
}

// Interface schemas that differ in their defaults, so the answer shows which one was found.
constexpr std::string_view kEnumeration = R"(<enum id="velmo.test.ColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>)";
// Takes a whole key element for color-scheme, or none to leave the key out, and the default GTK
// theme. The gettext domain is there for the key with a translated default.
std::string interface_schema(std::string_view color_scheme_key, std::string_view gtk_theme) {
    return "<schemalist gettext-domain=\"velmo-test\">\n  " + std::string(kEnumeration) +
           "\n  <schema id=\"org.gnome.desktop.interface\" "
           "path=\"/org/gnome/desktop/interface/\">\n"
           "    " +
           std::string(color_scheme_key) + "\n    <key name=\"gtk-theme\" type=\"s\"><default>'" +
           std::string(gtk_theme) + "'</default></key>\n  </schema>\n</schemalist>\n";
}
constexpr std::string_view kDarkKey =
    R"(<key name="color-scheme" enum="velmo.test.ColorScheme"><default>'prefer-dark'</default></key>)";
constexpr std::string_view kLightKey =
    R"(<key name="color-scheme" enum="velmo.test.ColorScheme"><default>'prefer-light'</default></key>)";
// The l10n attribute makes the default subject to translation, which the file reader leaves to
// GIO.
constexpr std::string_view kTranslatedKey =
    R"(<key name="color-scheme" enum="velmo.test.ColorScheme"><default l10n="messages">'prefer-dark'</default></key>)";
constexpr std::string_view kChoicesKey = R"(<key name="color-scheme" type="s">
      <choices><choice value="default"/><choice value="prefer-dark"/><choice value="prefer-light"/></choices>
      <default>'prefer-light'</default></key>)";

// Where GSettings finds the schema and dconf its profile, the folders of the environment that GLib
// reads in ways not followed here, and schema features not followed: GIO's answer for the same
// files is again the reference.
TEST(DesktopColorScheme, TheFoldersAndTheProfileAreFoundAsGSettingsFindsThem) {
    // Without DCONF_PROFILE dconf looks at this fixed path, which the test cannot move, and its
    // content would change GIO's answers.
    if (std::filesystem::exists("/etc/dconf/profile/user"))
        GTEST_SKIP() << "this machine has a dconf profile of its own";
    struct File {
        std::string_view path;  // under the case's folder; a trailing '/' makes a folder
        std::string text;
    };
    struct Variable {
        const char* name;
        std::optional<std::string_view> value;  // "{s}" stands for the case's folder; none unsets
    };
    struct Case {
        std::string_view name;
        std::vector<File> files;  // each folder given a *.gschema.xml is compiled
        std::vector<Variable> variables;
        std::string_view user;  // the user's keys, in home/.config/dconf/user when not empty
        bool settled;
        std::optional<ColorScheme> scheme;  // GSettings' answer; none where GIO reads machine files
    };
    // The three differ in what they give without any user value: dark, light, and dark by way of
    // the theme alone. The answer thus shows which schema was found.
    const std::string dark = interface_schema(kDarkKey, "Adwaita");
    const std::string light = interface_schema(kLightKey, "Adwaita");
    const std::string no_color_scheme = interface_schema("", "Adwaita-dark");
    constexpr auto D = ColorScheme::Dark;
    constexpr auto L = ColorScheme::Light;
    // The user's data folder when XDG_DATA_HOME is unset; the system path below fits XDG_DATA_DIRS
    // as the loop sets it.
    constexpr std::string_view kUserSchemas = "home/.local/share/glib-2.0/schemas/i.gschema.xml";
    constexpr std::string_view kSystemSchemas = "system/glib-2.0/schemas/i.gschema.xml";
    constexpr std::string_view kDarkUser = "color-scheme='prefer-dark'";
    const Variable no_profile{"DCONF_PROFILE", std::nullopt};
    // Each case lists only what departs from the folders and variables set up in the loop. Many
    // pair a light schema with a dark user value: dark then shows that the user's database was
    // read, light that it was not, as with the relative XDG_CONFIG_HOME.
    const Case cases[] = {
        {"GSETTINGS_SCHEMA_DIR's first folder first",
         {{"a/i.gschema.xml", light}, {"b/i.gschema.xml", dark}},
         {{"GSETTINGS_SCHEMA_DIR", "{s}/a:{s}/b"}},
         "",
         true,
         L},
        {"GSETTINGS_SCHEMA_DIR before the user's data folder",
         {{"a/i.gschema.xml", dark}, {kUserSchemas, light}},
         {{"GSETTINGS_SCHEMA_DIR", "{s}/a"}},
         "",
         true,
         D},
        {"the user's data folder before the system's",
         {{kUserSchemas, dark}, {kSystemSchemas, light}},
         {},
         "",
         true,
         D},
        {"the system's data folders in order",
         {{"s1/glib-2.0/schemas/i.gschema.xml", light},
          {"s2/glib-2.0/schemas/i.gschema.xml", dark}},
         {{"XDG_DATA_DIRS", "{s}/s1:{s}/s2"}},
         "",
         true,
         L},
        {"the first schema found counts, though it lacks the key",
         {{kUserSchemas, no_color_scheme}, {kSystemSchemas, light}},
         {},
         "",
         true,
         D},
        {"without DCONF_PROFILE, the user's database alone",
         {{kSystemSchemas, light}},
         {no_profile},
         kDarkUser,
         true,
         D},
        {"without DCONF_PROFILE, a profile in the runtime folder",
         {{kSystemSchemas, light}, {"run/dconf/profile", "user-db:user\n"}},
         {no_profile},
         kDarkUser,
         false,
         D},
        {"without DCONF_PROFILE, a profile in a system data folder",
         {{kSystemSchemas, light}, {"system/dconf/profile/user", "user-db:user\n"}},
         {no_profile},
         kDarkUser,
         false,
         D},
        // dconf's session profiles, which only this reader is pointed at: GIO answers as if
        // there were none.
        {"a session profile, with DCONF_PROFILE",
         {{kSystemSchemas, light}, {"dconf-user/{uid}", "user-db:user\n"}},
         {},
         kDarkUser,
         false,
         D},
        {"a session profile, without DCONF_PROFILE",
         {{kSystemSchemas, light}, {"dconf-user/{uid}", "user-db:user\n"}},
         {no_profile},
         kDarkUser,
         false,
         D},
        {"a folder in a session profile's place",
         {{kSystemSchemas, light}, {"dconf-user/{uid}/", ""}},
         {},
         kDarkUser,
         false,
         D},
        {"a file in the session profiles' folder's place",
         {{kSystemSchemas, light}, {"dconf-user", ""}},
         {},
         kDarkUser,
         false,
         D},
        // Without XDG_RUNTIME_DIR, GLib's runtime folder is the user's cache folder.
        {"XDG_RUNTIME_DIR unset, no profile in the cache folder",
         {{kSystemSchemas, light}},
         {no_profile, {"XDG_RUNTIME_DIR", std::nullopt}},
         kDarkUser,
         true,
         D},
        {"an empty XDG_RUNTIME_DIR, no profile in the cache folder",
         {{kSystemSchemas, light}},
         {no_profile, {"XDG_RUNTIME_DIR", ""}},
         kDarkUser,
         true,
         D},
        {"XDG_RUNTIME_DIR unset, a profile in HOME's .cache",
         {{kSystemSchemas, light}, {"home/.cache/dconf/profile", "user-db:user\n"}},
         {no_profile, {"XDG_RUNTIME_DIR", std::nullopt}},
         kDarkUser,
         false,
         D},
        {"XDG_RUNTIME_DIR unset, a profile in XDG_CACHE_HOME",
         {{kSystemSchemas, light}, {"cache/dconf/profile", "user-db:user\n"}},
         {no_profile, {"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", "{s}/cache"}},
         kDarkUser,
         false,
         D},
        {"an empty XDG_CONFIG_HOME is HOME's .config",
         {{kSystemSchemas, light}},
         {{"XDG_CONFIG_HOME", ""}},
         kDarkUser,
         true,
         D},
        {"a relative XDG_CONFIG_HOME",
         {{kSystemSchemas, light}},
         {{"XDG_CONFIG_HOME", "config"}},
         kDarkUser,
         false,
         L},
        {"a relative XDG_DATA_HOME",
         {{kSystemSchemas, light}},
         {{"XDG_DATA_HOME", "data"}},
         kDarkUser,
         false,
         D},
        {"an empty entry in XDG_DATA_DIRS",
         {{kSystemSchemas, light}},
         {{"XDG_DATA_DIRS", "{s}/system:"}},
         kDarkUser,
         false,
         D},
        {"a relative entry in XDG_DATA_DIRS",
         {{kSystemSchemas, light}},
         {{"XDG_DATA_DIRS", "{s}/system:share"}},
         kDarkUser,
         false,
         D},
        {"a relative entry in GSETTINGS_SCHEMA_DIR",
         {{kSystemSchemas, light}},
         {{"GSETTINGS_SCHEMA_DIR", "schemas"}},
         kDarkUser,
         false,
         D},
        {"HOME unset",
         {{kSystemSchemas, light}},
         {{"HOME", std::nullopt}},
         kDarkUser,
         false,
         std::nullopt},
        {"a relative HOME",
         {{kSystemSchemas, light}},
         {{"HOME", "home"}},
         kDarkUser,
         false,
         std::nullopt},
        {"a per-desktop default",
         {{kSystemSchemas, light},
          {"system/glib-2.0/schemas/i.gschema.override",
           "[org.gnome.desktop.interface:GNOME]\ncolor-scheme='prefer-dark'\n"}},
         {{"XDG_CURRENT_DESKTOP", "GNOME"}},
         "",
         false,
         D},
        {"a per-desktop default of another desktop",
         {{kSystemSchemas, light},
          {"system/glib-2.0/schemas/i.gschema.override",
           "[org.gnome.desktop.interface:GNOME]\ncolor-scheme='prefer-dark'\n"}},
         {},
         "",
         false,
         L},
        {"a translated default",
         {{kSystemSchemas, interface_schema(kTranslatedKey, "Adwaita")}},
         {},
         "",
         false,
         D},
        {"a listed choice",
         {{kSystemSchemas, interface_schema(kChoicesKey, "Adwaita")}},
         {},
         kDarkUser,
         true,
         D},
        {"an unlisted choice gives the default",
         {{kSystemSchemas, interface_schema(kChoicesKey, "Adwaita-dark")}},
         {},
         "color-scheme='prefer-darker'",
         true,
         L},
        {"a schema without color-scheme: the GTK theme",
         {{kSystemSchemas, no_color_scheme}},
         {},
         "",
         true,
         D},
    };
    const std::string uid = std::to_string(::getuid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const storage::testing::TempFolder scratch;
        const auto expand = [&](std::string_view text) {
            std::string out(text);
            // Replaces every occurrence: "{s}/a:{s}/b" becomes two full paths. The search resumes
            // at the start of the text put in, which ends because neither the folder's path nor
            // the user id contains a placeholder.
            for (const auto& [from, to] :
                 {std::pair<std::string_view, std::string>{"{s}", scratch.path().string()},
                  {"{uid}", uid}})
                for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at))
                    out.replace(at, from.size(), to);
            return out;
        };
        // dconf-user is not made here, because its absence, a file in its place and a folder in a
        // profile's place are cases of their own.
        for (const char* folder : {"home/.config/dconf", "run", "system"})
            std::filesystem::create_directories(scratch / folder);
        std::vector<std::filesystem::path> schema_folders;
        for (const auto& file : c.files) {
            const auto path = scratch / expand(file.path);
            if (file.path.ends_with('/')) {
                std::filesystem::create_directories(path);
                continue;
            }
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << file.text;
            if (file.path.ends_with(".gschema.xml")) schema_folders.push_back(path.parent_path());
        }
        // Compiled only after all files are written, so that an override listed after its schema
        // is taken in.
        for (const auto& folder : schema_folders) {
            ASSERT_TRUE(compile_schemas(folder)) << folder;
        }
        if (!c.user.empty()) {
            ASSERT_TRUE(compile_database(scratch / "home/.config/dconf/user", c.user, ""));
        }
        std::ofstream(scratch / "profile") << "user-db:user\n";

        ScopedVariables variables;
        variables.set("HOME", (scratch / "home").string());
        variables.set("DCONF_PROFILE", (scratch / "profile").string());
        variables.set("XDG_RUNTIME_DIR", (scratch / "run").string());
        variables.set("XDG_DATA_DIRS", (scratch / "system").string());
        // Unset, these fall back to places under HOME or to built-in defaults, which the cases
        // rely on.
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "GSETTINGS_SCHEMA_DIR",
              "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES"})
            variables.unset(name);
        // Applied last, so a case can replace or unset what was set above.
        for (const auto& variable : c.variables) {
            if (variable.value)
                variables.set(variable.name, expand(*variable.value));
            else
                variables.unset(variable.name);
        }

        const auto ours = desktop_color_scheme_from_files((scratch / "dconf-user").string());
        const char theirs = gio_answer();
        // Without an absolute HOME, GLib may take the home folder from the system's user database,
        // so the machine's own files decide GIO's answer and there is nothing fixed to compare.
        if (c.scheme) {
            EXPECT_EQ(theirs, letter(*c.scheme));
        }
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
    // With a file mapped into memory, the pages would now be gone and a read of them would end the
    // process with SIGBUS.
    std::filesystem::resize_file(path, 0);
    const auto held = (*opened)->root().value("/org/gnome/desktop/interface/color-scheme");
    ASSERT_TRUE(held && *held);
    // The value is stored as a GVariant variant: "prefer-dark" and its zero byte, a separating
    // zero byte, then the type "s", 14 bytes in all. split_variant gives the type and the value's
    // bytes, and ascii_string drops the closing zero.
    const auto variant = gvdb::split_variant(**held);
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->type, "s");
    EXPECT_EQ(gvdb::ascii_string(variant->value), std::string_view("prefer-dark"));
}

// A schema of the interface's id without a path cannot make settings; GIO's read leaves it
// unanswered rather than abort the process, and the files' reader leaves it to GIO.
TEST(DesktopColorScheme, ARelocatableInterfaceSchemaIsNoSetting) {
    const storage::testing::TempFolder schemas;
    std::ofstream(schemas / "i.gschema.xml") << R"(<schemalist>
  <schema id="org.gnome.desktop.interface">
    <key name="color-scheme" type="s"><default>'prefer-dark'</default></key>
    <key name="gtk-theme" type="s"><default>'Adwaita-dark'</default></key>
  </schema>
</schemalist>
)";
    ASSERT_TRUE(compile_schemas(schemas.path()));
    const storage::testing::TempFolder scratch;
    ScopedVariables variables;
    // The system, data and config folders named here are not created, so this schema is the only
    // one these variables lead to.
    variables.set("GSETTINGS_SCHEMA_DIR", schemas.path().string());
    variables.set("XDG_DATA_DIRS", (scratch / "system").string());
    variables.set("XDG_DATA_HOME", (scratch / "data").string());
    variables.set("XDG_CONFIG_HOME", (scratch / "config").string());
    variables.set("XDG_RUNTIME_DIR", scratch.path().string());
    variables.set("GSETTINGS_BACKEND", "memory");
    EXPECT_FALSE(desktop_color_scheme_from_files((scratch / "dconf-user").string()));
    // 'u' rather than 'x' shows that the program answered instead of being aborted.
    EXPECT_EQ(gio_answer(), 'u');
}

}  // namespace
}  // namespace velmo::platform
