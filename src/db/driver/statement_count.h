#pragma once

// How many statements an engine's own parser reads in a text, offered as a driver extension
// (Driver::extension) by the engines whose library can split a text without running it.

#include <cstddef>
#include <optional>
#include <string>

namespace velmo::db::driver {

class StatementCount {
  public:
    virtual ~StatementCount() = default;
    // None when the engine cannot tell here (the text does not parse, or names what does not
    // exist yet).
    virtual std::optional<std::size_t> count_statements(const std::string& text) const = 0;
};

}  // namespace velmo::db::driver
