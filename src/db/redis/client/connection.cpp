/*
 * Holds one connection to a Redis server and exchanges commands and replies over it. Opening
 * resolves the host, connects, sets up TLS if asked and signs in, all against one deadline. After
 * that, requests are built in a kept buffer and written whole, while replies are parsed from a
 * read buffer that is refilled when it holds no complete one. A plain socket is driven by blocking
 * system calls and TLS by asio operations run to completion, so each call blocks its caller. A
 * failure of transport or parsing marks the connection broken, and later writes and reads are
 * refused.
 */
#include "db/redis/client/connection.h"

#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "db/driver/exit_turns.h"
#include "db/redis/client/resp_parser.h"

namespace velmo::db::redis::client {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The order of the members matters: the socket uses `io`, and the TLS stream refers to both the
// socket and the context, so each is declared after what it needs and destroyed before it.
struct Connection::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    std::optional<asio::ssl::context> ssl_context;
    std::optional<asio::ssl::stream<tcp::socket&>> tls;
    std::string buffer;   // bytes read and not yet parsed
    std::string request;  // the commands being written, kept for its capacity
    // Zero means no limit, for both time-outs.
    std::chrono::milliseconds read_timeout{0};
    std::chrono::milliseconds write_timeout{0};
    // Set when an exchange fails, because the position in the reply stream is then no longer
    // known. Only connect_woken clears it, between two addresses.
    bool broken = false;
    // The exit wakes a call blocked on the socket (exit_turns.h); declared after the socket, and
    // let go in close_socket, so it is gone before the socket closes.
    std::unique_ptr<driver::SocketExitWake> exit_wake;

    void close_socket() {
        exit_wake.reset();
        asio::error_code ignored;
        (void)socket.close(ignored);
    }

    // Runs the started asynchronous work until it is done or the time-out passes; on a time-out
    // the socket closes, so the connection is not used again.
    ClientResult<void> wait(bool& done, const asio::error_code& ec,
                            std::chrono::milliseconds timeout, std::string_view what) {
        // An io_context that has run out of work stays stopped; without the restart the next run
        // would return at once and look like a time-out.
        io.restart();
        if (timeout.count() > 0) {
            io.run_for(timeout);
        } else {
            io.run();
        }
        if (!done) {
            broken = true;
            close_socket();
            // Closing the socket only cancels the operation; its handler still has to run. It
            // refers to the caller's local variables, so it is run here, before they go out of
            // scope.
            io.restart();
            io.run();
            return std::unexpected(
                ClientError{ClientErrorKind::Timeout, std::string(what) + " timed out"});
        }
        // `ec` has a meaning only once `done` is set. Unlike a time-out, an error leaves the
        // socket open but marked broken.
        if (ec) {
            broken = true;
            const bool tls_failure = ec.category() == asio::error::get_ssl_category();
            return std::unexpected(
                ClientError{tls_failure ? ClientErrorKind::Tls : ClientErrorKind::Io,
                            ec == asio::error::eof ? std::string("Connection closed by server")
                                                   : ec.message()});
        }
        return {};
    }

    // Tries each address in turn within the time-out. The exit's wake is held from each socket's
    // opening, so a SYN that is never answered is woken too.
    ClientResult<void> connect_woken(const tcp::resolver::results_type& endpoints,
                                     const std::function<std::chrono::milliseconds()>& left) {
        // This stays the answer when the list of addresses is empty; otherwise the last address's
        // error replaces it.
        ClientResult<void> connected =
            std::unexpected(ClientError{ClientErrorKind::Io, "No address to connect to"});
        for (const auto& entry : endpoints) {
            asio::error_code ec;
            (void)socket.open(entry.endpoint().protocol(), ec);
            if (ec) {
                connected = std::unexpected(ClientError{ClientErrorKind::Io, ec.message()});
                continue;
            }
            exit_wake = driver::SocketExitWake::unless_exiting(socket.native_handle());
            // No wake is given once the exit has begun, so the whole attempt ends here and no
            // other address is tried.
            if (!exit_wake) {
                close_socket();
                return std::unexpected(ClientError{ClientErrorKind::Io, "Connect cancelled"});
            }
            bool done = false;
            asio::error_code result;
            socket.async_connect(entry.endpoint(), [&](const asio::error_code& e) {
                result = e;
                done = true;
            });
            // asio has begun the connect: a wake that came just before it is seen here.
            driver::connect_under_way(socket.native_handle());
            connected = wait(done, result, left(), "Connect");
            if (connected) return connected;
            // `left` counts down to one deadline for all addresses, so a time-out means none is
            // left for the next one. wait() has already closed the socket.
            if (connected.error().kind == ClientErrorKind::Timeout) return connected;
            // The same socket object is opened again in the next turn, which would fail while it
            // is still open.
            close_socket();
            broken = false;  // the next address gets a socket of its own
        }
        return connected;
    }

