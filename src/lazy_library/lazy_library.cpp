#include "lazy_library/lazy_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "lazy_library/lazy_library_table.h"

namespace {

// Filled before main by the tables' constructors, read afterwards: no lock needed for the list.
velmo_lazy_library* registered = nullptr;

struct Loaded {
    void* handle = nullptr;
    std::string problem;
};

std::mutex& load_mutex() {
    static auto* mutex = new std::mutex;  // never destroyed: threads may call in during exit
    return *mutex;
}

std::unordered_map<const velmo_lazy_library*, Loaded>& loaded() {
    static auto* map = new std::unordered_map<const velmo_lazy_library*, Loaded>;
    return *map;
}

const Loaded& load(velmo_lazy_library* library) {
    std::lock_guard lock(load_mutex());
    auto [entry, inserted] = loaded().try_emplace(library);
    if (inserted) {
        // Global, as a library linked at start is: what it loads later (DuckDB's extensions,
        // MariaDB's authentication plugins) finds its functions there. Never RTLD_DEEPBIND: the
        // library's malloc and free would then bypass an allocator the user preloads, which the C
        // library's own calls (strdup) still reach.
        entry->second.handle = ::dlopen(library->file, RTLD_LAZY | RTLD_GLOBAL);
        if (!entry->second.handle) {
            const char* reason = ::dlerror();
            entry->second.problem =
                std::string("The ") + library->label +
                " library could not be loaded: " + (reason ? reason : library->file);
        }
    }
    return entry->second;
}

// Whether the library is in the process, by this loader or by another library that needs it (a
// TLS connection of another engine brings OpenSSL in without its stubs).
bool resident(const velmo_lazy_library* library) {
    {
        std::lock_guard lock(load_mutex());
        const auto entry = loaded().find(library);
        if (entry != loaded().end() && entry->second.handle) return true;
    }
    void* handle = ::dlopen(library->file, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// A clean-up of a library never loaded has nothing to undo: asio's OpenSSL clean-up runs at every
// exit, and would load the library (its start and its end) only to unload nothing.
bool undoes_only(const velmo_lazy_library* library, std::string_view name) {
    return std::string_view(library->label) == "crypto" && name == "CONF_modules_unload";
}

void nothing(int /*all*/) {}

velmo_lazy_library* find(std::string_view label) {
    for (auto* library = registered; library; library = library->next)
        if (label == library->label) return library;
    return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "velmo: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

extern "C" void velmo_lazy_register(velmo_lazy_library* library) {
    library->next = registered;
    registered = library;
}

extern "C" void* velmo_lazy_resolve(velmo_lazy_library* library, uint32_t index) {
    const char* name = library->names + library->offsets[index];
    // Not kept in the slot: a call after a later load reaches the library.
    if (undoes_only(library, name) && !resident(library)) return reinterpret_cast<void*>(&nothing);
    const Loaded& state = load(library);
    if (!state.handle) fail(state.problem);
    void* function = ::dlsym(state.handle, name);
    if (!function) fail(std::string("The ") + library->label + " library has no function " + name);
    // A stub read its slot without a lock: the store is one aligned word.
    std::atomic_ref<void*>(library->slots[index]).store(function, std::memory_order_release);
    return function;
}

namespace velmo::lazy_library {

std::optional<std::string> load_problem(std::string_view label) {
    auto* library = find(label);
    if (!library) return std::nullopt;  // linked directly: it was loaded with the program
    const Loaded& state = load(library);
    if (!state.handle) return state.problem;
    return std::nullopt;
}

std::jthread load_in_background(std::string_view label) {
    auto* library = find(label);
    if (!library) return {};
    // Its own lock: asking never waits for a load in progress.
    static auto* mutex = new std::mutex;
    static auto* started = new std::unordered_set<const velmo_lazy_library*>;
    {
        std::lock_guard lock(*mutex);
        if (!started->insert(library).second) return {};
    }
    try {
        return std::jthread([library] { load(library); });
    } catch (const std::system_error&) {
        // No thread to spare: the first call loads it, as it would have, or a later open tries
        // again.
        std::lock_guard lock(*mutex);
        started->erase(library);
    }
    return {};
}

}  // namespace velmo::lazy_library
