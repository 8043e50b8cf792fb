/*
 * Holds the edits staged on one key until they are committed and turns them into server commands.
 * `staged_key_ops` lays the commands out in an order where none undoes another and records which
 * staged item each came from; `drop_ran` uses that record to unstage just the items whose commands
 * ran. `edit_guard` lists what must still be true on the server for those commands to hit the data
 * that was loaded. The parsers at the end turn typed cells and text into staged values, and answer
 * bad input with a message key instead of a value.
 */
#include "ui/redis/edits/staged_edits.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "db/redis/display_key.h"
#include "lib/ascii_case.h"
#include "lib/decimal_text.h"

namespace velmo::ui::redis::edits {

namespace edit = db::redis::edit;

std::optional<std::string> RowKey::identity_bytes() const {
    if (const auto* member = std::get_if<Member>(&value)) return member->bytes;
    if (const auto* entry = std::get_if<EntryId>(&value)) return entry->id;
    return std::nullopt;
}

// A row is staged either as changed or as deleted, not both, so a change withdraws a pending
// deletion.
void StagedKeyEdits::stage_change(const RowKey& key, RowValue value) {
    deleted_.erase(key);
    changed_.insert_or_assign(key, std::move(value));
}

// Returns true only when a deletion was withdrawn; dropping a staged change alone gives false.
bool StagedKeyEdits::revert_row(const RowKey& key) {
    changed_.erase(key);
    return deleted_.erase(key) > 0;
}

// Returns whether the row is marked deleted afterwards. The staged change goes either way, so
// marking and unmarking a row brings back its loaded value, not the edited one.
bool StagedKeyEdits::toggle_deletion(const RowKey& key) {
    changed_.erase(key);
    if (deleted_.erase(key) > 0) return false;
    deleted_.insert(key);
    return true;
}

// The pointer aims into `changed_`, so it must not be kept past a revert, a deletion or a clear of
// that row.
const RowValue* StagedKeyEdits::change_of(const RowKey& key) const {
    auto it = changed_.find(key);
    return it == changed_.end() ? nullptr : &it->second;
}

void StagedKeyEdits::replace_new_row(std::size_t position, PendingNewRow row) {
    if (position < new_rows_.size()) new_rows_[position] = std::move(row);
}

// Rows after the removed one move down by one position, so a caller that removes several must go
// from the highest position to the lowest.
void StagedKeyEdits::remove_new_row(std::size_t position) {
    if (position < new_rows_.size())
        new_rows_.erase(new_rows_.begin() + static_cast<std::ptrdiff_t>(position));
}

// A staged string value counts as one edit, however long it is.
std::size_t StagedKeyEdits::count() const {
    return changed_.size() + (string_value_ ? 1 : 0) + deleted_.size() + new_rows_.size();
}

void StagedKeyEdits::clear() {
    new_rows_.clear();
    string_value_.reset();
    changed_.clear();
    deleted_.clear();
}

// 42 gives `__velmo_deleted_42__`; a negative time is written as 0, so the digits never carry a
// minus sign.
std::string deletion_marker(std::int64_t nanoseconds_since_epoch) {
    const auto count =
        nanoseconds_since_epoch < 0 ? std::string("0") : std::to_string(nanoseconds_since_epoch);
    return "__velmo_deleted_" + count + "__";
}

// The nanosecond clock makes it unlikely that a real list element equals the marker, which matters
// because the sweep removes by value.
std::string deletion_marker_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return deletion_marker(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

namespace {

// Positions beyond the signed range are capped. A plain cast would turn them negative, and Redis
// counts negative list indexes from the tail.
std::int64_t signed_index(std::uint64_t position) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(position, kMax));
}

// The removal of a member from the key of `kind`; none for lists and streams.
std::optional<db::redis::KeyEdit> member_removal(CollectionKind kind, const std::string& key,
                                                 const std::string& member) {
    // Lists are deleted by position and stream entries by ID, both in `staged_key_ops`, so neither
    // has a removal by member name.
    switch (kind) {
        case CollectionKind::Hash:
            return edit::HashDelete{key, member};
        case CollectionKind::Set:
            return edit::SetRemove{key, member};
        case CollectionKind::ZSet:
            return edit::ZSetRemove{key, member};
        case CollectionKind::List:
        case CollectionKind::Stream:
            break;
    }
    return std::nullopt;
}

}  // namespace

