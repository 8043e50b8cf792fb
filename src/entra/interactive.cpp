/*
 * Runs a browser sign-in from the listening socket to the token request. A loopback listener is
 * opened first because its port is part of the redirect address; then a random state and verifier
 * are made, the browser is sent to the authorize page, and the wait for its return begins. The
 * state ties that return to this attempt, and the verifier, whose hash went out in the authorize
 * address, accompanies the code in the final grant. Failures come back as EntraError values:
 * cancelled, timed out, or a service error with a message.
 */
#include "entra/interactive.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "lib/owned_fd.h"
#include "lib/utf8.h"

extern char** environ;

namespace velmo::entra {

namespace {

EntraError other(std::string message) {
    return EntraError{EntraError::Service{std::move(message)}};
}

// Reads errno, so it has to be called directly after the failed call, before another one can
// overwrite the value.
std::string system_error() {
    return std::strerror(errno);
}

using Socket = lib::OwnedFd;

// The -1 for a character that is no hex digit lets query_value test and decode with the same
// function.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" is a space, "%XY" that byte, any other "%" stays; invalid UTF-8 becomes U+FFFD.
std::string query_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the byte "/". The two digits are then skipped
            // here and the loop's own step passes the "%".
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Repaired only after all bytes are decoded, because one character can span several escapes:
    // "%C3%A9" is a single "é".
    return lib::utf8_lossy(out);
}

// One line up to its line feed, read within the socket's time limit; none on failure.
std::optional<std::string> read_line(int fd) {
    std::string line;
    char buffer[8192];
    while (line.size() < sizeof buffer) {
        // Peeking finds the line feed without consuming anything; the second recv then takes only
        // the bytes up to it. From "GET / HTTP/1.1\r\n" and its headers, 16 bytes are taken and
        // the headers stay in the socket. The size passed keeps the whole line within 8192 bytes.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer - line.size(), MSG_PEEK);
        // Zero means the peer closed, a negative value an error or the receive limit; a line read
        // in part is given up in both cases.
        if (got <= 0) return std::nullopt;
        const auto* end =
            static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(got)));
        const std::size_t take =
            end ? static_cast<std::size_t>(end - buffer) + 1 : static_cast<std::size_t>(got);
        const ssize_t read = ::recv(fd, buffer, take, 0);
        if (read <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(read));
        if (end) return line;
    }
    // Reached when 8192 bytes held no line feed: the cut line is returned as it is.
    return line;
}

void answer(int fd, bool signed_in) {
    const std::string body = signed_in ? "Signed in to Velmo. You can close this tab."
                                       : "Velmo sign-in failed. Return to Velmo for details.";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The outcome is already decided, so a failed send changes nothing. MSG_NOSIGNAL keeps a tab
    // closed early from raising SIGPIPE, which would by default end the process.
    [[maybe_unused]] const auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indexes from the top. "Man" is 0x4D616E,
        // giving 19, 22, 5 and 46, so "TWFu". The casts to unsigned char stop bytes above 127 from
        // being sign-extended into the other positions.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and two give three, with no "=" added. "M" alone is
    // 0x4D0000, giving indexes 19 and 16, so "TQ".
    if (rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        if (rest == 2) out += kAlphabet[(n >> 6) & 63];
    }
    return out;
}

