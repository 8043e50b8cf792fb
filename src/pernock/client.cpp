/*
 * Signs a TDS connection in, sends SQL batches, RPC calls and attentions over it, and reads the
 * answers token by token. A request first drops what an earlier response left on the wire, then
 * goes out through send, and a QueryStream pulls its response. The streams borrow the client and
 * share its wire, its latest column metadata and its session state, so a new request cuts off a
 * stream that is still open. When a read is cancelled or runs out of time, pull has the server
 * stop the command and reads up to the acknowledgement. If that fails while the answer is being
 * read, the connection is closed and guard refuses further requests.
 */
#include "pernock/client.h"

#include <unistd.h>

#include "lib/log.h"
#include "pernock/encryption.h"
#include "pernock/login7.h"
#include "pernock/prelogin_framer.h"
#include "pernock/tls_stream.h"
#include "pernock/value_decoder.h"

namespace velmo::pernock {

namespace {

// A text between double quotes, with quotes and backslashes escaped and control characters as
// \u{hex}.
std::string quoted_text(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and count as a
        // control character. As unsigned it passes through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\u{";
            if (u >= 16) out += digits[u >> 4];
            out += digits[u & 15];
            out += '}';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Rewraps the error of one Result so that a function with another result type can return it. The
// argument must hold an error; callers test it first.
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

constexpr const char* cancelled_write_text =
    "connection was left in an inconsistent state by a cancelled write and can no longer be used; "
    "open a new connection";
constexpr const char* out_of_sync_text =
    "connection was left out of sync with the server by a command timeout (the previous response "
    "is only partly read) and can no longer be used; open a new connection";

// Whole seconds print without a fraction, zero included: 3000 gives "3s", 1500 gives "1.5s", 250
// gives "250ms".
std::string millis_text(Millis m) {
    if (m.count() % 1000 == 0) return std::to_string(m.count() / 1000) + "s";
    if (m.count() >= 1000) {
        // Adding 1000 before cutting the first digit keeps the fraction's leading zeros: for 1050
        // the remainder 50 becomes "1050", then "050", and the text "1.050" is trimmed to "1.05".
        // The trimming stops at a non-zero digit, since whole seconds returned above.
        std::string s = std::to_string(m.count() / 1000) + "." +
                        std::to_string(1000 + m.count() % 1000).substr(1);
        while (s.back() == '0') s.pop_back();
        return s + "s";
    }
    return std::to_string(m.count()) + "ms";
}

std::string handshake_timeout_text(Millis bound) {
    return "the connection handshake (prelogin, TLS negotiation and login) did not complete "
           "within " +
           millis_text(bound) +
           "; the server accepted the TCP connection but did not finish the handshake in time (it "
           "may have stalled, or be responding too slowly for the configured bound).";
}

// The SQL batch payload: the transaction descriptor header, then the text as UTF-16LE.
std::vector<std::uint8_t> batch_payload(std::string_view text, std::uint64_t transaction) {
    std::vector<std::uint8_t> out;
    // Appends the low n bytes of v, least significant first: le(22, 4) gives 16 00 00 00.
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Both lengths count their own four bytes: 18 is 4 + 2 + 8 + 4 for the inner header, and 22
    // adds the 4 of this outer length. A field added below must change both.
    le(22, 4);
    le(18, 4);
    le(2, 2);
    le(transaction, 8);
    le(1, 4);
    const auto units = utf8_to_utf16le(text);
    out.insert(out.end(), units.begin(), units.end());
    return out;
}

}  // namespace

// Sums rows_affected, which also holds the counts of statements inside procedures and a 0 for a
// statement that reported none. An empty result gives 0.
std::uint64_t execute_result_total(const ExecuteResult& r) {
    std::uint64_t total = 0;
    for (auto n : r.rows_affected) total += n;
    return total;
}

Client::~Client() = default;

Result<std::unique_ptr<Client>> Client::connect(const Config& config) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Client> client(new Client(config));
    client->wire_.lossy_text = config.lossy_text;
    auto& transport = client->wire_.transport();
    const auto deadline_after =
        [](std::optional<Millis> bound) -> std::optional<std::chrono::steady_clock::time_point> {
        if (!bound) return std::nullopt;
        // A bound too large to add stands for thirty years.
        constexpr Millis far = std::chrono::hours(24 * 365 * 30);
        return std::chrono::steady_clock::now() + std::min(*bound, far);
    };
    transport.hold_while_open(config.hold_while_open);
    transport.connect_under_way(config.connect_under_way);
    // The limit is a deadline on the transport, and connect gets no bound of its own. It is lifted
    // before the result is tested, so neither outcome leaves it behind.
    transport.set_deadline(deadline_after(config.connect_timeout));
    auto connected = transport.connect(config.host, config.effective_port(), std::nullopt);
    transport.set_deadline(std::nullopt);
    if (!connected) return std::unexpected(connected.error());
    // The handshake has a time of its own, whatever the connect took.
    const std::optional<Millis> bound = config.handshake_timeout;
    // Computed once and kept, so that the test after a failure compares against the same instant
    // that bounded the waits.
    const auto deadline = deadline_after(bound);
    transport.set_deadline(deadline);
    auto signed_in = client->sign_in();
    transport.set_deadline(std::nullopt);
    if (!signed_in) {
        const auto& e = signed_in.error();
        // The timeout text is used only when the handshake's own deadline has passed. A TimedOut
        // error that arises earlier keeps its own message.
        if (bound && deadline && e.variant == TdsError::Variant::Io &&
            e.io_kind == IoKind::TimedOut && std::chrono::steady_clock::now() >= *deadline)
            return std::unexpected(TdsError::io(IoKind::TimedOut, handshake_timeout_text(*bound)));
        return std::unexpected(e);
    }
    return client;
}

// Joins packet payloads up to the one marked last. The PRELOGIN answer is read this way because it
// is decoded as one block, not as tokens. The bound is handed to each packet read, so it does not
// limit the total.
Result<std::vector<std::uint8_t>> Client::read_whole_message(std::optional<Millis> bound) {
    std::vector<std::uint8_t> out;
    for (;;) {
        auto p = wire_.read_packet(bound);
        if (!p) return fail(p);
        out.insert(out.end(), p->payload.begin(), p->payload.end());
        if (p->last()) return out;
    }
}

// Runs the TLS handshake over the bare TCP stream and then puts the TLS stream into the transport.
// With inside_prelogin the framer wraps the handshake in PRELOGIN packets; strict mode passes
// false. On failure the transport is not switched to TLS.
Result<void> Client::start_tls(bool inside_prelogin) {
    auto& transport = wire_.transport();
    auto framer = std::make_unique<PreloginFramer>(transport.tcp(), inside_prelogin);
    auto stream = tls::TlsStream::open(config_, std::move(framer), std::nullopt);
    if (!stream) return std::unexpected(stream.error());
    // The version is read before the next line moves the stream away.
    session_.tls_version = (*stream)->protocol_version();
    transport.encrypt(std::move(*stream));
    return {};
}

// Needs a connected transport. The steps follow the protocol's order: TLS first for strict,
// PRELOGIN, TLS for the other levels, the login, an NTLM exchange if Windows sign-in is used, and
// last the tokens that accept or refuse the session.
Result<void> Client::sign_in() {
    const std::optional<Millis> bound;  // the sign-in's deadline bounds every wait
    const bool strict = config_.encryption == EncryptionLevel::Strict;
    // TDS 8.0: TLS comes first, and everything, PRELOGIN included, travels inside it.
    if (strict) {
        lib::log::debug("Performing a TLS handshake (TDS 8.0 strict)");
        if (auto r = start_tls(false); !r) return r;
        lib::log::debug("TLS handshake successful");
    }
    lib::log::debug("Handshake stage: sending TDS prelogin");
    PreloginMessage hello;
    hello.encryption = config_.encryption;
    hello.fed_auth_required = config_.auth == AuthMethod::AccessToken;
    hello.instance_name = config_.instance_name.value_or("");
    if (auto r = send(PacketType::PreLogin, encode_prelogin(hello)); !r) return r;
    auto answer_bytes = read_whole_message(bound);
    if (!answer_bytes) return fail(answer_bytes);
    auto answer = decode_prelogin(*answer_bytes);
    if (!answer) return fail(answer);
    // An instance text in the answer counts as a refusal only if the configuration named an
    // instance. Otherwise it is ignored.
    if (config_.instance_name && !answer->instance_name.empty())
        return protocol_error("server rejected the requested instance " +
                              quoted_text(*config_.instance_name) +
                              " (INSTOPT validity byte was non-zero, got " +
                              quoted_text(answer->instance_name) + ")");
    auto negotiated = negotiate_encryption(config_.encryption, answer->encryption);
    if (!negotiated) return fail(negotiated);
    lib::log::debug("Handshake stage: prelogin complete, negotiated encryption = {}",
                    encryption_name(*negotiated));
    // TDS 7.x: the handshake runs inside PRELOGIN packets, then TLS goes straight on TCP.
    if (*negotiated == EncryptionLevel::NotSupported) {
        lib::log::warn(
            "TLS encryption is not enabled. All traffic including the login credentials are not "
            "encrypted.");
    } else if (*negotiated == EncryptionLevel::Strict) {
        lib::log::debug("Already in a TLS stream (TDS 8.0 strict), skipping handshake.");
    } else {
        // Off comes through here too: the login still travels encrypted, and TLS is dropped after
        // it.
        lib::log::debug("Performing a TLS handshake");
        if (auto r = start_tls(true); !r) return r;
        lib::log::debug("TLS handshake successful");
    }
    lib::log::debug("Handshake stage: sending login");

    LoginMessage login;
    login.packet_size = config_.packet_size;
    // The computer's name as LOGIN7 carries it: at most 15 characters.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The buffer starts zeroed and its last byte is not offered to gethostname, so the text ends
    // even if a long name was cut. The 15-character limit applies to this fallback; a configured
    // name is passed on as it is.
    login.host_name = config_.client_host_name.value_or(std::string(host).substr(0, 15));
    login.user = config_.user;
    login.password = config_.password.reveal();
    login.app_name = config_.application_name;
    login.server_name = config_.host;
    login.database = config_.database;
    login.set_readonly(config_.readonly);
    if (config_.auth == AuthMethod::AccessToken) {
        // Tested before the login is encoded, so an empty token ends the sign-in without a login
        // being sent.
        if (config_.access_token.reveal().empty())
            return protocol_error("access-token sign-in needs a token from the sign-in service");
        login.user.clear();
        login.password.clear();
        login.access_token = config_.access_token.reveal();
        // The flag and the nonce come from the server's PRELOGIN answer, so this branch depends on
        // that answer having been decoded.
        login.fed_auth_echo = answer->fed_auth_required;
        login.nonce = answer->nonce;
    }
    std::optional<ntlm::Credentials> windows;
    if (config_.auth == AuthMethod::Windows) {
        // The login carries just the opening NTLM message. The credentials stay in this local
        // until the server's challenge arrives and the second message can be built from both.
        windows = ntlm::credentials(config_.user, config_.password.reveal(),
                                    config_.service_principal_name());
        login.sspi = ntlm::negotiate_message();
    }
    if (config_.auth == AuthMethod::Windows || config_.auth == AuthMethod::None) {
        login.user.clear();
        // Overwritten before clear(), because clear() sets the length to zero and leaves the
        // characters in the buffer.
        std::fill(login.password.begin(), login.password.end(), '\0');
        login.password.clear();
    }
    auto payload = encode_login7(login);
    std::fill(login.password.begin(), login.password.end(), '\0');
    std::fill(login.access_token.begin(), login.access_token.end(), '\0');
    // The result is tested only after the payload has been overwritten, so the encoded password or
    // token is wiped on a failed send as well.
    auto sent = send(PacketType::TDSv7Login, payload, true);
    std::fill(payload.begin(), payload.end(), 0);
    if (!sent) return sent;
    // Encryption for the sign-in only: the server's answer and all after it come in the clear.
    if (*negotiated == EncryptionLevel::Off) {
        lib::log::warn("Turning TLS off after a login. All traffic from here on is not encrypted.");
        // The place matters: any earlier and the login would go out in the clear, any later and
        // the server's unencrypted answer would be read as TLS.
        wire_.transport().decrypt();
    }
    // Taken after the possible switch back to plain TCP, so it describes the traffic after the
    // sign-in. With Off it is false, and the version noted during the handshake is emptied.
    session_.encrypted = wire_.transport().encrypted();
    if (!session_.encrypted) session_.tls_version.clear();
    if (windows) {
        // One challenge, one answer; the login answer that follows decides.
        auto challenge = read_sspi_challenge(bound);
        if (!challenge) return fail(challenge);
        auto answer_message = ntlm::authenticate_message(*windows, *challenge);
        if (!answer_message) return fail(answer_message);
        if (answer_message->empty())
            return protocol_error("NTLM handshake produced no response to the server challenge");
        if (auto r = send(PacketType::TDSv7Login, *answer_message); !r) return r;
    }

    MessageReader reader(wire_, bound);
    TokenReader tokens(reader, columns_, compute_);
    std::optional<TokenError> error;
    std::optional<TokenEnvChange> routing;  // the client follows no redirection itself
    bool acknowledged = false;
    bool fed_auth_acknowledged = false;
    // The first DONE decides the sign-in; DONEPROC and DONEINPROC do not.
    bool done = false;
    while (!done) {
        auto t = tokens.next();
        if (!t) return fail(t);
        if (!*t) break;
        // The first server error is kept and the loop reads on, so that the tokens up to DONE are
        // still applied to the session.
        if (auto* e = std::get_if<TokenError>(&**t); e && !error) error = *e;
        if (auto* env = std::get_if<TokenEnvChange>(&**t); env && env->kind == 20) routing = *env;
        if (std::holds_alternative<TokenLoginAck>(**t)) acknowledged = true;
        // The acknowledgement is recognised by its feature id alone; its data is not looked at.
        if (const auto* ack = std::get_if<TokenFeatureExtAck>(&**t))
            for (const auto& [id, data] : ack->features) fed_auth_acknowledged |= id == 0x02;
        if (const auto* d = std::get_if<TokenDone>(&**t)) done = d->kind == TokenDone::Kind::Done;
        observe(**t);
    }
    if (!done) return protocol_error("Never got DONE token.");
    // The order of these tests sets which error the caller sees: a server error comes before a
    // redirection, and a redirection before a missing acknowledgement.
    if (error) return std::unexpected(TdsError::from_server(*error));
    if (routing)
        return std::unexpected(TdsError::routing(routing->routing_host, routing->routing_port));
    if (!acknowledged)
        return protocol_error("the server ended the sign-in without acknowledging it");
    if (config_.auth == AuthMethod::AccessToken && !fed_auth_acknowledged)
        return protocol_error("the server signed in without acknowledging the access token");
    lib::log::debug("Handshake stage: login complete");
    return {};
}

// Reads the message to its end even after the challenge was found, so that the next reader starts
// at a new message. A challenge takes precedence over an error token in the same answer; of
// several challenges the first is used.
Result<std::vector<std::uint8_t>> Client::read_sspi_challenge(std::optional<Millis> bound) {
    MessageReader reader(wire_, bound);
    TokenReader tokens(reader, columns_, compute_);
    std::optional<TokenError> error;
    std::optional<std::vector<std::uint8_t>> challenge;
    for (;;) {
        auto t = tokens.next();
        if (!t) return fail(t);
        auto& token = *t;
        if (!token) break;
        if (auto* e = std::get_if<TokenError>(&*token); e && !error) error = *e;
        if (auto* sspi = std::get_if<TokenSspi>(&*token); sspi && !challenge)
            challenge = std::move(sspi->bytes);
        observe(*token);
    }
    if (challenge) return std::move(*challenge);
    if (error) return std::unexpected(TdsError::from_server(*error));
    return protocol_error("Never got SSPI token.");
}

bool Client::observe_transaction(const TokenEnvChange& env) {
    switch (env.kind) {
        case 8:
        case 11: {  // begin transaction, or enlist in a distributed one
            // The descriptor is little-endian: bytes 01 02 followed by zeros give 0x0201. Fewer
            // than eight bytes leave the upper part zero, and bytes past the eighth are ignored.
            std::uint64_t d = 0;
            for (std::size_t i = 0; i < env.new_bytes.size() && i < 8; ++i)
                d |= static_cast<std::uint64_t>(env.new_bytes[i]) << (8 * i);
            session_.transaction = d;
            break;
        }
        // commit, rollback, defect, ended; 18: the reset was done
        case 9:
        case 10:
        case 12:
        case 17:
        case 18:
            session_.transaction = 0;
            break;
        // Other kinds leave both the descriptor and transaction_known untouched.
        default:
            return false;
    }
    // These changes state the new situation outright, so they also settle a state that was unknown
    // after dropped bytes.
    session_.transaction_known = true;
    return true;
}

// Called for the tokens of the sign-in and for those pulled from a response. Transaction changes
// are tried first; token types not named here pass without effect.
void Client::observe(const ReceivedToken& token) {
    if (const auto* env = std::get_if<TokenEnvChange>(&token)) {
        if (observe_transaction(*env)) return;
        switch (env->kind) {
            case 1:
                session_.database = env->new_text;
                break;
            case 2:
                session_.language = env->new_text;
                break;
            case 7:
                // A value of another length keeps the earlier collation. The first four bytes form
                // a little-endian number and the fifth stands alone: 09 04 D0 00 34 gives
                // 0x00D00409 and 0x34.
                if (env->new_bytes.size() == 5)
                    session_.collation = Collation{
                        static_cast<std::uint32_t>(env->new_bytes[0] | env->new_bytes[1] << 8 |
                                                   env->new_bytes[2] << 16 |
                                                   env->new_bytes[3] << 24),
                        env->new_bytes[4]};
                break;
            default:
                break;
        }
    } else if (const auto* info = std::get_if<TokenInfo>(&token)) {
        // Messages pile up until the next request clears the list, so those of the sign-in can be
        // read until the first query.
        session_.messages.push_back(*info);
    } else if (const auto* ack = std::get_if<TokenLoginAck>(&token)) {
        session_.tds_version = ack->tds_version;
        session_.server_program = ack->program;
        session_.server_version = ack->program_version;
    }
}

// Nothing in this class resets either flag, so once one is set each later request fails here
// before it writes.
Result<void> Client::guard() const {
    if (wire_.write_in_progress) return protocol_error(cancelled_write_text);
    if (wire_.out_of_sync) return protocol_error(out_of_sync_text);
    return {};
}

// Brings the wire to the end of the previous response; otherwise the next request's reader would
// take the old packets for its answer. The bytes already buffered go first, then whole packets
// until the message is complete. Nothing is parsed, so the transaction state becomes unknown if
// anything was dropped. The bound applies to each packet.
Result<void> Client::flush_stream() {
    if (auto g = guard(); !g) return g;
    if (!wire_.unread.empty()) session_.transaction_known = false;
    wire_.unread.clear();
    while (!wire_.message_complete) {
        auto p = wire_.read_packet(config_.attention_timeout);
        if (!p) {
            wire_.write_in_progress = true;  // the stream can no longer be trusted
            return fail(p);
        }
        session_.transaction_known = false;
        lib::log::warn("Flushing unhandled packet from the wire. Please consume your streams!");
    }
    return {};
}

Result<void> Client::send(PacketType type, std::span<const std::uint8_t> payload, bool secret) {
    if (auto g = guard(); !g) return g;
    // The request for a reset is taken and cleared before the write, so one message carries it,
    // even if that write fails. When guard refuses, it stays set for later.
    const bool reset = reset_next_;
    reset_next_ = false;
    return wire_.send_message(type, payload, reset, secret);
}

// Returns as soon as the batch is written, without reading any of the answer, so server errors
// show up when the stream is pulled.
Result<QueryStream> Client::start_batch(std::string_view text) {
    if (auto r = flush_stream(); !r) return fail(r);
    session_.messages.clear();
    if (auto r = send(PacketType::SQLBatch, batch_payload(text, session_.transaction)); !r)
        return fail(r);
    return QueryStream(*this);
}

// Reads ahead to the first column metadata. A batch without a result set is thereby read to its
// end, and its server error is returned here instead of by the stream.
Result<QueryStream> Client::simple_query(std::string_view text) {
    auto stream = start_batch(text);
    if (!stream) return stream;
    if (auto r = stream->position(); !r) return fail(r);
    return stream;
}

// Reads the response to its end. An error gives up the counts gathered so far.
Result<ExecuteResult> Client::collect_counts(QueryStream& stream) {
    ExecuteResult result;
    for (;;) {
        auto t = stream.pull();
        if (!t) return fail(t);
        const auto& token = *t;
        if (!token) break;
        if (const auto* d = std::get_if<TokenDone>(&*token)) {
            if (d->kind == TokenDone::Kind::DoneProc && d->status == 0) continue;
            // A token without the count bit still adds a 0. A DONE with 3 rows, a DONE without a
            // count and a DONEINPROC with 5 rows give rows_affected {3, 0, 5} and statement_rows
            // {3}.
            result.rows_affected.push_back(d->status & done_status::Count ? d->rows : 0);
            if (d->kind == TokenDone::Kind::Done && (d->status & done_status::Count))
                result.statement_rows.push_back(d->rows);
        }
    }
    return result;
}

Result<ExecuteResult> Client::execute_batch(std::string_view text) {
    auto stream = start_batch(text);
    if (!stream) return fail(stream);
    return collect_counts(*stream);
}

// Builds the call's parameters by position: the statement, the declaration list, then the values.
// Two values are declared as "@P1 A,@P2 B", where A and B are what sql_type_name returns for them.
Result<QueryStream> Client::start_rpc(std::string_view text, std::vector<RpcValue> values) {
    RpcRequest request;
    request.transaction_descriptor = session_.transaction;
    std::string declaration;
    request.params.push_back(RpcParam{"stmt", 0, text_value(text)});
    // Holds the second place until the declaration is complete; it is filled in after the loop.
    request.params.push_back(RpcParam{"params", 0, ColumnData{}});
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = "@P" + std::to_string(i + 1);
        if (i > 0) declaration += ",";
        // The type name has to be read before the next statement moves the value away.
        declaration += name + " " + sql_type_name(values[i]);
        request.params.push_back(RpcParam{name, 0, std::move(values[i])});
    }
    request.params[1].value = text_value(declaration);
    // An encoding error is returned before anything is written.
    auto payload = encode_rpc(request);
    // Encoding also comes before flush_stream, so values that cannot be encoded leave the unread
    // rest of an earlier response in place.
    if (!payload) return fail(payload);
    if (auto r = flush_stream(); !r) return fail(r);
    session_.messages.clear();
    if (auto r = send(PacketType::Rpc, *payload); !r) return fail(r);
    return QueryStream(*this);
}