// `ops` and `sources` grow in step: entry i of one belongs to entry i of the other, which
// `drop_ran` relies on. The order is string value, removals by name, list and stream work by
// position or ID, then sets and adds. Without a `kind`, deleted members yield no command, as the
// command to use is unknown.
KeyOps staged_key_ops(const StagedKeyEdits& edits, const std::string& key,
                      std::optional<CollectionKind> kind, const std::string& marker) {
    KeyOps out;
    const auto push = [&out](db::redis::KeyEdit op, EditSource source) {
        out.ops.push_back(std::move(op));
        out.sources.push_back(std::move(source));
    };
    if (const auto& value = edits.string_value())
        push(edit::SetString{key, *value}, {EditSource::StringValue{}});

    // Removals first: a set or add must never be undone by a later removal of the same name.
    for (const auto& [row, value] : edits.changed_rows()) {
        // Only a rename needs a removal here, because writing under the same name overwrites in
        // place. Renaming a to b and b to c gives HDEL a, HDEL b, then HSET b, HSET c; with each
        // pair kept together, HDEL b would wipe the b just written.
        const auto* member = std::get_if<RowKey::Member>(&row.value);
        if (!member) continue;
        if (const auto* hash = std::get_if<RowValue::HashEntry>(&value.value)) {
            if (hash->field != member->bytes)
                push(edit::HashDelete{key, member->bytes}, {EditSource::Changed{row}});
        } else if (const auto* set = std::get_if<RowValue::SetMember>(&value.value)) {
            if (set->member != member->bytes)
                push(edit::SetRemove{key, member->bytes}, {EditSource::Changed{row}});
        } else if (const auto* zset = std::get_if<RowValue::ZSetMember>(&value.value)) {
            if (zset->member != member->bytes)
                push(edit::ZSetRemove{key, member->bytes}, {EditSource::Changed{row}});
        }
    }
    // Member deletions also come before the adds, so a member deleted in one row and added again
    // in a new row ends up present.
    if (kind) {
        for (const auto& row : edits.deleted_rows()) {
            const auto* member = std::get_if<RowKey::Member>(&row.value);
            if (!member) continue;
            if (auto removal = member_removal(*kind, key, member->bytes))
                push(std::move(*removal), {EditSource::Deleted{row}});
        }
    }
    // Lists are edited by position as loaded: every LSET before the sweep moves the positions.
    for (const auto& [row, value] : edits.changed_rows()) {
        // LSET changes neither the length nor the other positions, so these may run in any order
        // among themselves.
        const auto* index = std::get_if<RowKey::Index>(&row.value);
        const auto* list = std::get_if<RowValue::ListValue>(&value.value);
        if (index && list)
            push(edit::ListSet{key, signed_index(index->position), list->value},
                 {EditSource::Changed{row}});
    }
    bool marked = false;
    for (const auto& row : edits.deleted_rows()) {
        if (const auto* index = std::get_if<RowKey::Index>(&row.value)) {
            // A deleted element is overwritten with the marker instead of being taken out, so the
            // positions of the other rows stay valid. Deleting positions 1 and 3 of [a, b, c, d]
            // gives [a, M, c, M], and the sweep then leaves [a, c].
            push(edit::ListSet{key, signed_index(index->position), marker},
                 {EditSource::Deleted{row}});
            marked = true;
        } else if (const auto* entry = std::get_if<RowKey::EntryId>(&row.value)) {
            push(edit::StreamDelete{key, entry->id}, {EditSource::Deleted{row}});
        }
    }
    // One sweep serves all the marked positions: a count of 0 tells LREM to remove every element
    // equal to the marker. It must follow the last LSET, since from here on the loaded positions
    // no longer hold.
    if (marked) push(edit::ListRemove{key, 0, marker}, {EditSource::ListSweep{}});

    // Then every set and add.
    for (const auto& [row, value] : edits.changed_rows()) {
        if (!std::holds_alternative<RowKey::Member>(row.value)) continue;
        if (const auto* hash = std::get_if<RowValue::HashEntry>(&value.value)) {
            push(edit::HashSet{key, hash->field, hash->value}, {EditSource::Changed{row}});
        } else if (const auto* set = std::get_if<RowValue::SetMember>(&value.value)) {
            // A set member has no value beside its name, so an unchanged name leaves nothing to
            // write. Hashes and sorted sets do write under an unchanged name, to store the new
            // value or score.
            if (set->member != std::get<RowKey::Member>(row.value).bytes) {
                push(edit::SetAdd{key, set->member}, {EditSource::Changed{row}});
            }
        } else if (const auto* zset = std::get_if<RowValue::ZSetMember>(&value.value)) {
            push(edit::ZSetAdd{key, zset->member, zset->score}, {EditSource::Changed{row}});
        }
    }
    for (std::size_t i = 0; i < edits.new_rows().size(); ++i) {
        // The source keeps the position in `new_rows()`, so that list must not be reordered or
        // shortened before `drop_ran` has read it.
        const EditSource source{EditSource::NewRow{i}};
        std::visit(
            [&](const auto& row) {
                using Row = std::decay_t<decltype(row)>;
                if constexpr (std::is_same_v<Row, PendingNewRow::Hash>) {
                    push(edit::HashSet{key, row.field, row.value}, source);
                } else if constexpr (std::is_same_v<Row, PendingNewRow::Set>) {
                    push(edit::SetAdd{key, row.member}, source);
                } else if constexpr (std::is_same_v<Row, PendingNewRow::ZSet>) {
                    push(edit::ZSetAdd{key, row.member, row.score}, source);
                } else if constexpr (std::is_same_v<Row, PendingNewRow::List>) {
                    // Pushes come after the positional edits; a push to the head any earlier would
                    // shift each loaded position by one.
                    push(edit::ListPush{key, row.value, row.head}, source);
                } else {
                    // With no ID typed, `*` asks the server to generate one.
                    push(edit::StreamAdd{key, row.id.value_or("*"), row.fields}, source);
                }
            },
            edits.new_rows()[i].value);
    }
    return out;
}