    // A plain socket is used blocking, each time-out as the socket's own, so a round trip is one
    // send and one receive; TLS goes through asio's stream.
    bool plain_blocking = false;
    // The values last set on the socket, so setsockopt runs only when a time-out changes. Zero
    // matches a new socket, which has no time-out.
    std::chrono::milliseconds applied_read{0};
    std::chrono::milliseconds applied_write{0};
    std::size_t parsed_from = 0;  // bytes of `buffer` already handed out as replies

    // Splits the milliseconds into seconds and microseconds: 1500 gives tv_sec 1 and tv_usec
    // 500000. A timeval of zero turns the socket's time-out off.
    void apply_timeout(int option, std::chrono::milliseconds wanted,
                       std::chrono::milliseconds& applied) {
        if (wanted == applied) return;
        timeval tv{};
        if (wanted.count() > 0) {
            tv.tv_sec = static_cast<time_t>(wanted.count() / 1000);
            tv.tv_usec = static_cast<suseconds_t>((wanted.count() % 1000) * 1000);
        }
        ::setsockopt(socket.native_handle(), SOL_SOCKET, option, &tv, sizeof tv);
        applied = wanted;
    }

    // Takes the error as an argument because closing the socket can overwrite errno. On a blocking
    // socket, EAGAIN is how an expired SO_RCVTIMEO or SO_SNDTIMEO shows itself.
    ClientResult<void> plain_failure(int error, std::string_view what) {
        broken = true;
        close_socket();
        if (error == EAGAIN || error == EWOULDBLOCK)
            return std::unexpected(
                ClientError{ClientErrorKind::Timeout, std::string(what) + " timed out"});
        return std::unexpected(ClientError{
            ClientErrorKind::Io, std::error_code(error, std::system_category()).message()});
    }

