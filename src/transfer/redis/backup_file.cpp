/*
 * Turns Redis keys into lines of text and back. A backup collects and sorts the key names, then
 * two read-ahead threads fetch the dumps batch by batch while the calling thread writes them in
 * name order. A restore has one read-ahead thread that parses the file into batches, which the
 * calling thread sends to the server. Reading takes the header first and then goes key by key,
 * with a quick parse for lines in the writer's own spelling and a JSON parse for the rest. An end
 * mark announced in the header must be on the last line for a restore to succeed.
 */
#include "transfer/redis/backup_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "db/mongo/shell/base64.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "transfer/end_mark.h"
#include "transfer/read_ahead.h"
#include "transfer/redis/key_order.h"

namespace velmo::transfer::redis {

using db::driver::DbError;
using db::redis::KeyDump;

namespace {

// The alphabet's values by character, looked up once: the reader takes one per character.
const std::array<std::int8_t, 256> kDigits = [] {
    std::array<std::int8_t, 256> digits{};
    for (std::size_t c = 0; c < digits.size(); ++c)
        digits[c] = static_cast<std::int8_t>(db::mongo::shell::base64_digit(static_cast<char>(c)));
    return digits;
}();

// A negative result stands for a character outside the alphabet. The cast keeps bytes above 127
// from becoming negative indexes where char is signed.
std::int32_t digit_of(char c) {
    return kDigits[static_cast<unsigned char>(c)];
}

// One line of the file without its line end, or the read error's text; none at the end.
class LineReader {
  public:
    explicit LineReader(std::istream& in) : in_(in) {}