// `ran` holds positions in `ops.ops`, in any order. Commands are grouped by the staged item they
// came from, and an item is unstaged only if its whole group ran. If a rename's HDEL ran but its
// HSET did not, the row stays staged and the new value is not lost.
void drop_ran(StagedKeyEdits& edits, const KeyOps& ops, const std::vector<std::size_t>& ran) {
    std::vector<bool> done(ops.ops.size(), false);
    for (auto position : ran) {
        // Positions outside the command list are ignored.
        if (position < done.size()) done[position] = true;
    }
    // An item leaves when it has commands and all of them ran.
    std::map<std::size_t, bool> item_ran_new;
    std::map<RowKey, bool> changed_ran;
    std::map<RowKey, bool> deleted_ran;
    std::optional<bool> string_ran;
    std::optional<bool> sweep_ran;
    // The first command sets the slot and later ones can only turn it false. A slot still empty at
    // the end means the item had no command, and it then counts as not run.
    const auto fold = [](auto& slot, bool value) {
        slot = slot.has_value() ? (*slot && value) : value;
    };
    for (std::size_t i = 0; i < ops.sources.size(); ++i) {
        const auto& source = ops.sources[i].value;
        if (std::holds_alternative<EditSource::StringValue>(source)) {
            fold(string_ran, done[i]);
        } else if (const auto* changed = std::get_if<EditSource::Changed>(&source)) {
            // The same folding for items kept in a map: a fresh entry takes the first result,
            // later results are and-ed into it.
            auto [it, fresh] = changed_ran.try_emplace(changed->row, done[i]);
            if (!fresh) it->second = it->second && done[i];
        } else if (const auto* deleted = std::get_if<EditSource::Deleted>(&source)) {
            auto [it, fresh] = deleted_ran.try_emplace(deleted->row, done[i]);
            if (!fresh) it->second = it->second && done[i];
        } else if (std::holds_alternative<EditSource::ListSweep>(source)) {
            fold(sweep_ran, done[i]);
        } else if (const auto* added = std::get_if<EditSource::NewRow>(&source)) {
            auto [it, fresh] = item_ran_new.try_emplace(added->position, done[i]);
            if (!fresh) it->second = it->second && done[i];
        }
    }
    if (string_ran.value_or(false)) edits.set_string_value(std::nullopt);
    for (const auto& [row, ok] : changed_ran) {
        if (ok) edits.revert_row(row);
    }
    for (const auto& [row, ok] : deleted_ran) {
        // An LSET to the marker has not removed a list element yet, so its deletion stays staged
        // until the sweep has run too. Members and stream entries are gone after their own
        // command.
        const bool needs_sweep = std::holds_alternative<RowKey::Index>(row.value);
        if (ok && (!needs_sweep || sweep_ran.value_or(false))) edits.revert_row(row);
    }
    // The map is ordered by position and is walked backwards, so a removal doesn't shift the ones
    // still to come: for 0 and 2, row 2 goes first and then row 0.
    for (auto it = item_ran_new.rbegin(); it != item_ran_new.rend(); ++it) {
        if (it->second) edits.remove_new_row(it->first);
    }
}

