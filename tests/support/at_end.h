#pragma once

// Runs a step at the end of its scope, before what was declared earlier goes: a test that stops
// early still lets go of what its threads wait on (a lock, a held connection) before their futures
// are waited for.

#include <functional>
#include <utility>

namespace velmo::test {

class AtEnd {
  public:
    explicit AtEnd(std::function<void()> step) : step_(std::move(step)) {}
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;
    ~AtEnd() { step_(); }

  private:
    std::function<void()> step_;
};

}  // namespace velmo::test