    // The line stays valid until the next call.
    std::optional<std::expected<std::string_view, std::string>> next() {
        // getline fails both at the end and on a broken stream, and the bad bit tells the two
        // apart. A last line without a line feed still comes out as a line.
        if (!std::getline(in_, line_)) {
            if (in_.bad()) return std::unexpected(std::string("stream could not be read"));
            return std::nullopt;
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (!lib::is_valid_utf8(line_))
            return std::unexpected(std::string("stream did not contain valid UTF-8"));
        return std::string_view(line_);
    }

  private:
    std::istream& in_;
    std::string line_;
};

// The header with the end mark it promises, and whether it is itself the last line.
struct ReadHeader {
    RedisBackupHeader header;
    std::optional<std::string> end_mark;
    // True for a backup without keys, where the header is also the last line and has to carry the
    // mark itself.
    bool ends = false;
};

// Whether the line's "end" member holds the promised mark.
bool holds_end(const nlohmann::json& line, const std::optional<std::string>& end_mark) {
    const auto end = line.find(kEndMember);
    // Without a promised mark the answer is false even if the member is there, so restore tests
    // for the promise separately.
    return end_mark && end != line.end() && end->is_string() &&
           end->get_ref<const std::string&>() == *end_mark;
}

std::expected<ReadHeader, DbError> read_header(LineReader& lines) {
    auto first = lines.next();
    if (!first)
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.backup_file_empty")));
    if (!*first) return std::unexpected(DbError::invalid_data(first->error()));
    const auto header = nlohmann::json::parse(**first, nullptr, false);
    const auto not_backup = [] {
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.not_redis_backup")));
    };
    if (header.is_discarded() || !header.is_object()) return not_backup();
    const auto format = header.find("format");
    if (format == header.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kBackupFormat)
        return not_backup();
    const auto version = header.find("version");
    // Only the unsigned integer 1 passes; 1.0, "1" and -1 are refused, as is a missing version.
    if (version == header.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() != 1)
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.backup_version_unsupported")));
    ReadHeader out;
    // This member and the database number are optional: if one is missing or of another type, its
    // default stays and the read goes on.
    if (const auto v = header.find("redis_version"); v != header.end() && v->is_string())
        out.header.redis_version = v->get<std::string>();
    if (const auto d = header.find("db"); d != header.end() && d->is_number_unsigned())
        out.header.db = static_cast<std::uint32_t>(d->get<std::uint64_t>());
    if (const auto m = header.find(kEndMarkMember); m != header.end() && m->is_string())
        out.end_mark = m->get<std::string>();
    // The starting value for the end check: when no key line follows the header, next_key leaves
    // it as it is.
    out.ends = holds_end(header, out.end_mark);
    return out;
}

DbError cut_short() {
    return DbError::invalid_data(lib::i18n::t("transfer.redis.backup_cut_short"));
}

DbError bad_line(std::uint64_t line) {
    return DbError::invalid_data(
        lib::i18n::t("transfer.redis.bad_line", {{"line", std::to_string(line)}}));
}

// `text` from `from` up to the next quote when only base64 characters come before it; the
// position past that quote follows.
std::optional<std::string_view> base64_member(std::string_view text, std::size_t& from) {
    // In a line that starts {"key":"YQ==", from is 8 on entry; the quote is found at 12, the four
    // characters before it are returned and from becomes 13. An "=" passes at any place here;
    // decode_base64 refuses one that is not trailing.
    const std::size_t start = from;
    while (from < text.size() && (digit_of(text[from]) >= 0 || text[from] == '=')) ++from;
    if (from >= text.size() || text[from] != '"') return std::nullopt;
    return text.substr(start, from++ - start);
}

bool skip(std::string_view text, std::size_t& from, std::string_view literal) {
    // from may equal the text's size but never exceed it, since substr throws beyond the end. At
    // the end it gives an empty view, which matches none of the literals used.
    if (text.substr(from, literal.size()) != literal) return false;
    from += literal.size();
    return true;
}

// A line exactly as the writer puts it, read without building a JSON document; none for any
// other spelling (white space, escapes, another member order, a negative or long number), which
// the full parse then reads or refuses.
std::optional<KeyDump> written_line(std::string_view text) {
    std::size_t at = 0;
    if (!skip(text, at, R"({"key":")")) return std::nullopt;
    const auto name = base64_member(text, at);
    if (!name || !skip(text, at, R"(,"ttl_ms":)")) return std::nullopt;
    KeyDump key;
    if (!skip(text, at, "null")) {
        // At most 18 digits: always within a 64-bit integer.
        const std::size_t start = at;
        while (at < text.size() && at - start <= 18 && text[at] >= '0' && text[at] <= '9') ++at;
        // The loop above takes up to 19 digits so that a number that is too long shows here: 18
        // digits pass, 19 go to the full parse. "0" passes too, but "007" does not, as JSON allows
        // no leading zeros.
        const std::size_t digits = at - start;
        if (digits == 0 || digits > 18 || (digits > 1 && text[start] == '0')) return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = start; i < at; ++i) value = value * 10 + (text[i] - '0');
        key.ttl_ms = value;
    }
    if (!skip(text, at, R"(,"dump":")")) return std::nullopt;
    const auto dump = base64_member(text, at);
    // The brace must close the line right after the dump. A line that also has an end member
    // therefore never passes here, and next_key relies on that to leave its ends flag false for
    // lines read this way.
    if (!dump || !skip(text, at, "}") || at != text.size()) return std::nullopt;
    auto name_bytes = decode_base64(*name);
    auto dump_bytes = decode_base64(*dump);
    // Characters that passed the scan can still fail to decode, such as "A=B". The full parse then
    // meets the same text and reports the line by its number.
    if (!name_bytes || !dump_bytes) return std::nullopt;
    key.key = std::move(*name_bytes);
    key.dump = std::move(*dump_bytes);
    return key;
}

// The next key of the file (blank lines skipped), none at the end. `index` counts the lines read
// after the header, blank ones included; `ends` tells whether the key's line holds the end mark.
std::expected<std::optional<KeyDump>, DbError> next_key(LineReader& lines, std::uint64_t& index,
                                                        const std::optional<std::string>& end_mark,
                                                        bool& ends) {
    while (true) {
        auto read = lines.next();
        // ends is left alone here, so at the end of the file it still describes the last line that
        // was not blank.
        if (!read) return std::nullopt;
        if (!*read) return std::unexpected(DbError::invalid_data(read->error()));
        const std::uint64_t number = index++ + 2;
        const std::string_view text = **read;
        if (lib::is_blank(text)) continue;
        // Cleared for each key line, so a mark on an earlier line does not count once another key
        // follows it.
        ends = false;
        if (auto key = written_line(text)) return std::move(*key);
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) return std::unexpected(bad_line(number));
        ends = holds_end(json, end_mark);
        KeyDump key;
        // A missing ttl_ms means the same as null: the key gets no time to live.
        if (const auto ttl = json.find("ttl_ms"); ttl != json.end() && !ttl->is_null()) {
            if (ttl->is_number_unsigned()) {
                const auto value = ttl->get<std::uint64_t>();
                // The parser holds non-negative integers as unsigned 64-bit values, so the upper
                // half of that range has to be refused before the cast, which would make it
                // negative.
                if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return std::unexpected(bad_line(number));
                key.ttl_ms = static_cast<std::int64_t>(value);
            } else if (ttl->is_number_integer()) {
                // Reached by negative numbers, which are passed on unchanged. Fractions, and
                // integers too large for 64 bits, are held as floating point and end in the error
                // below.
                key.ttl_ms = ttl->get<std::int64_t>();
            } else {
                return std::unexpected(bad_line(number));
            }
        }
        const auto bytes_of = [&json](const char* name) -> std::optional<std::string> {
            const auto member = json.find(name);
            if (member == json.end() || !member->is_string()) return std::nullopt;
            return decode_base64(member->get_ref<const std::string&>());
        };
        auto name = bytes_of("key");
        if (!name) return std::unexpected(bad_line(number));
        auto dump = bytes_of("dump");
        if (!dump) return std::unexpected(bad_line(number));
        key.key = std::move(*name);
        key.dump = std::move(*dump);
        return key;
    }
}

void append_key_line(std::string& out, const KeyDump& key) {
    // The pieces must stay character for character the literals that written_line expects, or each
    // line would need the slower JSON parse. Nothing is escaped because base64 holds no quotes or
    // backslashes.
    out += "{\"key\":\"";
    db::mongo::shell::append_base64(out, key.key);
    out += "\",\"ttl_ms\":";
    if (key.ttl_ms)
        out += std::to_string(*key.ttl_ms);
    else
        out += "null";
    out += ",\"dump\":\"";
    db::mongo::shell::append_base64(out, key.dump);
    out += "\"}\n";
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    db::mongo::shell::append_base64(out, bytes);
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Unused bits are dropped, as is a last character that makes no byte.
    static constexpr std::size_t kTailBytes[] = {0, 0, 1, 2};
    // Nine characters without padding make two whole groups and a tail of one, so six bytes. A
    // tail of two adds one byte, a tail of three adds two.
    const std::size_t whole = text.size() / 4;
    const std::size_t tail = text.size() % 4;
    std::string out(whole * 3 + kTailBytes[tail], '\0');
    const auto digit = [&text](std::size_t i) { return digit_of(text[i]); };
    std::size_t o = 0;
    for (std::size_t g = 0; g < whole; ++g) {
        const std::size_t i = g * 4;
        const std::int32_t a = digit(i), b = digit(i + 1), c = digit(i + 2), d = digit(i + 3);
        // One negative digit sets the sign bit of the combined value, so a single test covers all
        // four. It has to come before the shifts, which would mix the bad digit into the bytes.
        if ((a | b | c | d) < 0) return std::nullopt;
        const auto v = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        out[o++] = static_cast<char>(v >> 16);
        out[o++] = static_cast<char>((v >> 8) & 0xFF);
        out[o++] = static_cast<char>(v & 0xFF);
    }
    std::uint32_t v = 0;
    // A single left-over character is checked although it makes no byte: "A" decodes to an empty
    // string, while "*" fails.
    for (std::size_t i = whole * 4; i < text.size(); ++i) {
        const std::int32_t d = digit(i);
        if (d < 0) return std::nullopt;
        v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    if (tail == 2) out[o] = static_cast<char>(v >> 4);
    // "YWI=" leaves the digits 24, 22 and 8, so v is 99720; shifted right by 10 that is 97, and by
    // 2 with the low byte kept it is 98, giving "ab". The last two bits are the unused ones.
    if (tail == 3) {
        out[o] = static_cast<char>(v >> 10);
        out[o + 1] = static_cast<char>((v >> 2) & 0xFF);
    }
    return out;
}

std::string header_line(std::string_view redis_version, std::uint32_t db,
                        std::string_view end_mark) {
    // The ordered variant keeps the members in the order they are set; the plain JSON type would
    // sort them by name.
    nlohmann::ordered_json header;
    header["format"] = kBackupFormat;
    header["version"] = 1;
    // dump() throws on text that is not valid UTF-8, so the server's version text is made valid
    // first.
    header["redis_version"] = lib::utf8_lossy(redis_version);
    header["db"] = db;
    if (!end_mark.empty()) header[std::string(kEndMarkMember)] = end_mark;
    return header.dump() + "\n";
}

std::string key_line(const KeyDump& key) {
    std::string line;
    append_key_line(line, key);
    return line;
}

std::expected<RedisBackupHeader, DbError> read_backup_header(std::string_view text) {
    std::istringstream in{std::string(text)};
    LineReader lines(in);
    auto header = read_header(lines);
    if (!header) return std::unexpected(std::move(header.error()));
    std::uint64_t index = 0;
    bool ends = header->ends;
    while (true) {
        // Each key is decoded and dropped again; the walk goes to the end of the text to find a
        // line that cannot be read.
        auto key = next_key(lines, index, header->end_mark, ends);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return header->header;
    }
}

RunResult<std::vector<std::string>> collect_keys(db::redis::KvDriver& driver, std::uint32_t db,
                                                 const std::optional<std::string>& pattern,
                                                 RunCounters progress,
                                                 const std::atomic<bool>& cancel) {
    // SCAN may name a key twice: the names are sorted and made distinct once, at the end, which
    // costs a fraction of keeping them in a tree as they come.
    std::vector<std::string> names;
    db::redis::ScanCursor cursor;
    while (true) {
        // Looked at once per page, so a stop waits for the scan call under way. The names found so
        // far are then dropped.
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        auto page = driver.scan_keys(db, cursor, pattern, std::nullopt, kBatchSize);
        if (!page) return std::unexpected(TransferRunError::failed(page.error().display()));
        names.insert(names.end(), std::make_move_iterator(page->keys.begin()),
                     std::make_move_iterator(page->keys.end()));
        // Still counts names that SCAN gave twice, so the number can fall when the distinct count
        // is stored at the end.
        progress.found.store(names.size());
        if (page->next.done()) break;
        cursor = std::move(page->next);
    }
    sort_distinct(names);
    progress.found.store(names.size());
    return names;
}

RunResult<std::uint64_t> backup(db::redis::KvDriver& driver, std::uint32_t db,
                                std::string_view server_version, TempOutput& output,
                                RunCounters progress, const std::atomic<bool>& cancel) {
    auto names = collect_keys(driver, db, std::nullopt, progress, cancel);
    if (!names) return std::unexpected(std::move(names.error()));
    // Fixed before any dump is made; done reaches this total even if keys vanish in the meantime,
    // because it counts the names asked for.
    progress.total.store(names->size());
    EndMarkedLines marked(make_end_token());
    std::string lines;
    marked.add(header_line(server_version, db, marked.token()), lines);
    if (auto failed = output.write(lines))
        return std::unexpected(TransferRunError::failed(write_failed_text(*failed)));
    // Two readers take the batches in turn, so one builds its DUMPs or reads its answers while
    // the other's are on the connection and this thread writes a third.
    struct Dumped {
        db::redis::KvResult<std::vector<KeyDump>> dumps;
        // Kept beside the dumps because a key deleted since the scan has none: the answer may be
        // shorter than the request.
        std::size_t asked = 0;
    };
    constexpr std::size_t kReaders = 2;
    // Makes the read function for one of the two threads. With batches of 500, turn 0 takes names
    // 0 to 499, then 1000 to 1499, and turn 1 those in between. The ranges never overlap, so both
    // threads can move names out of the shared vector without a lock.
    const auto reader = [&](std::size_t turn) {
        return [&, first = turn * kBatchSize]() mutable -> std::optional<Dumped> {
            if (first >= names->size()) return std::nullopt;
            const std::size_t end = std::min(names->size(), first + kBatchSize);
            const auto at = [&](std::size_t i) {
                // Moving empties the strings but leaves the vector's size as it is, which the
                // bounds checks on both threads depend on.
                return std::make_move_iterator(names->begin() + static_cast<std::ptrdiff_t>(i));
            };
            const std::vector<std::string> batch(at(first), at(end));
            Dumped dumped{driver.dump_key(db, batch), batch.size()};
            // After a failed call the position jumps to the end, so the batch with the error is
            // this reader's last.
            first = dumped.dumps ? first + kReaders * kBatchSize : names->size();
            return dumped;
        };
    };
    // Both readers call the driver, possibly at the same time, so it must allow that. They are
    // declared after everything they refer to: on an early return they are destroyed first, and
    // their threads joined, while the names still exist.
    ReadAhead<Dumped> even(reader(0), 1);
    ReadAhead<Dumped> odd(reader(1), 1);
    std::size_t taken = 0;
    std::uint64_t written = 0;
    while (true) {
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        // Taking strictly in turn restores the name order. With 1200 names the batches come from
        // even, odd and even; the fourth take asks odd, whose position is 1500, and gets none. The
        // other reader can have nothing left then either.
        auto batch = (taken++ % kReaders == 0 ? even : odd).take();
        if (!batch) break;
        if (!batch->dumps)
            return std::unexpected(TransferRunError::failed(batch->dumps.error().display()));
        for (const auto& dump : *batch->dumps) {
            marked.begin_line(lines);
            append_key_line(lines, dump);
            marked.end_line(lines);
            ++written;
        }
        if (auto failed = output.write(lines))
            return std::unexpected(TransferRunError::failed(write_failed_text(*failed)));
        progress.done.fetch_add(batch->asked);
    }
    lines = marked.finish();
    if (auto failed = output.write(lines))
        return std::unexpected(TransferRunError::failed(write_failed_text(*failed)));
    return written;
}

RunResult<std::uint64_t> restore(db::redis::KvDriver& driver, std::uint32_t db, std::istream& input,
                                 bool overwrite, RunCounters progress,
                                 const std::atomic<bool>& cancel,
                                 const std::optional<std::string>& file_end) {
    std::uint64_t restored = 0;
    // The count is captured by reference, so each message gives the number restored at the moment
    // of the failure.
    const auto failed = [&restored](const DbError& error) {
        return std::unexpected(TransferRunError::failed(
            lib::i18n::t("transfer.redis.restore_err_with_count",
                         {{"err", error.display()}, {"n", std::to_string(restored)}})));
    };
    LineReader lines(input);
    auto header = read_header(lines);
    if (!header) return failed(header.error());
    // Needs both the promise and the file's last bytes. If either is missing, the check is left to
    // the reading thread at the end of the file.
    if (const auto& mark = header->end_mark; mark && file_end && !tail_holds_end(*file_end, *mark))
        return failed(cut_short());
    bool ends = header->ends;
    // The next batch is read while this one is restored; a batch that ends in a bad line
    // carries its error instead of being sent.
    struct Batch {
        std::vector<KeyDump> keys;
        // When set, the keys beside it are not sent. With batches of 500 and key 700 unreadable,
        // the first 500 go to the server and the 199 good ones after them do not.
        std::optional<DbError> error;
    };
    // From here on the line reader, this index, ended and ends are used by the reading thread
    // alone, so they need no lock.
    std::uint64_t index = 0;
    bool ended = false;
    ReadAhead<Batch> batches(
        [&]() -> std::optional<Batch> {
            Batch batch;
            while (!ended && batch.keys.size() < kBatchSize) {
                auto key = next_key(lines, index, header->end_mark, ends);
                if (!key) {
                    batch.error = std::move(key.error());
                    ended = true;
                    return batch;
                }
                if (!*key) {
                    ended = true;
                    // Without its last line the rest of the file is missing: the batch read
                    // last is not sent.
                    if (header->end_mark && !ends) {
                        batch.error = cut_short();
                        return batch;
                    }
                    break;
                }
                if (batch.keys.empty()) batch.keys.reserve(kBatchSize);
                batch.keys.push_back(std::move(**key));
            }
            // After a short last batch the next call skips the loop because ended is set, comes
            // here with no keys and so ends the sequence.
            if (batch.keys.empty()) return std::nullopt;
            return batch;
        },
        1);
    while (auto batch = batches.take()) {
        // Comes before the stop check, so a bad line is reported even when a stop was also asked
        // for.
        if (batch->error) return failed(*batch->error);
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        auto count = driver.restore_keys(db, batch->keys, overwrite);
        if (!count) return failed(count.error());
        // Added only after the whole batch succeeded, so keys that a failed call may have restored
        // are not in the count.
        restored += *count;
        progress.done.store(restored);
    }
    return restored;
}

}  // namespace velmo::transfer::redis