Result<QueryStream> Client::query(std::string_view text, RpcValues values) {
    auto stream = start_rpc(text, std::move(values.list));
    if (!stream) return stream;
    if (auto r = stream->position(); !r) return fail(r);
    return stream;
}

// Goes straight to counting without reading ahead to metadata; rows in the answer are read and
// dropped.
Result<ExecuteResult> Client::execute(std::string_view text, RpcValues values) {
    auto stream = start_rpc(text, std::move(values.list));
    if (!stream) return fail(stream);
    return collect_counts(*stream);
}

Result<void> Client::send_attention() {
    if (auto g = guard(); !g) return g;
    return acknowledge_attention();
}

TdsError Client::close_after_stop(const TdsError& e) {
    // Where the rest cannot be read with certainty the stream cannot be trusted again.
    wire_.out_of_sync = true;
    session_.transaction_known = false;
    wire_.transport().close();
    // An Interrupted cause is reported as Other, because Interrupted tells the caller that the
    // command was cancelled and the connection is still usable. A timeout keeps its kind, and an
    // error that is not an I/O error also becomes Other.
    const IoKind kind = e.variant == TdsError::Variant::Io && e.io_kind != IoKind::Interrupted
                            ? e.io_kind
                            : IoKind::Other;
    return TdsError::io(kind,
                        "the connection was closed, since the rest of the answer after the stop "
                        "could not be read: " +
                            error_display(e));
}

