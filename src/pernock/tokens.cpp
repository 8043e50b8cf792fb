/*
 * Decodes the server's reply stream one token at a time. TokenReader::next marks the token's
 * start, lets read_token pick a decoder by the type byte, and logs the result. Tokens depend on
 * earlier ones: COLMETADATA sets the columns that later rows are decoded with, ALTMETADATA
 * registers the layouts ALTROW looks up by id, and a login acknowledgement or packet-size change
 * updates the underlying reader. They must therefore be read in stream order, and each one to its
 * last byte, because the next type byte follows directly.
 */
#include "pernock/tokens.h"

#include <algorithm>

#include "lib/log.h"
#include "pernock/browse_tokens.h"
#include "pernock/session_tokens.h"
#include "pernock/status_tokens.h"
#include "pernock/value_decoder.h"

namespace velmo::pernock {

namespace {
// Carries the error of one Result into a function that returns another Result type; call it only
// on a failed result.
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

// Stores a field that was read, or passes its error on.
template <typename T, typename Field>
Result<void> into(Result<T> read, Field& field) {
    if (!read) return std::unexpected(read.error());
    // The field is written only after a successful read, and the cast lets a raw integer fill a
    // field of another type.
    field = static_cast<Field>(std::move(*read));
    return {};
}
}  // namespace

namespace {

// The log line of each token that has one: an error the server reports is kept in the program's
// log; the others are debug and trace lines.
void log_token(const ReceivedToken& token) {
    // Token types without a branch here, rows among them, are passed over silently.
    if (const auto* e = std::get_if<TokenError>(&token)) {
        lib::log::error("SQL Server error: message=\"{}\" code={}", e->message, e->code);
    } else if (const auto* done = std::get_if<TokenDone>(&token)) {
        lib::log::debug("{}", *done);
    } else if (const auto* info = std::get_if<TokenInfo>(&token)) {
        lib::log::debug("{}", info->message.message);
    } else if (const auto* ack = std::get_if<TokenLoginAck>(&token)) {
        lib::log::debug("{} version {}", ack->program, ack->program_version);
    } else if (const auto* features = std::get_if<TokenFeatureExtAck>(&token)) {
        lib::log::debug("FeatureExtAck with {} features", features->features.size());
    } else if (const auto* state = std::get_if<TokenSessionState>(&token)) {
        lib::log::debug("SessionState seq_no={} recoverable={} states={}", state->seq_no,
                        (state->status & 1) != 0, state->states.size());
    } else if (std::holds_alternative<TokenSspi>(token)) {
        lib::log::debug("SSPI response");
    }
}

}  // namespace

Result<std::optional<ReceivedToken>> TokenReader::next() {
    reader_.mark_token();
    auto token = read_token();
    // Tells three outcomes apart: a read error, a clean end of the stream (a result holding an
    // empty optional), and a token. Only the last is logged; the other two go to the caller as
    // they are.
    if (const auto* received = token ? &*token : nullptr; received && *received)
        log_token(**received);
    return token;
}

Result<std::optional<ReceivedToken>> TokenReader::read_token() {
    auto end = reader_.at_end();
    if (!end) return fail(end);
    // The end is accepted only here, before a type byte. An empty optional means no more tokens
    // and is not an error.
    if (*end) return std::optional<ReceivedToken>{};
    auto t = reader_.u8();
    if (!t) return fail(t);
    // Lifts a decoder's result into the optional form, so that an empty optional keeps its one
    // meaning, the end of the stream.
    auto wrap = [](Result<ReceivedToken> r) -> Result<std::optional<ReceivedToken>> {
        if (!r) return std::unexpected(r.error());
        return std::optional<ReceivedToken>(std::move(*r));
    };
    switch (*t) {
        case 0x81:
            return wrap(colmetadata());
        case 0x88:
            return wrap(altmetadata());
        case 0xD3:
            return wrap(altrow());
        case 0xD1:
            return wrap(row(false));
        case 0xD2:
            return wrap(row(true));
        case 0xFD:
            return wrap(decode_done(reader_, TokenDone::Kind::Done, reader_.tds_version()));
        case 0xFE:
            return wrap(decode_done(reader_, TokenDone::Kind::DoneProc, reader_.tds_version()));
        case 0xFF:
            return wrap(decode_done(reader_, TokenDone::Kind::DoneInProc, reader_.tds_version()));
        case 0xAA:
            return wrap(decode_server_message(reader_, reader_.tds_version()));
        // Has the same layout as the error token 0xAA and shares its decoder; only the wrapping
        // type tells the two apart for the caller.
        case 0xAB: {
            auto info = decode_server_message(reader_, reader_.tds_version());
            if (!info) return fail(info);
            return std::optional<ReceivedToken>(TokenInfo{std::move(*info)});
        }
        case 0xE3:
            return wrap(envchange());
        case 0x79: {
            auto v = reader_.u32();
            if (!v) return fail(v);
            return std::optional<ReceivedToken>(TokenReturnStatus{static_cast<std::int32_t>(*v)});
        }
        case 0xAD: {
            auto ack = decode_login_ack(reader_);
            if (!ack) return fail(ack);
            // Decoders that take tds_version(), such as those for DONE and server messages, read
            // it at each call, so the version agreed at login applies from the next token on.
            reader_.set_tds_version(ack->tds_version);
            return std::optional<ReceivedToken>(std::move(*ack));
        }
        case 0xAC: {
            TokenReturnValue rv;
            if (auto r = into(reader_.u16(), rv.ordinal); !r) return fail(r);
            if (auto r = into(reader_.b_varchar(), rv.name); !r) return fail(r);
            auto status = reader_.u8();  // 1: an output parameter, 2: a function's return value
            if (!status) return fail(status);
            if (*status != 1 && *status != 2) return protocol_error("ReturnValue: invalid status");
            rv.udf = *status == 2;
            if (auto ok = reader_.skip(4 + 2); !ok)
                return std::unexpected(ok.error());  // user type, flags
            // A return value brings its own type description, so it does not depend on columns_
            // and leaves it untouched.
            auto ti = read_type_info(reader_);
            if (!ti) return fail(ti);
            auto v = decode_value(reader_, *ti);
            if (!v) return fail(v);
            rv.value = std::move(*v);
            return std::optional<ReceivedToken>(std::move(rv));
        }
        case 0xAE:
            return wrap(decode_feature_ext_ack(reader_));
        case 0xED: {
            auto len = reader_.u16();
            if (!len) return fail(len);
            TokenSspi sspi;
            if (auto ok = reader_.bytes(*len, sspi.bytes); !ok) return std::unexpected(ok.error());
            return std::optional<ReceivedToken>(std::move(sspi));
        }
        case 0xE4:
            return wrap(decode_session_state(reader_));
        case 0xA4:
            return wrap(decode_tab_name(reader_));
        case 0xA9:
            return wrap(decode_order(reader_));
        case 0xA5:
            return wrap(decode_col_info(reader_));
        case 0xEE:
            return wrap(decode_fed_auth_info(reader_));
        // An unknown type cannot be stepped over, since nothing here tells how long the token is;
        // the read ends in an error.
        default:
            return protocol_error("invalid token type " + lower_hex(*t));
    }
}

// Builds the list aside and assigns columns_ only once every column has been read, so a failure
// midway leaves the former columns in place. The returned token shares the list, and keeps it
// alive after a later COLMETADATA replaces columns_.
Result<ReceivedToken> TokenReader::colmetadata() {
    auto count = reader_.u16();
    if (!count) return fail(count);
    auto cols = std::make_shared<std::vector<MetaColumn>>();
    // 0xFFFF stands for "no metadata", not for 65535 columns. The list becomes empty but not null,
    // so row() would accept a row after it and return no values.
    if (*count == 0xFFFF) {
        columns_ = cols;
        return TokenColMetadata{columns_};
    }
    // The count comes from the server, so the memory reserved up front is capped; a longer list
    // still grows as its columns arrive.
    cols->reserve(std::min<std::size_t>(*count, 8192));
    for (std::uint16_t i = 0; i < *count; ++i) {
        MetaColumn c;
        if (auto ok = reader_.skip(4); !ok) return std::unexpected(ok.error());  // user type
        auto flags = reader_.u16();
        if (!flags) return fail(flags);
        // The mask clears bits 6, 7, 9 and 12: flags of 0x0209 are kept as 0x0009.
        c.flags = *flags & 0xED3F;  // bits without a meaning are dropped
        auto ti = read_type_info(reader_);
        if (!ti) return fail(ti);
        c.type = *ti;
        auto name = reader_.b_varchar();
        if (!name) return fail(name);
        c.name = std::move(*name);
        cols->push_back(std::move(c));
    }
    columns_ = cols;
    return TokenColMetadata{columns_};
}

Result<ReceivedToken> TokenReader::altmetadata() {
    auto count = reader_.u16();
    if (!count) return fail(count);
    auto id = reader_.u16();
    if (!id) return fail(id);
    auto by = reader_.u8();
    if (!by) return fail(by);
    auto meta = std::make_shared<TokenAltMetadata>();
    meta->id = *id;
    // Column numbers of the grouping; a count of 0 leaves the list empty.
    for (int i = 0; i < *by; ++i) {
        auto column = reader_.u16();
        if (!column) return fail(column);
        meta->by_columns.push_back(*column);
    }
    meta->columns.reserve(std::min<std::size_t>(*count, 8192));
    for (std::uint16_t i = 0; i < *count; ++i) {
        AltColumn c;
        if (auto r = into(reader_.u8(), c.op); !r) return fail(r);
        if (auto r = into(reader_.u16(), c.operand); !r) return fail(r);
        if (auto ok = reader_.skip(4 + 2); !ok)
            return std::unexpected(ok.error());  // user type, flags
        if (auto r = into(read_type_info(reader_), c.type); !r) return fail(r);
        if (auto r = into(reader_.b_varchar(), c.name); !r) return fail(r);
        meta->columns.push_back(std::move(c));
    }
    // Registered only when fully read. Layouts with different ids stay side by side, while a
    // repeated id replaces the earlier one.
    compute_[meta->id] = meta;
    // The caller gets a copy, so changing it cannot disturb the layout kept for later rows.
    return TokenAltMetadata(*meta);
}

Result<ReceivedToken> TokenReader::altrow() {
    auto id = reader_.u16();
    if (!id) return fail(id);
    // find is used instead of operator[], which would add an empty entry for an unknown id and
    // turn the error into a row without values.
    const auto found = compute_.find(*id);
    if (found == compute_.end())
        return protocol_error("ALTROW for unknown compute id " + std::to_string(*id));
    const auto meta = found->second;
    TokenAltRow row;
    row.id = *id;
    row.values.reserve(meta->columns.size());
    for (const auto& c : meta->columns) {
        auto v = decode_value(reader_, c.type);
        if (!v) return fail(v);
        row.values.push_back(std::move(*v));
    }
    return row;
}

Result<ReceivedToken> TokenReader::row(bool null_bitmap) {
    if (!columns_)
        return protocol_error(null_bitmap ? "NBCROW token arrived before any COLMETADATA"
                                          : "ROW token arrived before any COLMETADATA");
    const auto& cols = *columns_;
    std::vector<std::uint8_t> bitmap;
    if (null_bitmap)
        if (auto ok = reader_.bytes((cols.size() + 7) / 8, bitmap); !ok)
            return std::unexpected(ok.error());
    TokenRow row;
    row.values.reserve(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        // The lowest bit comes first: column 10 is bit 2 of byte 1. A column marked null has no
        // bytes in the row, so decoding it would consume the next column's data; a null of the
        // column's type is added instead, keeping values aligned with columns.
        if (null_bitmap && (bitmap[i / 8] >> (i % 8) & 1)) {
            row.values.push_back(null_value_of(cols[i].type));
            continue;
        }
        auto v = decode_value(reader_, cols[i].type);
        if (!v) return fail(v);
        row.values.push_back(std::move(*v));
    }
    return row;
}

// A packet-size change applies to every later outgoing message, within the sizes TDS allows.
Result<ReceivedToken> TokenReader::envchange() {
    auto env = decode_env_change(reader_);
    if (!env) return fail(env);
    // Kind 4 is the packet-size change. The size is checked before it reaches the reader: 512 and
    // 32767 pass, 511 and 32768 end in an error. Other kinds are handed to the caller without
    // further action here.
    if (env->kind == 4) {
        if (env->new_packet_size < 512 || env->new_packet_size > 32767)
            return protocol_error("server requested an invalid packet size of " +
                                  std::to_string(env->new_packet_size));
        reader_.set_packet_size(env->new_packet_size);
    }
    return std::move(*env);
}

}  // namespace velmo::pernock
