#pragma once

// A TCP connect of our own, beside a client library's (a look at what the server offers before
// it), that the exit wakes (exit_turns.h): each address of a name in turn, each within its own
// timeout, on a non-blocking socket that holds the exit's wake from its opening, so a SYN that is
// never answered is woken too.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/driver/exit_turns.h"

struct addrinfo;

namespace velmo::db::driver {

using Deadline = std::chrono::steady_clock::time_point;

// No bound: a wait as long as the system lets it.
inline constexpr Deadline kNoDeadline = Deadline::max();

// A socket with the exit's wake on it; the wake goes before the socket closes.
class WokenSocket {
  public:
    WokenSocket() = default;
    WokenSocket(int fd, std::unique_ptr<SocketExitWake> wake) : fd_(fd), wake_(std::move(wake)) {}
    WokenSocket(WokenSocket&& other) noexcept;
    WokenSocket& operator=(WokenSocket&&) = delete;
    ~WokenSocket();
    int get() const { return fd_; }

  private:
    int fd_ = -1;
    std::unique_ptr<SocketExitWake> wake_;
};

// Waits until `fd` is ready for `events`; false once `deadline` has passed first. True on a
// failed wait too: the call after it says why.
bool ready_before(int fd, short events, Deadline deadline);

// The addresses of `host`:`port`, connected one after another.
class AddressConnects {
  public:
    // A zero `timeout` gives each connect as long as the system lets it wait.
    AddressConnects(const std::string& host, std::uint16_t port, std::chrono::seconds timeout);
    ~AddressConnects();
    AddressConnects(const AddressConnects&) = delete;
    AddressConnects& operator=(const AddressConnects&) = delete;

    struct Connected {
        WokenSocket socket;  // still non-blocking
        Deadline deadline;   // the end of this address's time, for what follows the connect
    };
    // The next address that takes the connect within its time; none once no address is left or
    // the exit has begun.
    std::optional<Connected> next();

    // Whether an address gave no answer within its time.
    bool some_silent() const { return silent_; }
    // Whether the exit had begun before an address was tried.
    bool exiting() const { return exiting_; }

  private:
    addrinfo* found_ = nullptr;
    const addrinfo* at_ = nullptr;
    std::chrono::seconds timeout_;
    bool silent_ = false;
    bool exiting_ = false;
};

}  // namespace velmo::db::driver
