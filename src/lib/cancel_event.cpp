#include "lib/cancel_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace velmo::lib {

CancelEvent::CancelEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelEvent::~CancelEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void CancelEvent::request() {
    if (requested_.exchange(true) || fd_ < 0) return;
    // The counter is never read down, so the descriptor stays readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace velmo::lib