    // `bytes` has to stay unchanged until this returns, since the asynchronous write only refers
    // to it.
    ClientResult<void> write_all(const std::string& bytes) {
        if (broken)
            return std::unexpected(ClientError{ClientErrorKind::Io, "Connection is closed"});
        if (plain_blocking) {
            apply_timeout(SO_SNDTIMEO, write_timeout, applied_write);
            std::string_view rest(bytes);
            // send may accept only part: with 10 of 25 bytes taken, the next turn offers the other
            // 15. The time-out applies to each send, not to the whole request.
            while (!rest.empty()) {
                // With MSG_NOSIGNAL, writing to a connection the peer has closed returns an error
                // instead of raising SIGPIPE, which by default ends the process.
                const auto sent =
                    ::send(socket.native_handle(), rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR) continue;
                if (sent < 0) return plain_failure(errno, "Write");
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
            return {};
        }
        bool done = false;
        asio::error_code result;
        // Captures by reference, which works because wait() does not return before the handler has
        // run.
        auto handler = [&](const asio::error_code& ec, std::size_t) {
            result = ec;
            done = true;
        };
        if (tls) {
            asio::async_write(*tls, asio::buffer(bytes), handler);
        } else {
            asio::async_write(socket, asio::buffer(bytes), handler);
        }
        return wait(done, result, write_timeout, "Write");
    }

    // The request is built in one kept buffer; one that grew for a large value lets it go.
    template <class Build>
    ClientResult<void> write_request(const Build& build) {
        constexpr std::size_t kKeptRequestBytes = 1 << 20;
        // Clearing keeps the capacity, so usual requests need no new allocation.
        request.clear();
        build(request);
        auto written = write_all(request);
        // Above 1 MiB the memory is really released by swapping with an empty string, as clear()
        // would keep it. This happens after a failed write too.
        if (request.capacity() > kKeptRequestBytes) std::string().swap(request);
        return written;
    }

    // Reads what has come onto the end of `buffer`, neither cleared first nor copied. The read
    // asks for at least as much as is waiting unparsed, so a long reply is parsed a few times,
    // not once per 64 KiB.
    ClientResult<void> read_more() {
        if (broken)
            return std::unexpected(ClientError{ClientErrorKind::Io, "Connection is closed"});
        // The replies already handed out are dropped here, once per read, so only the unparsed
        // rest is moved to the front.
        if (parsed_from > 0) {
            buffer.erase(0, parsed_from);
            parsed_from = 0;
        }
        // With 10 KiB waiting it asks for 64 KiB, with 300 KiB waiting for another 300 KiB, so the
        // buffer can double with each read of a long reply.
        const std::size_t want = std::max<std::size_t>(std::size_t{64} * 1024, buffer.size());
        const std::size_t used = buffer.size();
        if (plain_blocking) {
            apply_timeout(SO_RCVTIMEO, read_timeout, applied_read);
            ssize_t got = 0;
            int error = 0;
            for (;;) {
                // recv writes straight into the string's spare room, and the returned length keeps
                // only what arrived; a failed call leaves the old length. errno is saved at once,
                // before the string's own work can change it.
                buffer.resize_and_overwrite(used + want, [&](char* data, std::size_t) {
                    got = ::recv(socket.native_handle(), data + used, want, 0);
                    error = errno;
                    return used + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
                });
                // A signal interrupted the call before any data came. The buffer still has its old
                // length, so the same read is simply repeated.
                if (got < 0 && error == EINTR) continue;
                break;
            }
            if (got < 0) return plain_failure(error, "Read");
            // `want` is never zero, so zero bytes can only mean that the server has closed its
            // side.
            if (got == 0) {
                broken = true;
                return std::unexpected(
                    ClientError{ClientErrorKind::Io, "Connection closed by server"});
            }
            return {};
        }
        bool done = false;
        asio::error_code result;
        std::size_t got = 0;
        auto handler = [&](const asio::error_code& ec, std::size_t n) {
            result = ec;
            got = n;
            done = true;
        };
        // asio fills the memory later, so the string is given its full size now and must not be
        // touched until wait() returns. The pointer below is taken after this step, as growing may
        // move the bytes.
        buffer.resize_and_overwrite(used + want, [](char*, std::size_t size) { return size; });
        const auto free_end = asio::buffer(buffer.data() + used, want);
        if (tls) {
            tls->async_read_some(free_end, handler);
        } else {
            socket.async_read_some(free_end, handler);
        }
        auto waited = wait(done, result, read_timeout, "Read");
        // Cuts off the part that was not filled. After a failure the length goes back to what it
        // was, so unfilled bytes are never parsed.
        buffer.resize(used + (waited ? got : 0));
        return waited;
    }

    // Tries to parse first and reads only when the bytes at hand hold no complete reply, so
    // replies that arrived together need no further system call.
    ClientResult<RedisReply> read_reply() {
        for (;;) {
            auto parsed = parse_reply(std::string_view(buffer).substr(parsed_from));
            if (!parsed) {
                // After malformed bytes there is no telling where the next reply begins, so the
                // connection cannot go on.
                broken = true;
                return std::unexpected(ClientError{ClientErrorKind::Protocol, parsed.error()});
            }
            if (auto& done = *parsed; done.has_value()) {
                // Pipelined replies are taken from the front without moving the rest each time.
                parsed_from += done->consumed;
                // With "+OK\r\n+OK\r\n" in the buffer, the first call moves `parsed_from` to 5 and
                // the second to 10, the buffer's size, so both are reset.
                if (parsed_from == buffer.size()) {
                    // The reply is handed out after this, so it has to own its bytes and not point
                    // into the buffer.
                    buffer.clear();
                    parsed_from = 0;
                }
                return std::move(done->reply);
            }
            if (auto more = read_more(); !more) return std::unexpected(more.error());
        }
    }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs Impl to be a complete type.
Connection::~Connection() = default;

namespace {

// Prepares the stream but does no handshake. The asio calls used here report failure by throwing,
// and the catch turns that into a Tls error.
ClientResult<void> set_up_tls(Connection::Impl& c, const ConnectInfo& info) {
    try {
        auto& context = c.ssl_context.emplace(asio::ssl::context::tls_client);
        if (info.tls.verify_peer) {
            // A given root certificate is used in place of the system's default store, not in
            // addition to it.
            if (info.tls.root_pem) {
                context.add_certificate_authority(asio::buffer(*info.tls.root_pem));
            } else {
                context.set_default_verify_paths();
            }
            context.set_verify_mode(asio::ssl::verify_peer);
        } else {
            context.set_verify_mode(asio::ssl::verify_none);
        }
        if (info.tls.identity) {
            context.use_certificate_chain(asio::buffer(info.tls.identity->certificate_pem));
            context.use_private_key(asio::buffer(info.tls.identity->key_pem),
                                    asio::ssl::context::pem);
        }
        // The stream holds a reference to the already connected socket, and both it and the
        // context stay in Impl for as long as the connection lives.
        auto& stream = c.tls.emplace(c.socket, context);
        // The name is checked as part of verifying the certificate, so verify_host has an effect
        // only together with verify_peer.
        if (info.tls.verify_peer && info.tls.verify_host) {
            // OpenSSL's own check, so a mismatch is reported as one (a callback's refusal reads
            // as an untrusted certificate).
            X509_VERIFY_PARAM* check = SSL_get0_param(stream.native_handle());
            // A wildcard in the certificate may then stand for a whole label only, not for part of
            // one.
            X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            asio::error_code not_ip;
            (void)asio::ip::make_address(info.host, not_ip);
            // A host that parses as an IP address is compared with the certificate's IP entries,
            // any other with its names. OpenSSL returns 1 on success.
            const int set = not_ip ? X509_VERIFY_PARAM_set1_host(check, info.host.c_str(), 0)
                                   : X509_VERIFY_PARAM_set1_ip_asc(check, info.host.c_str());
            if (set != 1)
                throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                        "Invalid host name " + info.host);
        }
        // Names the wanted host in the handshake, so a server with several certificates can pick
        // the right one; it has to be set before the handshake starts.
        SSL_set_tlsext_host_name(stream.native_handle(), info.host.c_str());
    } catch (const std::system_error& e) {
        return std::unexpected(ClientError{ClientErrorKind::Tls, e.what()});
    }
    return {};
}

// The two codes count only at the start, the two phrases anywhere: "ERR invalid password" matches
// by its phrase.
bool is_auth_refusal(std::string_view text) {
    return text.starts_with("WRONGPASS") || text.starts_with("NOAUTH") ||
           text.find("Authentication required") != std::string_view::npos ||
           text.find("invalid password") != std::string_view::npos;
}

}  // namespace

ClientResult<std::unique_ptr<Connection>> Connection::open(const ConnectInfo& info,
                                                           std::chrono::milliseconds timeout) {
    auto impl = std::make_unique<Impl>();
    auto& c = *impl;
    const auto deadline = Clock::now() + timeout;
    auto left = [&] {
        // Zero means "no limit" to wait(), so it is returned only when the caller set none. A
        // deadline that has passed gives 1 ms instead, or the remaining steps would wait forever.
        if (timeout.count() <= 0) return std::chrono::milliseconds(0);
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(rest, std::chrono::milliseconds(1));
    };

    tcp::resolver resolver(c.io);
    asio::error_code ec;
    // Resolving runs synchronously, and the time it takes is taken off what left() gives the later
    // steps.
    auto endpoints = resolver.resolve(info.host, std::to_string(info.port), ec);
    if (ec) return std::unexpected(ClientError{ClientErrorKind::Io, ec.message()});

    bool done = false;
    asio::error_code result;
    if (auto connected = c.connect_woken(endpoints, left); !connected)
        return std::unexpected(connected.error());
    (void)c.socket.set_option(tcp::no_delay(true), ec);
    if (!info.tls.enabled) {
        (void)c.socket.native_non_blocking(false, ec);
        // The asynchronous connect leaves the descriptor non-blocking. Only if it could be
        // switched back are the direct send and recv calls used; otherwise the plain socket goes
        // on through asio.
        c.plain_blocking = !ec;
    }

    if (info.tls.enabled) {
        if (auto ready = set_up_tls(c, info); !ready) return std::unexpected(ready.error());
        if (!c.tls) return std::unexpected(ClientError{ClientErrorKind::Tls, "TLS was not set up"});
        auto& tls = *c.tls;
        done = false;
        tls.async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) {
            result = e;
            done = true;
        });
        if (auto waited = c.wait(done, result, left(), "TLS handshake"); !waited) {
            auto error = waited.error();
            // Every handshake failure counts as a TLS one, time-outs and closed connections
            // included.
            error.kind = ClientErrorKind::Tls;
            // "certificate verify failed" alone does not say why: the check's own reason
            // (expired, host name mismatch, unknown issuer) goes with it.
            const long verified = SSL_get_verify_result(tls.native_handle());
            if (verified != X509_V_OK)
                error.text += std::string(" (") + X509_verify_cert_error_string(verified) + ")";
            return std::unexpected(error);
        }
    }

    auto connection = std::unique_ptr<Connection>(new Connection(std::move(impl)));
    // What is left is fixed at this point: the sign-in's write and its read each get this much.
    connection->set_timeouts(left(), left());
    // An empty password is treated like none, so it leads to the PING probe and not to AUTH.
    const bool has_password = info.password && !info.password->empty();
    if (has_password) {
        Command auth{"AUTH"};
        // A user name makes it the three-word form, AUTH user password; without one only the
        // password follows.
        if (info.user && !info.user->empty()) auth.push_back(*info.user);
        auth.push_back(*info.password);
        auto reply = connection->command(auth);
        if (!reply) return std::unexpected(reply.error());
        // An error reply from the server is still a reply that was read successfully, so it has to
        // be looked for in the value.
        if (const auto* error = std::get_if<RedisReply::Error>(&reply->value)) {
            return std::unexpected(ClientError{
                is_auth_refusal(error->text) ? ClientErrorKind::Auth : ClientErrorKind::Server,
                error->text});
        }
    } else {
        // Without a password nothing above has asked the server, and one that requires a
        // sign-in would only refuse the first real command. Other refusals of the probe (an ACL
        // without PING, a busy script) leave the connection to the commands that follow.
        auto reply = connection->command({"PING"});
        if (!reply) return std::unexpected(reply.error());
        if (const auto* error = std::get_if<RedisReply::Error>(&reply->value);
            error && is_auth_refusal(error->text)) {
            return std::unexpected(ClientError{ClientErrorKind::Auth, error->text});
        }
    }
    // Lifts the opening's limits: from here on calls wait without end until the caller sets
    // time-outs.
    connection->set_timeouts({}, {});
    return connection;
}

