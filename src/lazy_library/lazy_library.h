#pragma once

// Libraries the program loads only when it first calls them (see cmake/velmo_lazy_libraries.cmake),
// so that a start loads no engine that is not used.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::lazy_library {

// Loads the library known as `label` ("duckdb", "pq", …) if it is not loaded yet. Nothing when it
// is loaded, or when the program links it directly; otherwise why it cannot be loaded.
std::optional<std::string> load_problem(std::string_view label);

// Starts loading `label` on a thread of its own, once, so that its load overlaps other work; the
// first call or `load_problem` waits for that load and reports it as its own. Nothing for a library
// the program links directly.
void load_in_background(std::string_view label);

}  // namespace velmo::lazy_library
