#pragma once

// A loopback TCP relay in front of a test server, so a test can cut the connections under a
// client, silence them while they stay open, hold back each answer of the server for a while, or
// refuse new connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::test {

class MutingRelay {
  public:
    explicit MutingRelay(std::uint16_t target, std::chrono::milliseconds answer_delay = {})
        : target_(target) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, answer_delay] { run(answer_delay); });
    }
    MutingRelay(const MutingRelay&) = delete;
    MutingRelay& operator=(const MutingRelay&) = delete;
    ~MutingRelay() {
        {
            std::unique_lock lock(hold_->mutex);
            hold_->ending = true;
            hold_->changed.notify_all();
            hold_->changed.wait(lock, [&] { return hold_->waiting == 0 && hold_->relaying == 0; });
        }
        release_sends();
        cut();
        stop_accepting();
        ::close(fd_);
    }

    std::uint16_t port() const { return port_; }
    // Ends every relayed connection, as a dropped network would.
    void cut() {
        std::lock_guard lock(mutex_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        open_.clear();
        muted_.clear();
    }
    // Drops everything on the relayed connections from now on while they stay open, as a
    // network that loses every packet would; new connections are relayed as before.
    void mute() {
        std::lock_guard lock(mutex_);
        for (const auto& flag : {dropped_, gave_up_}) {
            std::lock_guard drops(flag->mutex);
            flag->any = false;
        }
        {
            std::lock_guard drops(dropped_->mutex);
            dropped_->watching = true;
            dropped_->text.clear();
        }
        for (const auto& muted : muted_) muted->store(true);
    }
    // As mute, and the connections made from now on are silent from their start, as a server
    // that takes the connection and never answers.
    void mute_all() {
        mute();
        muting_new_ = true;
    }
    // The connections made from now on relay the first `bytes` their client sends, then go
    // silent both ways, as a server that stops answering partway through a handshake.
    void mute_new_after_client_sent(std::size_t bytes) { mute_after_ = static_cast<long>(bytes); }
    // A connection whose client sends `text` goes silent both ways from there on, `text` dropped,
    // as a network lost just as one request leaves.
    void mute_when_client_sends(std::string text) {
        std::lock_guard lock(mute_on_->mutex);
        mute_on_->text = std::move(text);
    }
    // Silences the server's replies on a connection once its client sends `text`, which still
    // goes through: the command runs, and its reply is lost.
    void mute_replies_when_client_sends(std::string text) {
        std::lock_guard lock(reply_mute_on_->mutex);
        reply_mute_on_->text = std::move(text);
    }
    // What a client sends holding `text` waits at the relay until release_sends(), as a network
    // slow to carry one request: the connection stays open and its other bytes go on.
    void hold_when_client_sends(std::string text) {
        std::lock_guard lock(send_hold_->mutex);
        send_hold_->text = std::move(text);
        send_hold_->from_text = false;
        send_hold_->released = false;
    }
    // As hold_when_client_sends, but the bytes of the same send before `text` go on: a request
    // that follows another in one write is held while the first reaches the server.
    void hold_from_when_client_sends(std::string text) {
        hold_when_client_sends(std::move(text));
        std::lock_guard lock(send_hold_->mutex);
        send_hold_->from_text = true;
    }
    // The next `text` a client sends reaches the server as `with`, of the same length, as a
    // request the network garbled: the server answers what it got.
    void replace_once_when_client_sends(std::string text, std::string with) {
        std::lock_guard lock(replace_->mutex);
        replace_->text = std::move(text);
        replace_->with = std::move(with);
    }
    // Waits until bytes are held so; false when none were within the safety net.
    bool wait_send_held(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(send_hold_->mutex);
        return send_hold_->changed.wait_for(lock, safety_net, [&] { return send_hold_->held; });
    }
    // The held bytes go on, and the next send holding the same text is held in their place.
    void hold_next_send() {
        std::lock_guard lock(send_hold_->mutex);
        send_hold_->held = false;
        ++send_hold_->holds;
        send_hold_->changed.notify_all();
    }
    // The held bytes go on, and nothing more is held.
    void release_sends() {
        std::lock_guard lock(send_hold_->mutex);
        send_hold_->text.clear();
        send_hold_->released = true;
        send_hold_->changed.notify_all();
    }
    // Forgets what the clients sent so far: wait_sent then waits for what they send next.
    void watch_sent() { watch(*sent_); }
    // The same for what the servers answer: wait_server_replies then looks at what comes next.
    void watch_replied() { watch(*replied_); }
    // Waits until bytes a client sent after watch_sent reached the server (its request is there);
    // false when none came within the safety net.
    bool wait_sent(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(sent_->mutex);
        return sent_->changed.wait_for(lock, safety_net, [&] { return sent_->any; });
    }
    // What the clients sent after watch_sent, as far as the relay has passed it on.
    std::string sent_text() {
        std::lock_guard lock(sent_->mutex);
        return sent_->text;
    }
    // Waits until what the clients sent after watch_sent, and the relay passed on, holds `text`:
    // a command's own bytes, not a late mark for bytes sent before watch_sent.
    bool wait_client_sends(std::string_view text,
                           std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        return wait_text(*sent_, text, safety_net);
    }
    // Waits until what the servers answered after watch_replied, and the relay passed on to the
    // client, holds `text`, or until `done` says so of it.
    bool wait_server_replies(std::string_view text,
                             std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        return wait_text(*replied_, text, safety_net);
    }
    bool wait_server_replies(const std::function<bool(std::string_view)>& done,
                             std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(replied_->mutex);
        return replied_->changed.wait_for(lock, safety_net, [&] { return done(replied_->text); });
    }
    // Waits until a connection muted from its start drops what its server sent first: its client
    // waits for that greeting. False when none came within the safety net.
    bool wait_greeting_dropped(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(greeting_dropped_->mutex);
        return greeting_dropped_->changed.wait_for(lock, safety_net,
                                                   [&] { return greeting_dropped_->any; });
    }
    // Waits until a muted connection drops something its client sent while `also` holds (the
    // client now waits for an answer that never comes); false when none came within the safety
    // net. `also` is asked at each drop: bytes sent just before the mute may be dropped too.
    bool wait_dropped(const std::function<bool()>& also = {},
                      std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(dropped_->mutex);
        return dropped_->changed.wait_for(lock, safety_net, [&] {
            return std::exchange(dropped_->any, false) && (!also || also());
        });
    }
    // Waits until a muted connection drops `text` that a client sent after the last mute: that
    // request, not any other bytes a connection muted with it still sends, waits for an answer.
    // False when it was not dropped within the safety net.
    bool wait_client_dropped(std::string_view text,
                             std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        return wait_text(*dropped_, text, safety_net);
    }
    // Waits until the client of a muted connection closes it: it gave up on the silent server.
    // False when none did within the safety net.
    bool wait_client_gave_up(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(gave_up_->mutex);
        return gave_up_->changed.wait_for(lock, safety_net, [&] { return gave_up_->any; });
    }
    // The connections made from now on are accepted but reach the server only at release(), as
    // a network slow to connect: their client waits in its connect and sign-in.
    void hold_new() {
        std::lock_guard lock(hold_->mutex);
        hold_->holding = true;
    }
    // Waits until a connection is held; false when none came within the safety net.
    bool wait_held(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(hold_->mutex);
        return hold_->changed.wait_for(lock, safety_net, [&] { return hold_->waiting > 0; });
    }
    // Whether a connection is held now.
    bool held() {
        std::lock_guard lock(hold_->mutex);
        return hold_->waiting > 0;
    }
    // The held connections go on to the server, and new ones are relayed at once again.
    void release() {
        std::lock_guard lock(hold_->mutex);
        hold_->holding = false;
        hold_->changed.notify_all();
    }
    // The server's answers on every connection wait in the relay from now on, as a server busy
    // with another client's work, until release_replies().
    void hold_replies() {
        std::lock_guard lock(hold_->mutex);
        hold_->replies_held = true;
    }
    // Waits until an answer is held back; false when none came within the safety net.
    bool wait_reply_held(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(hold_->mutex);
        return hold_->changed.wait_for(lock, safety_net,
                                       [&] { return hold_->replies_waiting > 0; });
    }
    void release_replies() {
        std::lock_guard lock(hold_->mutex);
        hold_->replies_held = false;
        hold_->changed.notify_all();
    }
    // Waits until a client has closed a relayed connection, muted or not; false when none did
    // within the safety net.
    bool wait_client_closed(std::chrono::seconds safety_net = std::chrono::seconds(60)) {
        std::unique_lock lock(closed_->mutex);
        return closed_->changed.wait_for(lock, safety_net, [&] { return closed_->any; });
    }
    // New connections are refused from now on; the open ones go on.
    void stop_accepting() {
        if (!thread_.joinable()) return;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
    }

  private:
    struct Dropped {
        std::mutex mutex;
        std::condition_variable changed;
        bool any = false;
        bool watching = false;  // text gathers what is passed on
        std::string text;
        int in_flight = 0;  // chunks being passed on, not yet in text
    };

    // What was passed on before the watch begins is never taken for what comes after it.
    static void watch(Dropped& passed) {
        std::unique_lock lock(passed.mutex);
        passed.changed.wait(lock, [&] { return passed.in_flight == 0; });
        passed.any = false;
        passed.watching = true;
        passed.text.clear();
    }
    static bool wait_text(Dropped& passed, std::string_view text, std::chrono::seconds safety_net) {
        std::unique_lock lock(passed.mutex);
        return passed.changed.wait_for(lock, safety_net,
                                       [&] { return passed.text.find(text) != std::string::npos; });
    }

    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    struct MuteOn {
        std::mutex mutex;
        std::string text;
        bool in(std::string_view sent) {
            std::lock_guard lock(mutex);
            return !text.empty() && sent.find(text) != std::string_view::npos;
        }
    };

    struct SendHold {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        bool from_text = false;  // what comes before it in the same send goes on
        bool held = false;
        bool released = false;
        std::uint64_t holds = 0;  // each hold_next_send lets one held send go
        // How many bytes of `sent` go on before the hold.
        std::size_t ahead(std::string_view sent) {
            std::lock_guard lock(mutex);
            const auto at = text.empty() ? std::string_view::npos : sent.find(text);
            return from_text && at != std::string_view::npos ? at : 0;
        }
        // Waits while `sent` is to be held.
        void pass(std::string_view sent) {
            std::unique_lock lock(mutex);
            if (text.empty() || sent.find(text) == std::string_view::npos) return;
            held = true;
            const auto mine = holds;
            changed.notify_all();
            changed.wait(lock, [&] { return released || holds != mine; });
        }
    };

    struct Replace {
        std::mutex mutex;
        std::string text;
        std::string with;
        void apply(char* bytes, std::size_t size) {
            std::lock_guard lock(mutex);
            if (text.empty()) return;
            const auto at = std::string_view(bytes, size).find(text);
            if (at == std::string_view::npos) return;
            std::copy(with.begin(), with.end(), bytes + at);
            text.clear();
        }
    };

    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool ending = false;
        int waiting = 0;   // held connections not released yet
        int relaying = 0;  // released ones being set up
        bool replies_held = false;
        int replies_waiting = 0;  // answers held back now
    };

    void run(std::chrono::milliseconds answer_delay) {
        while (true) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::unique_lock lock(hold_->mutex);
            if (!hold_->holding) {
                lock.unlock();
                relay(client, answer_delay);
                continue;
            }
            ++hold_->waiting;
            hold_->changed.notify_all();
            std::thread([this, client, answer_delay, hold = hold_] {
                std::unique_lock held(hold->mutex);
                hold->changed.wait(held, [&] { return !hold->holding || hold->ending; });
                --hold->waiting;
                if (hold->ending) {
                    ::close(client);
                    hold->changed.notify_all();
                    return;
                }
                ++hold->relaying;
                held.unlock();
                relay(client, answer_delay);
                held.lock();
                --hold->relaying;
                hold->changed.notify_all();
            }).detach();
        }
    }

    void relay(int client, std::chrono::milliseconds answer_delay) {
        {
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(target_);
            (void)::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            auto muted = std::make_shared<std::atomic<bool>>(muting_new_.load());
            auto replies_muted = std::make_shared<std::atomic<bool>>(false);
            {
                std::lock_guard lock(mutex_);
                open_.push_back(client);
                open_.push_back(server);
                muted_.push_back(muted);
            }
            for (auto [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
                const auto delay = from == server ? answer_delay : std::chrono::milliseconds{};
                // What the client sends tells that it waits for an answer; what the server sends
                // first (a greeting), that its client waits for it.
                auto dropped = from == client ? dropped_ : greeting_dropped_;
                auto sent = from == client ? sent_ : replied_;
                auto gave_up = from == client ? gave_up_ : nullptr;
                const long budget = from == client ? mute_after_.load() : -1;
                auto mute_on = from == client ? mute_on_ : nullptr;
                auto reply_mute_on = from == client ? reply_mute_on_ : nullptr;
                auto hold = from == server ? hold_ : nullptr;
                auto closed = from == client ? closed_ : nullptr;
                auto send_hold = from == client ? send_hold_ : nullptr;
                auto replace = from == client ? replace_ : nullptr;
                std::thread([from, to, delay, muted, dropped, sent, gave_up, budget, mute_on,
                             reply_mute_on, replies_muted, hold, closed, send_hold, replace] {
                    char buffer[16384];
                    ssize_t n;
                    long left = budget;
                    while ((n = ::recv(from, buffer, sizeof buffer, 0)) > 0) {
                        std::this_thread::sleep_for(delay);
                        if (hold) {
                            std::unique_lock held(hold->mutex);
                            if (hold->replies_held) {
                                ++hold->replies_waiting;
                                hold->changed.notify_all();
                                hold->changed.wait(
                                    held, [&] { return !hold->replies_held || hold->ending; });
                                --hold->replies_waiting;
                            }
                        }
                        if (replace) replace->apply(buffer, static_cast<std::size_t>(n));
                        if (send_hold) {
                            const auto ahead = static_cast<ssize_t>(send_hold->ahead(
                                std::string_view(buffer, static_cast<std::size_t>(n))));
                            if (ahead > 0) {
                                if (::send(to, buffer, static_cast<std::size_t>(ahead),
                                           MSG_NOSIGNAL) != ahead)
                                    break;
                                std::memmove(buffer, buffer + ahead,
                                             static_cast<std::size_t>(n - ahead));
                                n -= ahead;
                            }
                            send_hold->pass(std::string_view(buffer, static_cast<std::size_t>(n)));
                        }
                        if (mute_on &&
                            mute_on->in(std::string_view(buffer, static_cast<std::size_t>(n))))
                            muted->store(true);
                        // Before the bytes go on, so that their reply cannot slip through.
                        if (reply_mute_on && reply_mute_on->in(std::string_view(
                                                 buffer, static_cast<std::size_t>(n))))
                            replies_muted->store(true);
                        if (!reply_mute_on && replies_muted->load()) continue;
                        if (left >= 0 && !muted->load()) {
                            const long pass = std::min<long>(n, left);
                            left -= pass;
                            if (pass > 0 && ::send(to, buffer, static_cast<std::size_t>(pass),
                                                   MSG_NOSIGNAL) != pass)
                                break;
                            if (pass == n) continue;
                            muted->store(true);
                        }
                        if (muted->load()) {
                            {
                                std::lock_guard lock(dropped->mutex);
                                dropped->any = true;
                                if (dropped->watching)
                                    dropped->text.append(buffer, static_cast<std::size_t>(n));
                            }
                            dropped->changed.notify_all();
                            continue;
                        }
                        // Bytes the other side may already hold are counted until they are
                        // recorded, so that a watch begun after it read them waits for their
                        // record rather than taking it for what comes next.
                        if (sent) {
                            std::lock_guard lock(sent->mutex);
                            ++sent->in_flight;
                        }
                        const bool passed =
                            ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                        if (sent) {
                            {
                                std::lock_guard lock(sent->mutex);
                                --sent->in_flight;
                                sent->any = sent->any || passed;
                                if (passed && sent->watching)
                                    sent->text.append(buffer, static_cast<std::size_t>(n));
                            }
                            sent->changed.notify_all();
                        }
                        if (!passed) {
                            // The server went first (it ends at a sign-off): what the client
                            // still sends is dropped, and its close is still told.
                            if (closed) {
                                while ((n = ::recv(from, buffer, sizeof buffer, 0)) > 0) {
                                }
                            }
                            break;
                        }
                    }
                    // A client that closes with bytes unread resets the connection instead.
                    const bool client_closed = n == 0 || (n < 0 && errno == ECONNRESET);
                    if (client_closed && closed) {
                        {
                            std::lock_guard lock(closed->mutex);
                            closed->any = true;
                        }
                        closed->changed.notify_all();
                    }
                    if (client_closed && gave_up && muted->load()) {
                        {
                            std::lock_guard lock(gave_up->mutex);
                            gave_up->any = true;
                        }
                        gave_up->changed.notify_all();
                    }
                    ::shutdown(to, SHUT_RDWR);
                }).detach();
            }
        }
    }

    std::uint16_t target_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::shared_ptr<std::atomic<bool>>> muted_;
    std::shared_ptr<Dropped> dropped_ = std::make_shared<Dropped>();
    std::shared_ptr<Dropped> greeting_dropped_ = std::make_shared<Dropped>();
    std::shared_ptr<Dropped> sent_ = std::make_shared<Dropped>();  // relayed, not dropped
    std::shared_ptr<Dropped> replied_ = std::make_shared<Dropped>();
    std::shared_ptr<Dropped> gave_up_ = std::make_shared<Dropped>();
    std::shared_ptr<Dropped> closed_ = std::make_shared<Dropped>();
    std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
    std::shared_ptr<MuteOn> mute_on_ = std::make_shared<MuteOn>();
    std::shared_ptr<MuteOn> reply_mute_on_ = std::make_shared<MuteOn>();
    std::shared_ptr<SendHold> send_hold_ = std::make_shared<SendHold>();
    std::shared_ptr<Replace> replace_ = std::make_shared<Replace>();
    std::atomic<bool> muting_new_ = false;
    std::atomic<long> mute_after_ = -1;  // none
    std::thread thread_;
};

}  // namespace velmo::test