// Only stores the values; the next write or read passes them on to the socket or to wait().
void Connection::set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    impl_->read_timeout = read;
    impl_->write_timeout = write;
}

// Puts all commands into one buffer and writes it in one go. No reply is read, so the caller has
// to call read_reply() once for each command that answers.
ClientResult<void> Connection::send(const std::vector<Command>& commands) {
    return impl_->write_request([&](std::string& out) {
        for (const auto& words : commands) append_command(out, words);
    });
}

ClientResult<RedisReply> Connection::read_reply() {
    return impl_->read_reply();
}

ClientResult<void> Connection::send_empty_line() {
    return impl_->write_request([](std::string& out) { out += "\r\n"; });
}

// Takes the next reply in the stream as its own, so no reply to an earlier send() may still be
// waiting. A server's error reply is returned as a value, not as a failure.
ClientResult<RedisReply> Connection::command(const Command& words) {
    auto sent = impl_->write_request([&](std::string& out) { append_command(out, words); });
    if (!sent) return std::unexpected(sent.error());
    return read_reply();
}

// Writes the whole batch before reading, then takes the replies in the order of the commands:
// three commands give three replies. An error reply keeps its place among them, but a failed read
// returns only the failure and drops the replies collected so far.
ClientResult<std::vector<RedisReply>> Connection::pipeline(const std::vector<Command>& commands) {
    if (auto sent = send(commands); !sent) return std::unexpected(sent.error());
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto reply = read_reply();
        if (!reply) return std::unexpected(reply.error());
        replies.push_back(std::move(*reply));
    }
    return replies;
}

bool Connection::broken() const {
    return impl_->broken;
}
bool Connection::encrypted() const {
    return impl_->tls.has_value();
}
// The connection still owns the descriptor, so the caller must not close it.
int Connection::native_socket() {
    return impl_->socket.native_handle();
}

std::string address_text(std::string_view host, std::uint16_t port) {
    std::string text;
    // A host that contains a colon is put in brackets, so that the port's colon stays distinct:
    // "a:b" and 1 give "[a:b]:1".
    if (host.find(':') != std::string_view::npos) {
        text = "[" + std::string(host) + "]";
    } else {
        text = std::string(host);
    }
    return text + ":" + std::to_string(port);
}

}  // namespace velmo::db::redis::client