// Names exist only where writing one twice would replace a value or score. Sets, lists and streams
// give none: adding a set member again changes nothing, and the other two hold no unique names.
std::optional<std::string> written_name(const RowValue& value) {
    if (const auto* entry = std::get_if<RowValue::HashEntry>(&value.value)) return entry->field;
    if (const auto* member = std::get_if<RowValue::ZSetMember>(&value.value)) return member->member;
    return std::nullopt;
}

std::optional<std::string> written_name(const PendingNewRow& row) {
    if (const auto* entry = std::get_if<PendingNewRow::Hash>(&row.value)) return entry->field;
    if (const auto* member = std::get_if<PendingNewRow::ZSet>(&row.value)) return member->member;
    return std::nullopt;
}

// A count above 1 means several staged items write the same name, and the last one would win.
// Changed rows count under the name they will have, renamed or not: renaming a to b beside a new
// row b gives b = 2.
std::map<std::string, std::size_t> written_names(const StagedKeyEdits& edits) {
    std::map<std::string, std::size_t> names;
    for (const auto& [row, value] : edits.changed_rows()) {
        if (auto name = written_name(value)) ++names[*name];
    }
    for (const auto& row : edits.new_rows()) {
        if (auto name = written_name(row)) ++names[*name];
    }
    return names;
}

namespace {

// The new name of a renamed hash field or sorted-set member; none for any other change.
std::optional<std::string> rename_target(const RowKey& row, const RowValue& value) {
    const auto* loaded = std::get_if<RowKey::Member>(&row.value);
    if (!loaded) return std::nullopt;
    auto name = written_name(value);
    // A change without a name is not equal to any string, so it passes this test and the next line
    // returns it as none.
    if (name == loaded->bytes) return std::nullopt;
    return name;
}

// A rename or a new row under a name the key already holds would overwrite that element's value:
// each such name must be absent on the server, unless this commit removes that element first
// (deleted, or renamed away itself).
void check_new_names(const StagedKeyEdits& edits, const std::string& key,
                     db::redis::EditGuard& guard) {
    // Freed names are gathered in full before any check, since a rename may target a name that a
    // later row gives up. Swapping a and b frees both, so neither is checked; this relies on
    // `staged_key_ops` sending removals before writes.
    std::set<std::string> freed;
    for (const auto& row : edits.deleted_rows()) {
        if (const auto* member = std::get_if<RowKey::Member>(&row.value))
            freed.insert(member->bytes);
    }
    for (const auto& [row, value] : edits.changed_rows()) {
        if (rename_target(row, value)) freed.insert(std::get<RowKey::Member>(row.value).bytes);
    }
    const auto check = [&](const std::string& name, bool hash) {
        if (freed.contains(name)) return;
        auto refusal = db::redis::name_taken_message(db::redis::display_key(name));
        if (hash) {
            // The expected replies for an absent name differ: HEXISTS answers 0, while ZSCORE
            // answers nil, written here as no value.
            guard.checks.push_back({{"HEXISTS", key, name}, "0", false, std::move(refusal)});
        } else {
            guard.checks.push_back(
                {{"ZSCORE", key, name}, std::nullopt, false, std::move(refusal)});
        }
    };
    for (const auto& [row, value] : edits.changed_rows()) {
        if (auto name = rename_target(row, value))
            check(*name, std::holds_alternative<RowValue::HashEntry>(value.value));
    }
    for (const auto& row : edits.new_rows()) {
        if (auto name = written_name(row))
            check(*name, std::holds_alternative<PendingNewRow::Hash>(row.value));
    }
}

}  // namespace

