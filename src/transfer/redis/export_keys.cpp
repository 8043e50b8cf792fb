/*
 * Turns a list of key names into a command file or a JSON array, reading values in batches while
 * earlier ones are being written. export_keys drives the run: a read-ahead callback fetches up to
 * 50 keys through read_keys, and the loop renders each result and hands it to the output before
 * counting it as done. Strings normally arrive with the first pipeline, while other types are
 * paged in by read_value. Every value travels as a KeyValue variant, which key_commands or
 * key_json then visits. Results stay in the order of the requested names, with an empty slot for a
 * key that is gone, because the loop pairs them by position.
 */
#include "transfer/redis/export_keys.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "db/redis/command_text.h"
#include "db/redis/key_edit.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "transfer/read_ahead.h"
#include "transfer/redis/backup_file.h"

namespace velmo::transfer::redis {

namespace {

// Both the size asked of the server and the threshold that marks a page as the last one, so the
// two uses must stay equal.
constexpr std::size_t kPage = 1000;
// SCAN-style commands take this as a hint: a page may hold more or fewer items, so its size says
// nothing about the end.
constexpr std::uint64_t kScanCount = 500;
constexpr std::size_t kChunk = 100;
// Also the number of keys per read_keys call, so a full batch is a pipeline of 150 commands.
constexpr std::size_t kCancelEvery = 50;

// Merges lambdas into one visitor for std::visit. With no catch-all lambda among them, adding an
// alternative to KeyValue stops each visit here from compiling until it is handled.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

using db::redis::KvResult;

// Appends the pages from index 0 on, until one holds fewer than a page's worth.
template <class Item, class Fetch>
KvResult<void> read_pages(std::vector<Item>& out, Fetch fetch) {
    // With 2500 items the starts are 0, 1000 and 2000, and the third page of 500 ends the loop.
    // With exactly 2000 items a third, empty page is needed to learn that nothing follows.
    for (std::uint64_t start = 0;; start += kPage) {
        auto page = fetch(start);
        if (!page) return std::unexpected(std::move(page.error()));
        const bool last = page->size() < kPage;
        out.insert(out.end(), std::make_move_iterator(page->begin()),
                   std::make_move_iterator(page->end()));
        if (last) return {};
    }
}

// Picks the reading method from the type in `details` alone. An error on any page drops what was
// collected, so a caller gets a value read to its end or an error, not a partial one.
KvResult<KeyValue> read_value(db::redis::KvDriver& driver, std::uint32_t db, const std::string& key,
                              const db::redis::KeyDetails& details) {
    using Kind = db::redis::KeyType::Kind;
    switch (details.key_type.kind) {
        case Kind::String: {
            // A key that came through read_keys carries no length, so the limit becomes the
            // largest signed 64-bit number. A known length of 0 is raised to 1, so the limit is at
            // least one byte.
            const std::uint64_t limit = std::max<std::uint64_t>(
                details.length.value_or(std::numeric_limits<std::int64_t>::max()), 1);
            auto read = driver.string_value(db, key, limit);
            if (!read) return std::unexpected(std::move(read.error()));
            return value::String{std::move(read->bytes)};
        }
        case Kind::List: {
            value::List list;
            auto read = read_pages(list.elements, [&](std::uint64_t start) {
                return driver.list_page(db, key, start, kPage);
            });
            if (!read) return std::unexpected(std::move(read.error()));
            return list;
        }
        case Kind::ZSet: {
            value::ZSet zset;
            auto read = read_pages(zset.members, [&](std::uint64_t start) {
                return driver.zset_page(db, key, start, kPage, false);
            });
            if (!read) return std::unexpected(std::move(read.error()));
            return zset;
        }
        case Kind::Set: {
            value::Set set;
            // A scan may return the same member more than once, for instance while the set is
            // being resized, so repeats are dropped here to keep the list distinct.
            std::unordered_set<std::string> seen;
            std::uint64_t cursor = 0;
            do {
                auto page = driver.set_page(db, key, cursor, std::nullopt, kScanCount);
                if (!page) return std::unexpected(std::move(page.error()));
                // The insert copies the member into `seen`, which leaves the original free to be
                // moved into the result.
                for (auto& member : page->members)
                    if (seen.insert(member).second) set.members.push_back(std::move(member));
                // Only a cursor of 0 ends a scan. A page can be empty with a nonzero cursor, so
                // stopping on an empty page would lose members.
                cursor = page->cursor;
            } while (cursor != 0);
            return set;
        }
        case Kind::Hash: {
            value::Hash hash;
            std::unordered_set<std::string> seen;
            std::uint64_t cursor = 0;
            do {
                auto page = driver.hash_page(db, key, cursor, std::nullopt, kScanCount);
                if (!page) return std::unexpected(std::move(page.error()));
                // The first value seen for a field wins. json_refusal relies on these names being
                // distinct and does not check a hash for repeats.
                for (auto& entry : page->entries)
                    if (seen.insert(entry.first).second) hash.fields.push_back(std::move(entry));
                cursor = page->cursor;
            } while (cursor != 0);
            return hash;
        }
        case Kind::Stream: {
            value::Stream stream;
            // Unset for the first page, then the id of the last entry read. Paging by id rather
            // than by index means entries added at the end do not shift the position.
            std::optional<std::string> after;
            while (true) {
                auto page = driver.stream_page(db, key, after, kPage);
                if (!page) return std::unexpected(std::move(page.error()));
                const bool last = page->size() < kPage;
                // An empty page has no back() to read; it also counts as the last page, so the old
                // id is not used again.
                if (!page->empty()) after = page->back().id;
                stream.entries.insert(stream.entries.end(), std::make_move_iterator(page->begin()),
                                      std::make_move_iterator(page->end()));
                if (last) return stream;
            }
        }
        case Kind::Other:
            break;
    }
    // No value is read for such a type; only its server name is kept. export_keys counts these
    // keys as skipped.
    return value::Other{details.key_type.server_name()};
}

// Appends `command` + the items in commands of at most 100 items each.
template <class Items, class Append>
void chunked(std::vector<CommandWords>& out, const char* command, const std::string& key,
             const Items& items, Append append) {
    // 250 items give three commands, of 100, 100 and 50. No items give no command at all. The
    // limit counts items, not words: a full HSET chunk has 202 words, since each field brings its
    // value.
    for (std::size_t first = 0; first < items.size(); first += kChunk) {
        CommandWords words{command, key};
        const std::size_t end = std::min(items.size(), first + kChunk);
        for (std::size_t i = first; i < end; ++i) append(words, items[i]);
        out.push_back(std::move(words));
    }
}

nlohmann::ordered_json fields_json(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto object = nlohmann::ordered_json::object();
    // Assigning by name would let a repeated name overwrite the earlier value, and replacing bad
    // bytes could merge two names. key_json therefore runs json_refusal before it gets here.
    for (const auto& [field, value] : fields) object[lib::utf8_lossy(field)] = bytes_json(value);
    return object;
}

std::string type_name(const KeyValue& value) {
    return std::visit(Overloaded{[](const value::String&) { return std::string("string"); },
                                 [](const value::Hash&) { return std::string("hash"); },
                                 [](const value::List&) { return std::string("list"); },
                                 [](const value::Set&) { return std::string("set"); },
                                 [](const value::ZSet&) { return std::string("zset"); },
                                 [](const value::Stream&) { return std::string("stream"); },
                                 [](const value::Other& o) { return o.type_name; }},
                      value);
}

// The text of a TYPE reply; none for anything else.
std::optional<std::string_view> type_text(const db::redis::RedisReply& reply) {
    using Reply = db::redis::RedisReply;
    // The returned view points into the reply, so the reply must outlive it and its text must not
    // be moved away first.
    if (const auto* status = std::get_if<Reply::Status>(&reply.value)) return status->text;
    if (const auto* bulk = std::get_if<Reply::Bulk>(&reply.value)) return bulk->bytes;
    return std::nullopt;
}

// The keys read together in one pipeline (TYPE, PTTL and GET of each: the export needs no more
// of a key's details); any type but a string then read key by key as read_key does, and a key
// whose replies are not the plain ones read by read_key itself. None for a key that no longer
// exists.
KvResult<std::vector<std::optional<ExportedKey>>> read_keys(db::redis::KvDriver& driver,
                                                            std::uint32_t db,
                                                            const std::vector<std::string>& keys) {
    using Reply = db::redis::RedisReply;
    // Replies are matched by position: key i owns replies 3i, 3i+1 and 3i+2. Adding a command per
    // key means changing that arithmetic below and the reserve factor.
    std::vector<CommandWords> commands;
    commands.reserve(keys.size() * 3);
    for (const auto& key : keys) {
        commands.push_back({"TYPE", key});
        commands.push_back({"PTTL", key});
        commands.push_back({"GET", key});
    }
    auto replies = driver.run_pipeline(db, commands);
    if (!replies) return std::unexpected(std::move(replies.error()));
    std::vector<std::optional<ExportedKey>> out(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The bound covers all three replies of the key, so key 1 needs at least 6 replies. When
        // it fails, `type` is empty and the later replies are not indexed.
        const auto type = 3 * i + 2 < replies->size() ? type_text((*replies)[3 * i]) : std::nullopt;
        const auto* pttl =
            type ? std::get_if<Reply::Integer>(&(*replies)[3 * i + 1].value) : nullptr;
        // An odd reply for one key costs only that key a separate read; the rest of the batch
        // still uses its pipeline replies.
        if (!type || !pttl) {
            auto read = read_key(driver, db, keys[i]);
            if (!read) return std::unexpected(std::move(read.error()));
            out[i] = std::move(*read);
            continue;
        }
        // PTTL answers -2 for a missing key. Testing it as well as TYPE catches a key that expired
        // between the two commands. The slot stays empty, which export_keys counts as vanished.
        if (*type == "none" || pttl->value == -2) continue;
        ExportedKey key{{}, value::Other{}};
        key.details.key_type = db::redis::KeyType::from_name(*type);
        // PTTL answers -1 for a key without an expiry, which leaves the field unset. A 0 is a real
        // expiry with less than a millisecond left and is kept.
        if (pttl->value >= 0) key.details.expiry = pttl->value;
        // GET on another type yields an error reply, not a bulk one, and that is expected here:
        // the value is then read by type. A string whose GET gave no bulk reply takes the same
        // path.
        auto* bulk = std::get_if<Reply::Bulk>(&(*replies)[3 * i + 2].value);
        if (bulk && key.details.key_type.kind == db::redis::KeyType::Kind::String) {
            key.value = value::String{std::move(bulk->bytes)};
        } else {
            auto read = read_value(driver, db, keys[i], key.details);
            if (!read) return std::unexpected(std::move(read.error()));
            key.value = std::move(*read);
        }
        out[i] = std::move(key);
    }
    return out;
}

}  // namespace

KvResult<std::optional<ExportedKey>> read_key(db::redis::KvDriver& driver, std::uint32_t db,
                                              const std::string& key) {
    auto details = driver.key_details(db, {key});
    if (!details) return std::unexpected(std::move(details.error()));
    // Either an empty list or an empty first element means the key is gone, which is a normal
    // result and not an error.
    if (details->empty()) return std::nullopt;
    auto& first = details->front();
    if (!first) return std::nullopt;
    ExportedKey out{std::move(*first), value::Other{}};
    auto read = read_value(driver, db, key, out.details);
    if (!read) return std::unexpected(std::move(read.error()));
    out.value = std::move(*read);
    return out;
}

std::string score_text(double score) {
    if (std::isinf(score)) return score > 0 ? "+inf" : "-inf";
    // The longest fixed form of a finite double stays under 350 characters, because tiny values
    // need over 300 zeros after the point, so the conversion fits. For example, 1e21 becomes a 1
    // followed by 21 zeros.
    char buffer[400];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

std::vector<CommandWords> key_commands(const std::string& key, std::optional<std::int64_t> ttl_ms,
                                       const KeyValue& value) {
    using namespace db::redis;
    // Returning before UNLINK is added matters: a file that held only the UNLINK would delete the
    // key on replay without rebuilding it.
    if (std::holds_alternative<value::Other>(value)) return {};
    std::vector<CommandWords> out{{"UNLINK", key}};
    std::visit(
        Overloaded{[&](const value::String& v) {
                       out.push_back(build_edit_commands(edit::SetString{key, v.bytes}));
                   },
                   [&](const value::Hash& v) {
                       chunked(out, "HSET", key, v.fields, [](CommandWords& w, const auto& pair) {
                           w.push_back(pair.first);
                           w.push_back(pair.second);
                       });
                   },
                   [&](const value::List& v) {
                       chunked(out, "RPUSH", key, v.elements,
                               [](CommandWords& w, const std::string& e) { w.push_back(e); });
                   },
                   [&](const value::Set& v) {
                       chunked(out, "SADD", key, v.members,
                               [](CommandWords& w, const std::string& m) { w.push_back(m); });
                   },
                   [&](const value::ZSet& v) {
                       chunked(out, "ZADD", key, v.members,
                               [](CommandWords& w, const ScoredMember& m) {
                                   // ZADD takes the score before its member, the reverse of the
                                   // HSET order of name then value.
                                   w.push_back(score_text(m.score));
                                   w.push_back(m.member);
                               });
                   },
                   [&](const value::Stream& v) {
                       // A stream whose entries were all deleted is still a key: an entry added
                       // and trimmed away at once makes it so.
                       if (v.entries.empty())
                           out.push_back({"XADD", key, "MAXLEN", "0", "0-1", "", ""});
                       // XADD adds a single entry, so a stream gets one command per entry. The
                       // order must be kept, since the server rejects an id that is not greater
                       // than the stream's last one.
                       for (const auto& entry : v.entries)
                           out.push_back(
                               build_edit_commands(edit::StreamAdd{key, entry.id, entry.fields}));
                   },
                   [](const value::Other&) {}},
        value);
    // The expiry comes last because a short one set earlier could run out between chunks, and the
    // next chunk would recreate the key without it. The floor of 1 is needed since PEXPIRE with 0
    // deletes the key at once.
    if (ttl_ms)
        out.push_back(build_edit_commands(edit::Expire{key, std::max<std::int64_t>(*ttl_ms, 1)}));
    return out;
}

std::string command_text(const CommandWords& words) {
    std::string line;
    for (const auto& word : words) {
        if (!line.empty()) line += ' ';
        line += db::redis::quote_arg(word);
    }
    return line;
}

nlohmann::ordered_json bytes_json(std::string_view bytes) {
    // The JSON library throws when it dumps a string that is not valid UTF-8, so such bytes are
    // wrapped. The bytes 80 80 80 (hex) become an object whose "base64" is "gICA".
    if (lib::is_valid_utf8(bytes)) return std::string(bytes);
    nlohmann::ordered_json object;
    object["base64"] = encode_base64(bytes);
    return object;
}

namespace {

// Why the key's object would not give its value back, or none: a hash's or stream entry's field
// name that is not UTF-8 text (a JSON name holds no bytes), or one a stream entry gives twice
// (a JSON object keeps one).
std::optional<std::string> json_refusal(const std::string& key, const KeyValue& value) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Names of one object: each must be UTF-8 text, and a stream entry's given once (a hash's
    // are distinct).
    const auto refusal = [&key](const Fields& fields, const std::string* entry) {
        // Holds views into the names being checked, which stay valid because the value is not
        // changed during the check.
        std::unordered_set<std::string_view> seen;
        for (const auto& [name, ignored] : fields) {
            if (!lib::is_valid_utf8(name))
                return std::optional<std::string>(lib::i18n::t(
                    "transfer.redis.json_field_not_text",
                    {{"key", lib::utf8_lossy(key)}, {"field", lib::utf8_lossy(name)}}));
            // A null `entry` marks a hash and skips this test. The name has already passed the
            // UTF-8 check, so it can go into the message as it is.
            if (entry && !seen.insert(name).second)
                return std::optional<std::string>(
                    lib::i18n::t("transfer.redis.json_field_twice",
                                 {{"key", lib::utf8_lossy(key)}, {"field", name}, {"id", *entry}}));
        }
        return std::optional<std::string>();
    };
    if (const auto* hash = std::get_if<value::Hash>(&value)) return refusal(hash->fields, nullptr);
    if (const auto* stream = std::get_if<value::Stream>(&value))
        for (const auto& entry : stream->entries)
            if (auto refused = refusal(entry.fields, &entry.id)) return refused;
    return std::nullopt;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> key_json(const std::string& key,
                                                            const db::redis::KeyDetails& details,
                                                            const KeyValue& value) {
    // Checked before anything is built, because fields_json would silently merge or alter the
    // names refused here.
    if (auto refused = json_refusal(key, value)) return std::unexpected(std::move(*refused));
    nlohmann::ordered_json object;
    object["key"] = bytes_json(key);
    object["type"] = type_name(value);
    // A key without an expiry gets an explicit null. export_keys removes the member altogether
    // when expiries are not wanted, so null and absent mean different things to a reader.
    object["ttl_ms"] =
        details.expiry ? nlohmann::ordered_json(*details.expiry) : nlohmann::ordered_json();
    std::visit(Overloaded{[&](const value::String& v) { object["value"] = bytes_json(v.bytes); },
                          [&](const value::Hash& v) { object["value"] = fields_json(v.fields); },
                          [&](const value::List& v) {
                              auto list = nlohmann::ordered_json::array();
                              for (const auto& e : v.elements) list.push_back(bytes_json(e));
                              object["value"] = std::move(list);
                          },
                          [&](const value::Set& v) {
                              auto list = nlohmann::ordered_json::array();
                              for (const auto& m : v.members) list.push_back(bytes_json(m));
                              object["value"] = std::move(list);
                          },
                          [&](const value::ZSet& v) {
                              auto list = nlohmann::ordered_json::array();
                              for (const auto& m : v.members) {
                                  nlohmann::ordered_json item;
                                  item["member"] = bytes_json(m.member);
                                  // JSON has no infinity: the text Velmo's other JSON writes
                                  // for one, which ZADD reads too.
                                  item["score"] = std::isinf(m.score)
                                                      ? nlohmann::ordered_json(
                                                            m.score < 0 ? "-Infinity" : "Infinity")
                                                      : nlohmann::ordered_json(m.score);
                                  list.push_back(std::move(item));
                              }
                              object["value"] = std::move(list);
                          },
                          [&](const value::Stream& v) {
                              auto list = nlohmann::ordered_json::array();
                              for (const auto& entry : v.entries) {
                                  nlohmann::ordered_json item;
                                  item["id"] = lib::utf8_lossy(entry.id);
                                  item["fields"] = fields_json(entry.fields);
                                  list.push_back(std::move(item));
                              }
                              object["value"] = std::move(list);
                          },
                          [&](const value::Other&) { object["value"] = nullptr; }},
               value);
    return object;
}

RunResult<ExportSummary> export_keys(db::redis::KvDriver& driver, std::uint32_t db,
                                     const std::vector<std::string>& keys, bool json,
                                     bool include_ttl, TempOutput& output, RunCounters progress,
                                     const std::atomic<bool>& cancel) {
    progress.total.store(keys.size());
    std::string text;
    const auto flush = [&]() -> std::optional<TransferRunError> {
        if (auto failed = output.write(text))
            return TransferRunError::failed(write_failed_text(*failed));
        return std::nullopt;
    };
    if (json) text += "[\n";
    // Tested before the reader exists, so a run cancelled this early sends nothing to the server.
    if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
    // The keys are read a stop's worth at a time, the next ones while these are written.
    std::size_t next = 0;
    // Declared after `next`, which its callback captures by reference, so it is destroyed first.
    // From here on only the callback may touch `next`; the loop below keeps its own count in
    // `handled`.
    ReadAhead<KvResult<std::vector<std::optional<ExportedKey>>>> chunks(
        [&]() -> std::optional<KvResult<std::vector<std::optional<ExportedKey>>>> {
            if (next >= keys.size()) return std::nullopt;
            const std::size_t end = std::min(keys.size(), next + kCancelEvery);
            auto read = read_keys(driver, db,
                                  {keys.begin() + static_cast<std::ptrdiff_t>(next),
                                   keys.begin() + static_cast<std::ptrdiff_t>(end)});
            // After an error the position jumps to the end, so the following call reports that
            // nothing is left instead of reading past the failed batch.
            next = read ? end : keys.size();
            return read;
        },
        1);
    ExportSummary summary;
    for (std::size_t handled = 0; handled < keys.size();) {
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        auto chunk = chunks.take();
        if (!chunk) break;
        if (!*chunk) return std::unexpected(TransferRunError::failed(chunk->error().display()));
        for (auto& read : **chunk) {
            // Correct only while each batch has one slot per requested key, in order. `handled`
            // must therefore advance for vanished and skipped keys too.
            const std::string& key = keys[handled];
            if (!read) {
                ++summary.vanished;
            } else if (std::holds_alternative<value::Other>(read->value)) {
                ++summary.skipped_module;
            } else if (json) {
                auto object = key_json(key, read->details, read->value);
                if (!object)
                    return std::unexpected(TransferRunError::failed(std::move(object.error())));
                if (!include_ttl) object->erase("ttl_ms");
                // The comma depends on exported keys, not handled ones, so a skipped first key
                // leaves no stray comma. Two keys give "[", then "  {...}", ", {...}" and "]",
                // each on its own line.
                text += summary.exported == 0 ? "  " : ", ";
                text += object->dump();
                text += '\n';
                ++summary.exported;
            } else {
                const auto ttl = include_ttl ? read->details.expiry : std::nullopt;
                for (const auto& command : key_commands(key, ttl, read->value)) {
                    text += command_text(command);
                    text += '\n';
                }
                ++summary.exported;
            }
            if (auto failed = flush()) return std::unexpected(std::move(*failed));
            // Advances only after the key's text was written without an error, so the dialog's
            // count does not run ahead of the output.
            progress.done.store(++handled);
        }
    }
    // Added outside the loop, so an export of no keys is still a valid, empty array.
    if (json) text += "]\n";
    if (auto failed = flush()) return std::unexpected(std::move(*failed));
    return summary;
}

}  // namespace velmo::transfer::redis
