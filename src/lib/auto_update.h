#pragma once

// The update check: configures the self-update library when one is found beside the executable and
// passes its request to quit (after it launched an installer) to the UI through a channel. Without
// the library (always so on this platform) the program simply runs without an update check.

#include <functional>
#include <string>

#include "lib/channel.h"
#include "platform/known_folders.h"
#include "platform/update_library.h"

namespace velmo::lib::auto_update {

struct QuitRequest {};
using QuitSender = Sender<QuitRequest>;

// What `start` works with; the defaults are this machine's.
struct Environment {
    std::function<platform::UpdateLibraryLookup()> load_library = platform::load_update_library;
    platform::EnvironmentReader environment = platform::process_environment();
    std::function<bool()> has_stored_check_choice;  // empty: the registry probe
};

// Starts the check; true when it is running after the call (now or from an earlier call). The
// sender is kept only when the check starts now.
bool start(QuitSender quit_sender);
bool start(QuitSender quit_sender, const Environment& environment);

bool is_running();
// Runs the library's check with its own dialog; nothing when the check is not running.
void check_with_ui();
// The library's clean-up at quit; nothing when the check is not running.
void cleanup();

// "zh-CN" when the active locale is exactly "zh-CN", else "en".
std::string language();

// Whether "CheckForUpdates" exists under the library's registry path of the current user.
bool has_stored_check_choice();

// The callbacks handed to the library.
int can_shutdown();
void on_shutdown_request();
void on_error();

inline constexpr const char* kRegistryPath = "Software\\Velmo\\WinSparkle";
inline constexpr int kCheckIntervalSeconds = 86400;

namespace testing {
// Forgets a started check, so one test process can start it again.
void reset();
}  // namespace testing

}  // namespace velmo::lib::auto_update