// Each check pairs a read command with the reply expected if nothing has changed since loading.
// `loaded_cells` may return null for a row; checks that need its loaded value are then left out.
db::redis::EditGuard edit_guard(
    const StagedKeyEdits& edits, const std::string& key, const std::string& type_name,
    std::optional<CollectionKind> kind,
    const std::function<const std::vector<std::string>*(const RowKey&)>& loaded_cells,
    std::optional<std::uint64_t> list_length, const std::optional<std::string>& loaded_string) {
    db::redis::EditGuard guard{key, {}};
    guard.checks.push_back({{"TYPE", key}, type_name, false});
    // The old string is compared only when a new one is staged and the loaded value is known.
    if (edits.string_value() && loaded_string)
        guard.checks.push_back({{"GET", key}, loaded_string, false});
    bool positional = false;
    const auto check_row = [&](const RowKey& row) {
        // The loaded cells hold a hash value at 1, a sorted-set score at 2 and a list value at 1.
        // Set members are checked for presence alone and need no cells. Stream rows add no check:
        // their entries can't be modified and are deleted by ID.
        const auto* cells = loaded_cells(row);
        if (const auto* member = std::get_if<RowKey::Member>(&row.value); member && kind) {
            if (*kind == CollectionKind::Hash && cells && cells->size() > 1) {
                guard.checks.push_back({{"HGET", key, member->bytes}, (*cells)[1], false});
            } else if (*kind == CollectionKind::Set) {
                guard.checks.push_back({{"SISMEMBER", key, member->bytes}, "1", false});
            } else if (*kind == CollectionKind::ZSet && cells && cells->size() > 2) {
                guard.checks.push_back({{"ZSCORE", key, member->bytes}, (*cells)[2], true});
            }
        } else if (const auto* index = std::get_if<RowKey::Index>(&row.value)) {
            positional = true;
            if (cells && cells->size() > 1) {
                guard.checks.push_back(
                    {{"LINDEX", key, std::to_string(signed_index(index->position))},
                     (*cells)[1],
                     false});
            }
        }
    };
    for (const auto& [row, value] : edits.changed_rows()) check_row(row);
    for (const auto& row : edits.deleted_rows()) check_row(row);
    check_new_names(edits, key, guard);
    // Comparing single elements is not enough when values repeat. If [a, a, b] loses its head,
    // position 0 still reads a, but the length is 2 instead of 3.
    if (positional && list_length)
        guard.checks.push_back({{"LLEN", key}, std::to_string(*list_length), false});
    return guard;
}

