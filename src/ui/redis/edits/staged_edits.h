#pragma once

// The staged edits of a key tab and the operations a commit sends. Nothing here talks to a
// server or needs Qt: the key tab stages into `StagedKeyEdits`, and `staged_key_ops` turns them
// into the ordered edits of one MULTI/EXEC, each with the staged item it came from. Messages are
// text keys; the caller translates them.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/redis/key_edit.h"
#include "db/redis/kv_driver.h"

namespace velmo::ui::redis::edits {

enum class CollectionKind : std::uint8_t { Hash, Set, ZSet, List, Stream };

// The identity of a loaded row: a hash field, set or sorted-set member as loaded, a list position
// as loaded, or a stream entry id. Ordered by variant, then bytes (members and ids) or number.
struct RowKey {
    struct Member {
        std::string bytes;
        auto operator<=>(const Member&) const = default;
    };
    struct Index {
        std::uint64_t position = 0;
        auto operator<=>(const Index&) const = default;
    };
    struct EntryId {
        std::string id;
        auto operator<=>(const EntryId&) const = default;
    };
    std::variant<Member, Index, EntryId> value;
    auto operator<=>(const RowKey&) const = default;

    static RowKey member(std::string bytes) { return {Member{std::move(bytes)}}; }
    static RowKey index(std::uint64_t position) { return {Index{position}}; }
    static RowKey entry(std::string id) { return {EntryId{std::move(id)}}; }
    // The bytes that identify the row again after a reload (members and ids; none for a list).
    std::optional<std::string> identity_bytes() const;
};

// The new content of a changed loaded row.
struct RowValue {
    struct HashEntry {
        std::string field;
        std::string value;
        bool operator==(const HashEntry&) const = default;
    };
    struct SetMember {
        std::string member;
        bool operator==(const SetMember&) const = default;
    };
    struct ZSetMember {
        std::string member;
        double score = 0;
        bool operator==(const ZSetMember&) const = default;
    };
    struct ListValue {
        std::string value;
        bool operator==(const ListValue&) const = default;
    };
    std::variant<HashEntry, SetMember, ZSetMember, ListValue> value;
    bool operator==(const RowValue&) const = default;
};

// A row added and not yet committed.
struct PendingNewRow {
    struct Hash {
        std::string field;
        std::string value;
        bool operator==(const Hash&) const = default;
    };
    struct Set {
        std::string member;
        bool operator==(const Set&) const = default;
    };
    struct ZSet {
        std::string member;
        double score = 0;
        bool operator==(const ZSet&) const = default;
    };
    struct List {
        std::string value;
        bool head = false;
        bool operator==(const List&) const = default;
    };
    struct Stream {
        std::optional<std::string> id;  // none: the server chooses
        std::vector<std::pair<std::string, std::string>> fields;
        bool operator==(const Stream&) const = default;
    };
    std::variant<Hash, Set, ZSet, List, Stream> value;
    bool operator==(const PendingNewRow&) const = default;
};

class StagedKeyEdits {
  public:
    const std::vector<PendingNewRow>& new_rows() const { return new_rows_; }
    const std::optional<std::string>& string_value() const { return string_value_; }
    const std::map<RowKey, RowValue>& changed_rows() const { return changed_; }
    const std::set<RowKey>& deleted_rows() const { return deleted_; }

    // Records the row's change and takes its deletion mark back.
    void stage_change(const RowKey& key, RowValue value);
    // Forgets the row's change and its mark; true when it was marked.
    bool revert_row(const RowKey& key);
    // Marks a loaded row for deletion (its change is dropped), or takes the mark back (the change
    // that marking dropped does not come back). Answers whether the row is now marked.
    bool toggle_deletion(const RowKey& key);
    bool is_deleted(const RowKey& key) const { return deleted_.contains(key); }
    const RowValue* change_of(const RowKey& key) const;

    void add_new_row(PendingNewRow row) { new_rows_.push_back(std::move(row)); }
    // Replaces the row at `position`; a position past the end drops the row.
    void replace_new_row(std::size_t position, PendingNewRow row);
    void remove_new_row(std::size_t position);
    void set_string_value(std::optional<std::string> value) { string_value_ = std::move(value); }

    // Changed rows, one for a staged string, deleted rows and new rows.
    std::size_t count() const;
    bool empty() const { return count() == 0; }
    void clear();