// Serves for both the state and the verifier. When the generator fails, the sign-in ends with an
// error instead of going on with weaker values.
std::expected<std::string, EntraError> random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::unexpected(other("system random number generator is unavailable"));
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// The hash covers the verifier's text exactly as the code grant later sends it, not the random
// bytes behind it; the server repeats the same computation to compare.
std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string authorize_url(const EntraEndpoints& endpoints, const EntraApp& app,
                          std::string_view redirect_uri, std::string_view state,
                          std::string_view challenge,
                          const std::optional<std::string>& login_hint) {
    FormFields fields{{"client_id", app.client_id},
                      {"response_type", "code"},
                      {"redirect_uri", std::string(redirect_uri)},
                      {"response_mode", "query"},
                      {"scope", full_scope(endpoints)},
                      {"state", std::string(state)},
                      {"code_challenge", std::string(challenge)},
                      {"code_challenge_method", "S256"},
                      {"prompt", "select_account"}};
    // The hint is optional: blanks around it are cut, and one made of blanks alone is left out of
    // the address.
    if (login_hint) {
        std::string hint = *login_hint;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!hint.empty() && blank(hint.back())) hint.pop_back();
        std::size_t lead = 0;
        while (lead < hint.size() && blank(hint[lead])) ++lead;
        hint.erase(0, lead);
        if (!hint.empty()) fields.emplace_back("login_hint", hint);
    }
    std::string query;
    for (const auto& [name, value] : fields) {
        if (!query.empty()) query += '&';
        query += name + "=" + percent_encode(value);
    }
    // The authority goes in unescaped, because it may be a host with ":port".
    return "https://" + endpoints.authority_host + "/" + percent_encode(app.tenant) +
           "/oauth2/v2.0/authorize?" + query;
}

OpenBrowser system_browser() {
    return [](const std::string& url) -> std::optional<std::string> {
        // The desktop's own opener, with the address as one argument: never through a shell.
        const char* argv[] = {"xdg-open", url.c_str(), nullptr};
        pid_t child = 0;
        // posix_spawnp returns its error number instead of setting errno, so the message is made
        // from rc.
        if (const int rc = posix_spawnp(&child, "xdg-open", nullptr, nullptr,
                                        const_cast<char**>(argv), environ);
            rc != 0)
            return "cannot open the browser: " + std::string(std::strerror(rc));
        int status = 0;
        // Waiting collects the child, so no zombie stays behind, and yields its exit status; a
        // signal that interrupts the wait only restarts it. The sign-in stands still until the
        // opener exits, and a browser that connects meanwhile waits in the listener's queue.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::string("cannot open the browser");
        return std::nullopt;
    };
}