namespace {

// A fixed ASCII list, so the locale has no say and bytes of multi-byte characters are not taken
// for spaces.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Only `text` is folded; `lower` must already be in lower case.
bool equals_folded(std::string_view text, std::string_view lower) {
    return lib::ascii_lower(text) == lower;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Accepts 5, +5, -.5, 1. and 1e3, and inf or infinity in any case with an optional sign. Refuses
// nan, 0x10, 1,5 and empty text.
std::optional<double> parse_score(std::string_view text) {
    text = trim(text);
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off by hand because `from_chars` does not accept a leading plus. Only one
    // is removed, so --5 fails below for having no digits.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_folded(body, "inf") || equals_folded(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    // digits [. digits] or . digits, then an optional exponent: nothing else.
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so `5.` and `.5` pass while a lone `.`
    // does not.
    std::size_t digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        // An exponent mark needs digits after it: 1e and 1e+ are refused.
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    // Beyond the range, or so small it reads as zero: the server refuses it as no valid float,
    // so it is refused here rather than sent as an infinity or a zero nobody typed.
    double value = 0;
    // 1e999 and 1e-999 both come back as a range error here. The parse doesn't depend on the
    // locale, so the point is always the decimal mark.
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

namespace {

constexpr std::string_view kColumnNotFound = "redis.key_tab.redis_column_not_found";
constexpr std::string_view kInvalidScore = "redis.key_tab.invalid_score";

}  // namespace

// Cells come in the column order of the kind's table. Sorted sets and lists have a first column
// that isn't read, so their data starts at cell 1: {"1", "bob", "2.5"} becomes bob with score 2.5.
// Too few cells give an error key, not a partial value.
Checked<RowValue> changed_row_value(CollectionKind kind, const std::vector<std::string>& cells) {
    const auto need = [&](std::size_t n) { return cells.size() >= n; };
    switch (kind) {
        case CollectionKind::Hash:
            if (!need(2)) return std::string(kColumnNotFound);
            return RowValue{RowValue::HashEntry{cells[0], cells[1]}};
        case CollectionKind::Set:
            if (!need(1)) return std::string(kColumnNotFound);
            return RowValue{RowValue::SetMember{cells[0]}};
        case CollectionKind::ZSet: {
            if (!need(3)) return std::string(kColumnNotFound);
            auto score = parse_score(cells[2]);
            if (!score) return std::string(kInvalidScore);
            return RowValue{RowValue::ZSetMember{cells[1], *score}};
        }
        case CollectionKind::List:
            if (!need(2)) return std::string(kColumnNotFound);
            return RowValue{RowValue::ListValue{cells[1]}};
        case CollectionKind::Stream:
            break;
    }
    // Only streams get here.
    return std::string("redis.key_tab.stream_no_edit_short");
}

// Reads the same cell layout as `changed_row_value`. `current` is the row being replaced and
// matters only for lists.
Checked<PendingNewRow> new_row_from_cells(CollectionKind kind,
                                          const std::vector<std::string>& cells,
                                          const PendingNewRow& current) {
    const auto need = [&](std::size_t n) { return cells.size() >= n; };
    switch (kind) {
        case CollectionKind::Hash:
            if (!need(2)) return std::string(kColumnNotFound);
            return PendingNewRow{PendingNewRow::Hash{cells[0], cells[1]}};
        case CollectionKind::Set:
            if (!need(1)) return std::string(kColumnNotFound);
            return PendingNewRow{PendingNewRow::Set{cells[0]}};
        case CollectionKind::ZSet: {
            if (!need(3)) return std::string(kColumnNotFound);
            auto score = parse_score(cells[2]);
            if (!score) return std::string(kInvalidScore);
            return PendingNewRow{PendingNewRow::ZSet{cells[1], *score}};
        }
        case CollectionKind::List:
            // The cells don't say which end a new element goes to, so `head` is carried over from
            // the current row. If that row isn't a list row, there is nothing to carry over and
            // the edit is refused.
            if (const auto* list = std::get_if<PendingNewRow::List>(&current.value)) {
                if (!need(2)) return std::string(kColumnNotFound);
                return PendingNewRow{PendingNewRow::List{cells[1], list->head}};
            }
            break;
        case CollectionKind::Stream:
            break;
    }
    return std::string("redis.key_tab.type_not_editable");
}

// Plain text becomes a contains search, user giving `*user*`, while text with a glob character is
// used as typed. Blank text means no filter.
std::optional<std::string> filter_pattern(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text.find_first_of("*?[") != std::string_view::npos) return std::string(text);
    return "*" + std::string(text) + "*";
}

// Reads one `field=value` per line. Pairs keep their order and repeated fields are kept, as a
// stream entry allows both.
std::variant<std::vector<std::pair<std::string, std::string>>, FieldsFailure> parse_stream_fields(
    std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t line_number = 0;
    while (!text.empty()) {
        // Blank lines are counted too, so a reported number matches the line in the editor,
        // starting from 1.
        ++line_number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A carriage return is dropped only as part of a CRLF ending; on a last line without a
        // newline it stays in the value.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Trimming only decides whether the line is blank. Spaces around names and values are kept
        // as data.
        if (trim(line).empty()) continue;
        // The first equals sign splits the line, so a=b=c is field a with value b=c, and a= has an
        // empty value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return FieldsFailure{"redis.key_tab.stream_missing_equals", line_number};
        if (equals == 0) return FieldsFailure{"redis.key_tab.stream_field_empty", line_number};
        pairs.emplace_back(std::string(line.substr(0, equals)),
                           std::string(line.substr(equals + 1)));
    }
    if (pairs.empty()) return FieldsFailure{"redis.key_tab.field_required", 0};
    return pairs;
}

// Blank text yields a result without a time, which differs from an error. 90 yields 90000 ms.
Checked<TtlInput> parse_ttl_seconds(std::string_view text, std::int64_t now_ms) {
    text = trim(text);
    if (text.empty()) return TtlInput{std::nullopt};
    constexpr std::string_view kPrompt = "redis.key_tab.ttl_input_validation_prompt";
    const auto parsed = lib::parse_unsigned_decimal(text);
    // Zero is refused along with malformed text: in Redis, an expiry of 0 deletes the key at once.
    if (!parsed || *parsed == 0) return std::string(kPrompt);
    const std::uint64_t seconds = *parsed;
    // The server keeps the deadline as milliseconds since 1970 in a signed 64-bit number.
    const unsigned __int128 deadline =
        static_cast<unsigned __int128>(seconds) * 1000u +
        static_cast<unsigned __int128>(std::max<std::int64_t>(now_ms, 0));
    // The sum is 128 bits wide because the multiplication alone can overflow 64. With `now_ms` at
    // 1000, 9223372036854775 s gives 9223372036854776000, just past the limit of
    // 9223372036854775807, and is refused.
    if (deadline > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
        return std::string("redis.key_tab.ttl_value_too_large");
    }
    // The deadline check has already bounded `seconds * 1000`, so neither the product nor the cast
    // can overflow.
    return TtlInput{static_cast<std::int64_t>(seconds * 1000u)};
}

}  // namespace velmo::ui::redis::edits
