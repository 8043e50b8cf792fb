/*
 * Sets WinSparkle up in one pass: load the library, check its functions, hand over key, feed,
 * options and callbacks, initialise it, then publish it in `running`. The other functions read
 * that pointer to learn whether there is a library to call. The quit sender sits in a global slot
 * because the callbacks take no argument that could carry it. Pointer and flag are stored with
 * release after their data and loaded with acquire, so whoever sees them set also sees the
 * finished object. A start that fails leaves the slots as they were.
 */
#include "lib/auto_update.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/build_info.h"
#include "lib/i18n.h"
#include "lib/log.h"
#include "lib/utf8.h"
#include "platform/registry.h"

#ifndef VELMO_UPDATE_FEED_URL
#define VELMO_UPDATE_FEED_URL ""
#endif
#ifndef VELMO_UPDATE_PUBLIC_KEY
#define VELMO_UPDATE_PUBLIC_KEY ""
#endif

namespace velmo::lib::auto_update {

namespace {

// Checked by name before the first call, so a library lacking one is refused before it is
// configured. A function newly used belongs here too, and the array size grows with it.
constexpr std::array<std::string_view, 13> kExports{
    "win_sparkle_set_appcast_url",
    "win_sparkle_set_eddsa_public_key",
    "win_sparkle_set_app_details",
    "win_sparkle_set_registry_path",
    "win_sparkle_set_lang",
    "win_sparkle_set_automatic_check_for_updates",
    "win_sparkle_set_update_check_interval",
    "win_sparkle_set_can_shutdown_callback",
    "win_sparkle_set_shutdown_request_callback",
    "win_sparkle_set_error_callback",
    "win_sparkle_init",
    "win_sparkle_check_update_with_ui",
    "win_sparkle_cleanup",
};

// The two one-time slots: filled on the UI thread once the library is initialised, then only read.
std::unique_ptr<platform::UpdateLibrary> running_library;
// Borrowed from `running_library`, which owns the object; null means not running.
std::atomic<platform::UpdateLibrary*> running{nullptr};
std::optional<QuitSender> stored_sender;
std::atomic<bool> sender_stored{false};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text must return here, as substr would throw on npos. For " ab\n" the first kept index
    // is 1 and the last 2, giving length 2 - 1 + 1 = 2.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string language() {
    return i18n::locale() == "zh-CN" ? "zh-CN" : "en";
}

bool has_stored_check_choice() {
    return platform::registry_value_exists(platform::RegistryHive::CurrentUser, kRegistryPath,
                                           "CheckForUpdates");
}

// Agrees to every shutdown; the quit itself is asked for later, through `on_shutdown_request`.
int can_shutdown() {
    return 1;
}

void on_shutdown_request() {
    log::info("auto-update: installer launched, quitting");
    if (sender_stored.load(std::memory_order_acquire)) (void)stored_sender->send(QuitRequest{});
}

void on_error() {
    log::warn("auto-update: WinSparkle reported an error");
}

bool start(QuitSender quit_sender) {
    return start(std::move(quit_sender), Environment{});
}

bool start(QuitSender quit_sender, const Environment& environment) {
    if (is_running()) return true;

    auto lookup = environment.load_library();
    // A library that is not there is an ordinary case and stays silent; one that is there but
    // cannot be loaded gets a warning.
    if (lookup.status == platform::UpdateLibraryStatus::Absent) return false;
    if (lookup.status == platform::UpdateLibraryStatus::LoadFailed || !lookup.library) {
        log::warn("auto-update: failed to load WinSparkle.dll");
        return false;
    }
    auto& library = *lookup.library;
    for (const auto name : kExports) {
        if (!library.has_export(name)) {
            log::warn(fmt::format("auto-update: WinSparkle.dll lacks {}", name));
            return false;
        }
    }

    if (!library.set_eddsa_public_key(std::string(trim(VELMO_UPDATE_PUBLIC_KEY)))) {
        log::warn("auto-update: invalid EdDSA public key");
        return false;
    }

    std::string feed = VELMO_UPDATE_FEED_URL;
    // An override that is not valid UTF-8 is ignored and the built-in feed stays.
    if (auto overridden = environment.environment("VELMO_UPDATE_FEED");
        overridden && is_valid_utf8(*overridden)) {
        log::info(
            fmt::format("auto-update: feed overridden by VELMO_UPDATE_FEED: {}", *overridden));
        // A C string cannot carry a NUL; such a value cannot be passed on.
        if (overridden->find('\0') != std::string::npos) return false;
        feed = *overridden;
    }
    // WinSparkle takes its settings before it is initialised, so this block has to stay above
    // `init`.
    library.set_appcast_url(feed);
    library.set_app_details("Velmo", "Velmo", std::string(kProgramVersion));
    library.set_registry_path(kRegistryPath);
    library.set_lang(language());
    const bool stored_choice = environment.has_stored_check_choice
                                   ? environment.has_stored_check_choice()
                                   : has_stored_check_choice();
    // WinSparkle keeps this setting in the registry, so setting it at every start would overwrite
    // what the user chose.
    if (!stored_choice) library.set_automatic_check_for_updates(1);
    library.set_update_check_interval(kCheckIntervalSeconds);
    library.set_can_shutdown_callback(&can_shutdown);
    library.set_shutdown_request_callback(&on_shutdown_request);
    library.set_error_callback(&on_error);
    library.init();

    if (!sender_stored.load(std::memory_order_acquire)) {
        stored_sender.emplace(std::move(quit_sender));
        sender_stored.store(true, std::memory_order_release);
    }
    running_library = std::move(lookup.library);
    running.store(running_library.get(), std::memory_order_release);
    log::info("auto-update started");
    return true;
}

bool is_running() {
    return running.load(std::memory_order_acquire) != nullptr;
}

void check_with_ui() {
    if (auto* library = running.load(std::memory_order_acquire)) library->check_update_with_ui();
}

void cleanup() {
    if (auto* library = running.load(std::memory_order_acquire)) library->cleanup();
}

namespace testing {
void reset() {
    // The pointer is cleared before its library is destroyed, and the flag before the sender.
    running.store(nullptr);
    running_library.reset();
    sender_stored.store(false);
    stored_sender.reset();
}
}  // namespace testing

}  // namespace velmo::lib::auto_update
