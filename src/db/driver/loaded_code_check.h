#pragma once

// The refusal of a read that would make an engine fetch or load code it has not loaded, offered
// as a driver extension (Driver::extension) by the engines that load extensions on demand.

#include <optional>
#include <string>

namespace velmo::db::driver {

class LoadedCodeCheck {
  public:
    virtual ~LoadedCodeCheck() = default;
    // Why running `query` could install or load code; none when it names only what is loaded.
    virtual std::optional<std::string> refuse_unloaded_code(const std::string& query) const = 0;
};

}  // namespace velmo::db::driver
