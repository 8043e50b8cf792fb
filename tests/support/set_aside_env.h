#pragma once

// Environment variables unset for a test and put back as they were when it ends, so that the
// user's own folders and settings do not reach it.

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::test {

class SetAsideEnv {
  public:
    explicit SetAsideEnv(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    SetAsideEnv(const SetAsideEnv&) = delete;
    SetAsideEnv& operator=(const SetAsideEnv&) = delete;
    ~SetAsideEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace velmo::test
