#pragma once

// The self-update library that is loaded at run time from beside the executable, with the calls the
// update check makes. No such library exists on this platform: the lookup always finds none.

#include <memory>
#include <string>
#include <string_view>

namespace velmo::platform {

// The library's operations once it is loaded; callbacks may be called on the library's threads.
class UpdateLibrary {
  public:
    virtual ~UpdateLibrary() = default;

    // Whether the named export exists; every export is looked up before any call is made.
    virtual bool has_export(std::string_view name) const = 0;

    virtual void set_appcast_url(const std::string& url) = 0;
    // False when the library rejects the key.
    virtual bool set_eddsa_public_key(const std::string& key) = 0;
    virtual void set_app_details(const std::string& company, const std::string& app,
                                 const std::string& version) = 0;
    virtual void set_registry_path(const std::string& path) = 0;
    virtual void set_lang(const std::string& language) = 0;
    virtual void set_automatic_check_for_updates(int on) = 0;
    virtual void set_update_check_interval(int seconds) = 0;
    virtual void set_can_shutdown_callback(int (*callback)()) = 0;
    virtual void set_shutdown_request_callback(void (*callback)()) = 0;
    virtual void set_error_callback(void (*callback)()) = 0;
    virtual void init() = 0;
    virtual void check_update_with_ui() = 0;
    virtual void cleanup() = 0;
};

enum class UpdateLibraryStatus {
    Absent,      // no library file beside the executable (or its path is unknown)
    LoadFailed,  // the file exists but does not load
    Loaded,
};

struct UpdateLibraryLookup {
    UpdateLibraryStatus status = UpdateLibraryStatus::Absent;
    std::unique_ptr<UpdateLibrary> library;  // set when Loaded; never unloaded
};

// The library's file name.
inline constexpr std::string_view kUpdateLibraryFile = "WinSparkle.dll";

UpdateLibraryLookup load_update_library();

}  // namespace velmo::platform