// Writes straight to the wire, without guard. If the attention cannot be written, that error is
// returned as it is and the connection is not closed here; a failure while reading the answer
// closes it.
Result<void> Client::acknowledge_attention() {
    const std::vector<std::uint8_t> none;
    if (auto r = wire_.send_message(PacketType::AttentionSignal, none); !r) {
        session_.transaction_known = false;
        return r;
    }
    // What is left of the interrupted response is read token by token, errors included, until a
    // DONE that carries the attention bit; each wait is bounded. The read starts at a token (a
    // token cut by the interrupted wait was handed back whole), and rows are sized by the latest
    // column metadata, so bytes inside a value are never taken for the acknowledgement. Its
    // transaction tokens still tell the session's state.
    const auto give_up = [this](const TdsError& e) -> Result<void> {
        return std::unexpected(close_after_stop(e));
    };
    // Each round reads one message with fresh readers: first the rest of the interrupted response,
    // then messages that may hold the acknowledgement. After four without it the connection is
    // closed, so a server that keeps answering cannot hold the caller here without end.
    for (int attempt = 0; attempt < 4; ++attempt) {
        MessageReader reader(wire_, config_.attention_timeout);
        TokenReader tokens(reader, columns_, compute_);
        for (;;) {
            auto t = tokens.next();
            if (!t) return give_up(t.error());
            const auto& token = *t;
            if (!token) break;  // a message without it: the acknowledgement comes in another
            // Of the tokens passed over, only transaction changes are applied. Rows, messages and
            // errors are dropped.
            if (const auto* env = std::get_if<TokenEnvChange>(&*token)) observe_transaction(*env);
            if (const auto* d = std::get_if<TokenDone>(&*token);
                d && (d->status & done_status::Attention)) {
                // What follows the acknowledgement in its message is dropped unparsed.
                auto end = reader.at_end();
                // Asked before drain, which removes what is left and with it the sign that
                // anything was there.
                if (!end) return give_up(end.error());
                if (!*end) session_.transaction_known = false;
                if (auto r = reader.drain(); !r) return give_up(r.error());
                wire_.message_complete = true;
                return {};
            }
        }
    }
    return give_up(
        protocol_error("Never got a DONE token acknowledging the Attention signal.").error());
}