  private:
    std::vector<PendingNewRow> new_rows_;
    std::optional<std::string> string_value_;
    std::map<RowKey, RowValue> changed_;
    std::set<RowKey> deleted_;
};

// Where an operation of a commit came from, so the items whose commands ran can leave the staged
// edits after a commit that failed half-way.
struct EditSource {
    struct StringValue {
        bool operator==(const StringValue&) const = default;
    };
    struct Changed {
        RowKey row;
        bool operator==(const Changed&) const = default;
    };
    struct Deleted {
        RowKey row;
        bool operator==(const Deleted&) const = default;
    };
    // The LREM that sweeps the marked list elements: every deleted list row needs it.
    struct ListSweep {
        bool operator==(const ListSweep&) const = default;
    };
    struct NewRow {
        std::size_t position = 0;
        bool operator==(const NewRow&) const = default;
    };
    std::variant<StringValue, Changed, Deleted, ListSweep, NewRow> value;
    bool operator==(const EditSource&) const = default;
};

struct KeyOps {
    std::vector<db::redis::KeyEdit> ops;
    std::vector<EditSource> sources;  // one per operation
};

// "__velmo_deleted_<nanoseconds since 1970>__"; "0" for a clock before 1970.
std::string deletion_marker(std::int64_t nanoseconds_since_epoch);
std::string deletion_marker_now();

// The operations of a commit, in the order that keeps every value: the string value first, then
// every removal (renamed-away and deleted members, list positions overwritten with the marker and
// swept), and only then every set and add (changed rows, then new rows). A hash field renamed
// onto a field that is deleted or renamed away in the same commit thus keeps its value.
KeyOps staged_key_ops(const StagedKeyEdits& edits, const std::string& key,
                      std::optional<CollectionKind> kind, const std::string& marker);

// The staged edits left once the commands at `ran` (positions in `ops`) have taken effect: an item
// leaves when every one of its commands ran.
void drop_ran(StagedKeyEdits& edits, const KeyOps& ops, const std::vector<std::size_t>& ran);

// The hash field or sorted-set member a staged row writes; none for the other kinds, whose
// elements carry no value that a second write of the name could replace.
std::optional<std::string> written_name(const RowValue& value);
std::optional<std::string> written_name(const PendingNewRow& row);
// How many staged rows, changed or new, write each hash field or sorted-set member. A name
// written by two of them would keep only the value written last.
std::map<std::string, std::size_t> written_names(const StagedKeyEdits& edits);

// What a commit relies on, read again under WATCH just before it: the key's type, and for every
// changed or deleted loaded row its content as loaded (a list also its length). `loaded_cells`
// gives a loaded row's cells as loaded; `list_length` the list's length as loaded.
db::redis::EditGuard edit_guard(
    const StagedKeyEdits& edits, const std::string& key, const std::string& type_name,
    std::optional<CollectionKind> kind,
    const std::function<const std::vector<std::string>*(const RowKey&)>& loaded_cells,
    std::optional<std::uint64_t> list_length, const std::optional<std::string>& loaded_string);

// A text key, or the value.
template <class T>
using Checked = std::variant<T, std::string>;

// A score as typed and as ZADD takes it: trimmed, a decimal number with optional exponent, or
// inf/infinity in any case with an optional sign; NaN, a number beyond the double's range or one
// that reads as zero only by underflow, and anything else is "redis.key_tab.invalid_score".
std::optional<double> parse_score(std::string_view text);

// The edit of a loaded row from its cells (hash: field, value; set: member; sorted set: rank,
// member, score; list: index, value).
Checked<RowValue> changed_row_value(CollectionKind kind, const std::vector<std::string>& cells);
// A pending row rebuilt from its edited cells.
Checked<PendingNewRow> new_row_from_cells(CollectionKind kind,
                                          const std::vector<std::string>& cells,
                                          const PendingNewRow& current);

// The MATCH pattern of the field filter: trimmed; none when empty; unchanged with a glob
// character; else "*text*".
std::optional<std::string> filter_pattern(std::string_view text);

// "field=value" lines of the stream entry dialog; a failure is a text key with its line number.
struct FieldsFailure {
    std::string key;
    std::size_t line = 0;
};
std::variant<std::vector<std::pair<std::string, std::string>>, FieldsFailure> parse_stream_fields(
    std::string_view text);

// The seconds of the expiry editor, `now_ms` being the wall clock in milliseconds since 1970:
// none for an empty text (PERSIST); "redis.key_tab.ttl_input_validation_prompt" unless a whole
// number from 1 (an optional "+"); "redis.key_tab.ttl_value_too_large" when the deadline would
// pass 2^63-1 milliseconds, which the server refuses.
struct TtlInput {
    std::optional<std::int64_t> milliseconds;  // none: never expires
};
Checked<TtlInput> parse_ttl_seconds(std::string_view text, std::int64_t now_ms);

}  // namespace velmo::ui::redis::edits
