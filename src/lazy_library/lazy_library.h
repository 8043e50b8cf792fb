#pragma once

// Libraries the program loads only when it first calls them (see cmake/velmo_lazy_libraries.cmake),
// so that a start loads no engine that is not used.

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace velmo::lazy_library {

// Loads the library known as `label` ("duckdb", "pq", …) if it is not loaded yet. Nothing when it
// is loaded, or when the program links it directly; otherwise why it cannot be loaded.
std::optional<std::string> load_problem(std::string_view label);

// Starts loading `label` on a thread of its own, once, so that its load overlaps other work; the
// first call or `load_problem` waits for that load and reports it as its own. The thread is handed
// back and its holder lets go only once the load is over: a program that exits while a library's
// initialisers run can crash or hang. Empty for a library the program links directly, or one
// already started.
[[nodiscard]] std::jthread load_in_background(std::string_view label);

}  // namespace velmo::lazy_library