// ---------------------------------------------------------------------------------------------

QueryStream::QueryStream(Client& client)
    : client_(&client),
      reader_(std::make_unique<MessageReader>(client.wire_, client.config_.command_timeout)),
      tokens_(std::make_unique<TokenReader>(*reader_, client.columns_, client.compute_)) {}

// The readers live behind unique_ptr, so a move leaves them at the same address and tokens_ can go
// on using *reader_.
QueryStream::QueryStream(QueryStream&&) noexcept = default;
QueryStream::~QueryStream() = default;

// Hands out the next token of the response, or an empty value at the end. Server errors pass
// through as ordinary tokens and become a failure only at the end; failed reads are turned into a
// cancel here.
Result<std::optional<ReceivedToken>> QueryStream::pull() {
    if (lookahead_) {
        auto t = std::move(lookahead_);
        // A moved-from optional still counts as filled, so without the reset the same token would
        // be handed out again.
        lookahead_.reset();
        return t;
    }
    // After the end or a failure further calls give an empty value, so an error is reported once.
    if (finished_) return std::optional<ReceivedToken>{};
    // On for this read alone. The reads for the acknowledgement run with it off, so a wake that is
    // still pending does not stop them.
    client_->wire_.transport().set_interruptible(true);
    auto t = tokens_->next();
    client_->wire_.transport().set_interruptible(false);
    if (!t) {
        finished_ = true;
        const auto& e = t.error();
        const bool stopped = e.variant == TdsError::Variant::Io &&
                             (e.io_kind == IoKind::Interrupted || e.io_kind == IoKind::TimedOut);
        // A token the failed wait cut is read again, whole, by the acknowledgement's reader. One
        // too large to keep (a big value) leaves no known place to go on from.
        if (stopped && !reader_->rewind_token())
            return std::unexpected(client_->close_after_stop(
                protocol_error("the stop came inside a value of more than " +
                               std::to_string(MessageReader::kKeptTokenBytes >> 20) + " MiB")
                    .error()));
        if (e.variant == TdsError::Variant::Io && e.io_kind == IoKind::Interrupted) {
            // Cancelled by the caller: stop the command so that the connection stays in step.
            if (auto ack = client_->acknowledge_attention(); !ack)
                return std::unexpected(ack.error());
            return std::unexpected(TdsError::io(IoKind::Interrupted, "the command was cancelled"));
        }
        // Without a configured command timeout there is no limit to name: the timed-out error is
        // returned as it came, and no attention is sent.
        if (e.variant == TdsError::Variant::Io && e.io_kind == IoKind::TimedOut &&
            client_->config_.command_timeout) {
            // The limit expired: cancel the command so that the connection stays in step.
            const auto limit = millis_text(*client_->config_.command_timeout);
            if (auto ack = client_->acknowledge_attention(); !ack)
                return std::unexpected(
                    TdsError::io(IoKind::TimedOut,
                                 "the command did not finish within " + limit +
                                     ", and cancelling it failed: " + error_display(ack.error())));
            return std::unexpected(
                TdsError::io(IoKind::TimedOut,
                             "the command did not finish within " + limit + " and was cancelled"));
        }
        return t;
    }
    const auto& token = *t;
    if (!token) {
        finished_ = true;
        // The error waits until the response is used up, which leaves the wire ready for the next
        // request. It then takes the place of the end mark.
        if (first_error_) return std::unexpected(TdsError::from_server(*first_error_));
        return t;
    }
    client_->observe(*token);
    if (const auto* e = std::get_if<TokenError>(&*token); e && !first_error_) first_error_ = *e;
    return t;
}