std::expected<std::string, EntraError> serve_callback(int listener, std::string_view state,
                                                      const lib::CancelEvent& cancel,
                                                      std::chrono::milliseconds limit) {
    // Non-blocking, so a connection the browser dropped between poll and accept never blocks.
    const int flags = ::fcntl(listener, F_GETFL, 0);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(other(system_error()));
    // One fixed deadline for the whole wait, so connections that turn out not to be the callback
    // do not restart the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (cancel.requested()) return std::unexpected(EntraError{EntraError::Cancelled{}});
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return std::unexpected(EntraError{EntraError::TimedOut{}});
        pollfd watched[2] = {{listener, POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
        // Rounded up: with 0.4 ms left, poll gets 1 and sleeps, where 0 would make the loop spin
        // until the deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // Without a cancel descriptor only the listener is watched. A wait too long for an int is
        // capped, and the next round sleeps for what remains.
        const int ready =
            ::poll(watched, cancel.fd() >= 0 ? 2 : 1,
                   static_cast<int>(std::min<std::int64_t>(wait, std::numeric_limits<int>::max())));
        if (ready < 0 && errno != EINTR) return std::unexpected(other(system_error()));
        // A timeout, an interrupting signal and a wake by the cancel all return to the top of the
        // loop, where cancel and deadline are checked.
        if (ready <= 0 || (watched[0].revents & POLLIN) == 0) continue;
        const int accepted = ::accept(listener, nullptr, nullptr);
        if (accepted < 0) {
            // Here the connection vanished before it was taken or the call was interrupted;
            // neither says anything about the listener, so the wait continues.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            return std::unexpected(other(system_error()));
        }
        Socket connection(accepted);
        // Some systems pass the listener's non-blocking mode on to accepted sockets. It is cleared
        // so that recv really waits, for at most the five seconds set next; a client that connects
        // and sends nothing cannot hold the loop for good.
        const int connection_flags = ::fcntl(accepted, F_GETFL, 0);
        if (connection_flags >= 0) ::fcntl(accepted, F_SETFL, connection_flags & ~O_NONBLOCK);
        const timeval read_limit{5, 0};
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
        const auto line = read_line(accepted);
        // A connection without a readable request line is passed over unanswered, and the wait
        // goes on for the real return.
        if (!line || !lib::is_valid_utf8(*line)) continue;
        // The request target is the second word; only "/" and "/?..." are the callback.
        std::vector<std::string_view> words;
        std::string_view rest(*line);
        while (!rest.empty()) {
            const auto start = rest.find_first_not_of(" \t\r\n");
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const auto end = rest.find_first_of(" \t\r\n");
            // With no blank left, end is npos and substr takes the whole remainder. "GET /?code=a
            // HTTP/1.1" gives three words, the second being the target.
            words.push_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
        // Browsers also ask for things like "/favicon.ico"; such a request must not end the
        // sign-in.
        if (words.size() < 2 || (words[1] != "/" && !words[1].starts_with("/?"))) continue;
        std::map<std::string, std::string, std::less<>> values;
        // Drops the leading "/?"; a target of just "/" or "/?" leaves an empty query.
        std::string_view query = words[1].size() > 2 ? words[1].substr(2) : std::string_view();
        while (!query.empty()) {
            const auto amp = query.find('&');
            const auto part = query.substr(0, amp);
            const auto eq = part.find('=');
            const std::string name(part.substr(0, eq));
            // Other parameters are ignored, and a repeated name keeps its last value. From
            // "code=a%2Bb&state=s" come code "a+b" and state "s"; a name without "=" gets empty
            // text.
            if (name == "code" || name == "state" || name == "error" || name == "error_description")
                values[name] =
                    eq == std::string_view::npos ? std::string() : query_value(part.substr(eq + 1));
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        }
        std::expected<std::string, EntraError> outcome;
        if (const auto error = values.find("error"); error != values.end()) {
            // The user's refusal on the sign-in page is reported as a cancel, not as a service
            // error.
            if (error->second == "access_denied") {
                outcome = std::unexpected(EntraError{EntraError::Cancelled{}});
            } else {
                const auto description = values.find("error_description");
                outcome = std::unexpected(other(endpoint_error_message(
                    error->second, description == values.end()
                                       ? std::nullopt
                                       : std::optional(description->second))));
            }
        } else if (const auto got = values.find("state");
                   got == values.end() || got->second != state) {
            // Also the result when the state is absent. The check comes before the code is looked
            // at, so a code from another sign-in attempt is not used.
            outcome = std::unexpected(other("sign-in callback state does not match"));
        } else if (const auto code = values.find("code");
                   code == values.end() || code->second.empty()) {
            outcome = std::unexpected(other("sign-in callback has no authorization code"));
        } else {
            outcome = code->second;
        }
        // The page tells only success or failure; the reason goes to the caller.
        answer(accepted, outcome.has_value());
        return outcome;
    }
}

TokenResult sign_in_interactive(const EntraEndpoints& endpoints, const EntraApp& app,
                                const std::optional<std::string>& login_hint,
                                const lib::CancelEvent& cancel, const OpenBrowser& open_browser) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below for the
    // redirect address.
    address.sin_port = 0;
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener.get(), 8) < 0)
        return std::unexpected(other("cannot listen for the sign-in callback: " + system_error()));
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return std::unexpected(other(system_error()));
    // Kept in one variable because the authorize address and the code grant must name the same
    // redirect, or the platform refuses the code.
    const std::string redirect = "http://localhost:" + std::to_string(ntohs(address.sin_port));
    auto verifier = random_token();
    if (!verifier) return std::unexpected(verifier.error());
    auto state = random_token();
    if (!state) return std::unexpected(state.error());
    const std::string url =
        authorize_url(endpoints, app, redirect, *state, pkce_challenge(*verifier), login_hint);
    // A returned text means the browser did not open, so there is no return to wait for.
    if (auto refused = open_browser(url)) return std::unexpected(other(*refused));
    auto code = serve_callback(listener.get(), *state, cancel);
    if (!code) return std::unexpected(code.error());
    return authorization_code_grant(endpoints, app, *code, redirect, *verifier);
}

}  // namespace velmo::entra