// An error token does not stop this search: if metadata follows, the call succeeds and the error
// comes out at the end of the stream.
Result<void> QueryStream::position() {
    for (;;) {
        auto t = pull();
        if (!t) return fail(t);
        const auto& token = *t;
        if (!token) {
            finished_ = true;
            return {};
        }
        if (std::holds_alternative<TokenColMetadata>(*token)) {
            // Kept for the next pull, so that next_item still sees the metadata that opens the
            // result set.
            lookahead_ = std::move(*t);
            return {};
        }
    }
}

// Turns metadata and rows into items and skips the other tokens, which pull has already applied to
// the session.
Result<std::optional<QueryItem>> QueryStream::next_item() {
    for (;;) {
        auto t = pull();
        if (!t) return fail(t);
        auto& token = *t;
        if (!token) return std::optional<QueryItem>{};
        if (auto* meta = std::get_if<TokenColMetadata>(&*token)) {
            // A new list for each result set, shared with its rows, so rows the caller keeps still
            // have their own columns after the next set begins.
            auto cols = std::make_shared<std::vector<Column>>();
            for (const auto& c : *meta->columns)
                cols->push_back(Column{c.name, column_kind_of(c.type)});
            columns_ = cols;
            // Result sets count from 0: the first metadata gives 0, the second 1.
            result_set_ = result_set_ ? *result_set_ + 1 : 0;
            return std::optional<QueryItem>(QueryItem{ResultMetadata{columns_, *result_set_}});
        }
        if (auto* row = std::get_if<TokenRow>(&*token)) {
            // The metadata must have come through this stream; columns remembered from an earlier
            // response do not count.
            if (!columns_ || !result_set_)
                return protocol_error("ROW token arrived before any column metadata");
            return std::optional<QueryItem>(
                QueryItem{Row{std::move(row->values), columns_, *result_set_}});
        }
    }
}

// Rows of successive result sets follow each other without a break; a change of result_index shows
// where the next set begins.
Result<std::optional<Row>> QueryStream::next_row() {
    for (;;) {
        auto item = next_item();
        if (!item) return fail(item);
        auto& next = *item;
        if (!next) return std::optional<Row>{};
        if (auto* row = std::get_if<Row>(&next->item)) return std::optional<Row>(std::move(*row));
    }
}

Result<std::vector<std::vector<Row>>> QueryStream::into_results() && {
    std::vector<std::vector<Row>> sets;
    bool open = false;
    for (;;) {
        auto item = next_item();
        if (!item) return fail(item);
        auto& next = *item;
        if (!next) break;
        if (next->is_metadata()) {
            // Each metadata item opens a list, so a set without rows stays as an empty one:
            // metadata, row, row, metadata gives lists of 2 and 0 rows.
            sets.emplace_back();
            open = true;
        } else {
            // Reached when the caller already took the metadata with next_item or next_row: the
            // remaining rows of that set get a list of their own.
            if (!open) {
                sets.emplace_back();
                open = true;
            }
            sets.back().push_back(std::get<Row>(std::move(next->item)));
        }
    }
    return sets;
}

}  // namespace velmo::pernock
