/*
 * Holds the state of one open key: its details, the part of its value read so far, and the edits
 * staged but not yet written. Driver calls run as background jobs; load_details() has to succeed
 * before load_next_page() knows what to read, and take_page() turns the answer into rows for
 * show_rows(). Both loads remember a generation number, and an answer with an outdated number is
 * dropped without calling back. Edits collect in `staged_`, which commit_plan() turns into
 * commands and a guard for run_commit(). The functions that take a row number read the grid's
 * rows, so sync_rows() must follow a change of the staged edits before row numbers and states are
 * right again.
 */
#include "ui/redis/key_tab/key_model.h"

#include <algorithm>
#include <map>

#include "db/redis/display_key.h"
#include "db/redis/key_edit.h"
#include "db/redis/reply_format.h"
#include "lib/i18n.h"
#include "ui/content/grid/page_install.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/redis/key_tab/key_grid.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::redis::key_tab {

using db::redis::KeyType;
using db::redis::KvResult;
using lib::i18n::translate;

namespace {

// Only the kind is set. Assigning the result in take_details() therefore also forgets the cursor,
// the offset, the seen names, the sort order and the stream view of the load before.
ValueState starting_state(const KeyType& type) {
    ValueState v;
    switch (type.kind) {
        case KeyType::Kind::String:
            v.kind = ValueState::Kind::String;
            break;
        case KeyType::Kind::Hash:
            v.kind = ValueState::Kind::Hash;
            break;
        case KeyType::Kind::Set:
            v.kind = ValueState::Kind::Set;
            break;
        case KeyType::Kind::ZSet:
            v.kind = ValueState::Kind::ZSet;
            break;
        case KeyType::Kind::List:
            v.kind = ValueState::Kind::List;
            break;
        case KeyType::Kind::Stream:
            v.kind = ValueState::Kind::Stream;
            break;
        // For this kind next_page_wanted() is false, so no page job starts, and edit_refusal()
        // turns down every edit.
        case KeyType::Kind::Other:
            v.kind = ValueState::Kind::Unsupported;
            break;
    }
    return v;
}

}  // namespace

// `column` is an index into KeyRow::cells. Column 0 of a sorted set or a list can't be edited, so
// their editable cells start at 1. A stream has no editable column, so even a pending entry, which
// passes the stream check in stage_cell(), is refused by this one.
bool cell_editable(CollectionKind kind, int column) {
    return (kind == CollectionKind::Hash && (column == 0 || column == 1)) ||
           (kind == CollectionKind::Set && column == 0) ||
           (kind == CollectionKind::ZSet && (column == 1 || column == 2)) ||
           (kind == CollectionKind::List && column == 1);
}

// One page of the value, as the page job read it.
struct KeyModel::PageAnswer {
    // The kind, the view and the offset repeat what was asked for. take_page() compares the first
    // two with the present state and takes the offset over from here.
    ValueState::Kind kind = ValueState::Kind::None;
    bool groups = false;
    std::uint64_t offset = 0;
    // Read only when `failed` is set, so this initial value is never shown.
    db::driver::DbError error = db::driver::DbError::query("");
    bool failed = false;
    // Of the results below, only the one that belongs to `kind` and `groups` is filled.
    db::redis::StringValue string;
    db::redis::HashPage hash;
    db::redis::SetPage set;
    std::vector<db::redis::ScoredMember> zset;
    std::vector<std::string> list;
    std::vector<db::redis::StreamEntry> entries;
    std::vector<db::redis::StreamGroup> group_list;
};

// `grid` is kept as a bare pointer and used without a null check, so it must stay valid while the
// model is in use. The driver is shared, because each background job holds a reference of its own.
KeyModel::KeyModel(std::shared_ptr<db::redis::KvDriver> driver, std::uint32_t db, std::string key,
                   bool read_only, KeyGridModel* grid)
    : driver_(std::move(driver)),
      db_(db),
      key_(std::move(key)),
      read_only_(read_only),
      grid_(grid) {}

KeyModel::~KeyModel() = default;

// The grid is the one store of rows, loaded and pending alike. A reference to a row must not be
// kept across show_rows() or sync_rows(), which rebuild them.
const std::vector<KeyRow>& KeyModel::rows() const {
    return grid_->rows();
}

// Empty means that there are no rows to stage edits on: nothing loaded, a string, an unsupported
// type, or the groups view of a stream.
std::optional<CollectionKind> KeyModel::collection_kind() const {
    switch (value_.kind) {
        case ValueState::Kind::Hash:
            return CollectionKind::Hash;
        case ValueState::Kind::Set:
            return CollectionKind::Set;
        case ValueState::Kind::ZSet:
            return CollectionKind::ZSet;
        case ValueState::Kind::List:
            return CollectionKind::List;
        case ValueState::Kind::Stream:
            if (!value_.groups) return CollectionKind::Stream;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Differs from collection_kind() in one case: a stream showing its groups still counts as a
// stream. show_rows() needs that to pick the columns, and commit_plan() so that entries staged
// before the switch keep their kind.
std::optional<CollectionKind> KeyModel::listing_kind() const {
    if (value_.kind == ValueState::Kind::Stream) return CollectionKind::Stream;
    return collection_kind();
}

// The first reason that applies is returned as translated text; empty means that editing is
// allowed. open_cell(), stage_cell(), toggle_deletion() and the string and detail functions all
// rely on this one answer.
std::optional<std::string> KeyModel::edit_refusal() const {
    if (read_only_) return translate("redis.key_tab.readonly_cannot_modify_key");
    switch (value_.kind) {
        case ValueState::Kind::None:
        case ValueState::Kind::Unsupported:
            return translate("redis.key_tab.unsupported_type_cannot_edit");
        case ValueState::Kind::String:
            if (!value_.value) return translate("redis.key_tab.loading_please_wait");
            // Only the head of a long value may have been read. If 10 bytes of 25 were loaded, the
            // editor's text written back would lose the other 15.
            if (value_.value->size() < value_.total)
                return translate("redis.key_tab.value_too_large_cannot_edit");
            if (!value_.utf8) return translate("redis.key_tab.non_utf8_cannot_edit");
            return std::nullopt;
        case ValueState::Kind::Stream:
            if (value_.groups) return translate("redis.key_tab.groups_view_readonly");
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool KeyModel::next_page_wanted() const {
    switch (value_.kind) {
        case ValueState::Kind::String:
            return !value_.value.has_value();
        case ValueState::Kind::Hash:
        case ValueState::Kind::Set:
            // A cursor of 0 has two meanings, and `started` tells them apart: before the first
            // page it is the start of the scan, after it the end. So not started with 0 wants a
            // page, started with 17 wants one, started with 0 does not.
            return !(value_.started && value_.cursor == 0);
        case ValueState::Kind::ZSet:
        case ValueState::Kind::List:
            // These pages replace each other instead of adding up, so the one at `offset` can be
            // read again at will; turn_page() watches the range.
            return true;
        case ValueState::Kind::Stream:
            return !value_.all_loaded;
        default:
            return false;
    }
}

QString KeyModel::ttl_text() const {
    if (!details_) return QStringLiteral("—");
    if (!details_->expiry) return kit::tr("redis.key_tab.never_expires");
    if (!deadline_) return QStringLiteral("—");
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        *deadline_ - std::chrono::steady_clock::now());
    // The instants are compared, not the whole seconds in `left`: 400 ms before the deadline
    // `left` is already 0, but the key has not expired yet.
    if (*deadline_ <= std::chrono::steady_clock::now())
        return kit::tr("redis.key_tab.expired_refresh");
    return kit::q(format_ttl(static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0))));
}

// Rounds up to whole seconds, so 1500 ms gives 1 + 1 = 2, 2000 ms gives 2 and 1 ms gives 1; a key
// with time left is never offered a 0. The number comes from the expiry as it was read, not from
// the time left now.
QString KeyModel::ttl_input_text() const {
    if (!details_ || !details_->expiry) return {};
    const auto ms = std::max<std::int64_t>(*details_->expiry, 0);
    return QString::number(ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
}

ToolbarView KeyModel::toolbar_view(std::optional<int> selected) const {
    return key_tab::toolbar_view(value_, rows(), details_ ? details_->length : std::nullopt,
                                 page_in_flight_, edit_refusal(), selected, next_page_wanted());
}

// ---- Loading -----------------------------------------------------------------------------------

void KeyModel::load_details(std::function<void(DetailsOutcome)> done) {
    // Raising the number first makes the answers of all earlier jobs outdated. That is why the
    // page flag can be cleared although a page job may still be running.
    ++generation_;
    page_in_flight_ = false;
    details_in_flight_ = true;
    const auto generation = generation_;
    // The job works on copies of the driver pointer, the database number and the key, so it does
    // not touch the model's members while it runs.
    kit::run_in_background(
        this, [driver = driver_, db = db_, key = key_] { return driver->key_details(db, {key}); },
        [this, generation, done = std::move(done)](
            KvResult<std::vector<std::optional<db::redis::KeyDetails>>> answer) {
            if (generation != generation_) return;
            take_details(std::move(answer), done);
        });
}

void KeyModel::take_details(KvResult<std::vector<std::optional<db::redis::KeyDetails>>> answer,
                            const std::function<void(DetailsOutcome)>& done) {
    details_in_flight_ = false;
    // A failed read drops the details but keeps the value state, the grid's rows and the staged
    // edits.
    if (!answer) {
        status_ = KeyStatus::Failed;
        failed_text_ = answer.error().display();
        details_.reset();
        return done(DetailsOutcome::Failed);
    }
    // One key was asked for, so there is at most one answer. An empty list and an empty entry both
    // mean that the key does not exist.
    const auto* last = answer->empty() ? nullptr : &answer->back();
    if (!last || !*last) {
        status_ = KeyStatus::Missing;
        details_.reset();
        deadline_.reset();
        value_ = ValueState{};
        grid_->load_rows({}, {}, false);
        return done(DetailsOutcome::Missing);
    }
    const auto& found = **last;
    error_notice_.reset();
    // The expiry is a number of milliseconds left, and counting it from now gives a fixed instant
    // that ttl_text() can count down to. A negative number is taken as 0, which reads as expired
    // at once.
    if (found.expiry) {
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::max<std::int64_t>(*found.expiry, 0));
    } else {
        deadline_.reset();
    }
    // Paging starts afresh here, but the grid keeps its old rows until a page is laid out, and the
    // staged edits survive the reload.
    value_ = starting_state(found.key_type);
    details_ = found;
    loaded_length_ = found.length;
    status_ = KeyStatus::Loaded;
    // Raised a second time on purpose: a page job started while the details were on their way
    // carries the same number as this answer, but it was asked for with the value state just
    // replaced. Without this step its page would be taken into the new state.
    ++generation_;
    page_in_flight_ = false;
    done(DetailsOutcome::Loaded);
}

// Returns false and never calls `done` when a page is already on its way or none is wanted. Even
// after true, `done` is not called if the answer is outdated by the time it arrives.
bool KeyModel::load_next_page(std::function<void(PageOutcome)> done) {
    if (page_in_flight_ || !next_page_wanted()) return false;
    page_in_flight_ = true;
    const auto generation = generation_;
    const auto kind = value_.kind;
    const auto& state = value_;
    // Every capture is a copy made now, so a new filter or offset set while the job runs does not
    // change what it reads. A scan that has not started begins at cursor 0.
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, key = key_, kind, cursor = state.started ? state.cursor : 0,
         offset = state.offset, descending = state.descending, groups = state.groups,
         last = state.last_id, filter = filter_]() {
            PageAnswer a;
            a.kind = kind;
            a.groups = groups;
            a.offset = offset;
            // Errors travel back inside the answer, so that the model's state changes in
            // take_page() alone and not in the job.
            const auto fail = [&a](const db::driver::DbError& e) {
                a.failed = true;
                a.error = e;
            };
            switch (kind) {
                case ValueState::Kind::String:
                    if (auto r = driver->string_value(db, key, kStringPreviewLimit))
                        a.string = std::move(*r);
                    else
                        fail(r.error());
                    break;
                case ValueState::Kind::Hash:
                    if (auto r = driver->hash_page(db, key, cursor, filter, kScanCount))
                        a.hash = std::move(*r);
                    else
                        fail(r.error());
                    break;
                case ValueState::Kind::Set:
                    if (auto r = driver->set_page(db, key, cursor, filter, kScanCount))
                        a.set = std::move(*r);
                    else
                        fail(r.error());
                    break;
                case ValueState::Kind::ZSet:
                    if (auto r = driver->zset_page(db, key, offset, kPageSize, descending))
                        a.zset = std::move(*r);
                    else
                        fail(r.error());
                    break;
                case ValueState::Kind::List:
                    if (auto r = driver->list_page(db, key, offset, kPageSize))
                        a.list = std::move(*r);
                    else
                        fail(r.error());
                    break;
                case ValueState::Kind::Stream:
                    if (groups) {
                        // The groups come in one piece, with no cursor and no page size, so
                        // take_page() marks them as fully loaded.
                        if (auto r = driver->stream_groups(db, key))
                            a.group_list = std::move(*r);
                        else
                            fail(r.error());
                    } else if (auto r = driver->stream_page(db, key, last, kPageSize)) {
                        a.entries = std::move(*r);
                    } else {
                        fail(r.error());
                    }
                    break;
                default:
                    break;
            }
            return a;
        },
        [this, generation, done = std::move(done)](PageAnswer answer) {
            if (generation != generation_) return;
            done(take_page(std::move(answer)));
        });
    return true;
}

// Moves the paging state on and builds the rows, but leaves the grid alone: `rows` and `append` of
// the outcome are what show_rows() takes.
KeyModel::PageOutcome KeyModel::take_page(PageAnswer a) {
    using Kind = PageOutcome::Kind;
    // Cleared before any return, since a flag left set after a failure would block every later
    // page.
    page_in_flight_ = false;
    PageOutcome out;
    // The paging state is not moved on, so the next call asks for the same page again.
    if (a.failed) {
        error_notice_ = a.error.display();
        return out;
    }
    error_notice_.reset();
    // set_stream_view() does not raise the generation, so an answer for the entries can still
    // arrive after a switch to the groups. It is set aside here instead of landing under the wrong
    // columns.
    if (a.kind != value_.kind ||
        (a.kind == ValueState::Kind::Stream && a.groups != value_.groups)) {
        out.kind = Kind::Stale;
        return out;
    }
    out.kind = Kind::Rows;
    switch (a.kind) {
        case ValueState::Kind::String: {
            // The mode and its text from one reading of the bytes: a mebibyte is parsed once.
            std::string shown;
            value_.utf8 = valid_utf8(a.string.bytes);
            auto formatted =
                value_.utf8 ? content::grid::value_view::parse_value(a.string.bytes) : std::nullopt;
            // Bytes that are not UTF-8 open as hex, text that parse_value() could format opens as
            // JSON, and the rest opens as it is.
            if (!value_.utf8) {
                value_.mode = ValueViewMode::Hex;
                shown = value_view_text(a.string.bytes, ValueViewMode::Hex);
            } else if (formatted) {
                value_.mode = ValueViewMode::Json;
                shown = std::move(*formatted);
            } else {
                value_.mode = ValueViewMode::Text;
                shown = a.string.bytes;
            }
            // The bytes are moved only now, because the branches above still read them. The total
            // may be larger than what was loaded, and edit_refusal() compares the two.
            value_.value = std::move(a.string.bytes);
            value_.total = a.string.length;
            // The text as first shown is remembered, so stage_string() can tell an untouched
            // editor from an edit without formatting the value again.
            loaded_view_ = {value_.mode, shown};
            out.kind = Kind::String;
            out.string_text = std::move(shown);
            break;
        }
        case ValueState::Kind::Hash: {
            value_.started = true;
            value_.cursor = a.hash.cursor;
            std::vector<std::pair<std::string, std::string>> fresh;
            // A Redis scan may return the same element more than once. `seen` holds the names of
            // all pages so far, so after a page with a and b, a page with b and c adds only c.
            // insert() copies the name, which leaves the entry free to be moved.
            for (auto& entry : a.hash.entries) {
                if (value_.seen.insert(entry.first).second) fresh.push_back(std::move(entry));
            }
            out.rows = hash_rows(fresh);
            out.append = true;
            break;
        }
        case ValueState::Kind::Set: {
            value_.started = true;
            value_.cursor = a.set.cursor;
            std::vector<std::string> fresh;
            for (auto& m : a.set.members) {
                if (value_.seen.insert(m).second) fresh.push_back(std::move(m));
            }
            out.rows = set_member_rows(fresh);
            out.append = true;
            break;
        }
        case ValueState::Kind::ZSet:
            // `append` stays false, so this page replaces the one before. The offset is the one
            // the page was read at, which keeps it in step with the rows.
            value_.offset = a.offset;
            out.rows = zset_rows(a.zset, a.offset);
            break;
        case ValueState::Kind::List:
            value_.offset = a.offset;
            out.rows = list_rows(a.list, a.offset);
            break;
        case ValueState::Kind::Stream:
            if (a.groups) {
                value_.all_loaded = true;
                out.rows = group_rows(a.group_list);
            } else {
                // A page that is not full is the last one. A full page leaves it open whether more
                // follows, so a stream that ends exactly on a page border takes one more, empty
                // read to finish.
                value_.all_loaded = a.entries.size() < kPageSize;
                // The next read continues from this id. An empty page has no last entry and leaves
                // the id as it was.
                if (!a.entries.empty()) value_.last_id = a.entries.back().id;
                out.rows = stream_rows(a.entries);
                out.append = true;
            }
            break;
        default:
            // Nothing to lay out: the grid keeps what it has.
            out.kind = Kind::Stale;
            break;
    }
    return out;
}

// Needed before loading again after the paging state was changed. The running job is not stopped;
// its answer is ignored, and load_next_page() may start at once.
void KeyModel::restart() {
    ++generation_;
    page_in_flight_ = false;
}

void KeyModel::show_rows(std::vector<KeyRow> rows, bool append) {
    grid_->load_rows(column_keys(listing_kind(), value_.groups), std::move(rows), append);
    // Lay the staged edits over the rows that came in.
    if (auto kind = collection_kind()) grid_->sync_staged(kind, staged_);
}

// The staging functions change only `staged_`. Until this has run, the grid still shows the old
// states, and the pending positions in its rows may point at the wrong new row.
void KeyModel::sync_rows() {
    grid_->sync_staged(collection_kind(), staged_);
}

// Moves only the offset; reading the page is a separate call. While a page is on its way nothing
// moves, so repeated clicks can't skip past pages that were never shown.
bool KeyModel::turn_page(bool forward) {
    if (page_in_flight_) return false;
    if (value_.kind != ValueState::Kind::ZSet && value_.kind != ValueState::Kind::List)
        return false;
    if (forward) {
        const auto next = value_.offset + kPageSize;
        // The next offset has to lie inside the key. With pages of 100 and a length of 200, offset
        // 100 is the last, since 200 is not below 200. If the length is not known there is no way
        // forward.
        if (!details_ || !details_->length || next >= *details_->length) return false;
        value_.offset = next;
    } else {
        if (value_.offset == 0) return false;
        // Tested before subtracting, so the offset can't pass the start: with pages of 100, a step
        // back from 40 ends at 0.
        value_.offset = value_.offset > kPageSize ? value_.offset - kPageSize : 0;
    }
    return true;
}

bool KeyModel::set_zset_order(bool descending) {
    if (value_.kind != ValueState::Kind::ZSet || value_.descending == descending) return false;
    value_.descending = descending;
    // An offset names other elements once the order is reversed, so reading starts again from the
    // top.
    value_.offset = 0;
    return true;
}

// The pattern is stored for every kind, but only hash and set scans use it, hence the false for
// the others. True means that the scan was reset and has to be loaded again.
bool KeyModel::set_filter(std::optional<std::string> pattern) {
    filter_ = std::move(pattern);
    if (value_.kind != ValueState::Kind::Hash && value_.kind != ValueState::Kind::Set) return false;
    value_.started = false;
    value_.cursor = 0;
    // Without this, elements listed under the old filter would count as repeats and be missing
    // from the new listing.
    value_.seen.clear();
    return true;
}

bool KeyModel::set_stream_view(bool groups) {
    if (value_.kind != ValueState::Kind::Stream || value_.groups == groups) return false;
    value_.groups = groups;
    value_.all_loaded = false;
    // Coming back to the entries starts again from the beginning, because the groups have replaced
    // the rows loaded so far.
    value_.last_id.reset();
    return true;
}

// ---- Staging ----------------------------------------------------------------------------------

KeyModel::CellOpening KeyModel::open_cell(int row, int column) const {
    using Kind = CellOpening::Kind;
    const auto refused = [](std::string text) {
        return CellOpening{.kind = Kind::Refused, .text = std::move(text), .position = 0};
    };
    const auto& all = rows();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return {};
    const auto& r = all[static_cast<std::size_t>(row)];
    // Tested before the general refusal, so a deleted row gives the hint that names the keystroke.
    if (r.state == RowState::Deleted) {
        return refused(translate("redis.key_tab.redis_row_deleted_hint",
                                 {{"key", shortcuts::keymap::display_keystroke("backspace")}}));
    }
    if (auto refusal = edit_refusal()) return refused(*refusal);
    const auto kind = collection_kind();
    if (!kind) return refused(translate("redis.key_tab.redis_type_not_editable"));
    // An entry that is already in the stream can't be edited. A pending one is opened as a whole,
    // by its position among the new rows, not cell by cell.
    if (*kind == CollectionKind::Stream) {
        if (r.pending)
            return {.kind = Kind::StreamEntry, .text = {}, .position = r.pending_position};
        return refused(translate("redis.key_tab.stream_entries_cannot_edit"));
    }
    if (!cell_editable(*kind, column))
        return refused(translate("redis.key_tab.redis_column_cannot_edit"));
    const auto c = static_cast<std::size_t>(column);
    std::string bytes = c < r.cells.size() ? r.cells[c] : std::string();
    if (!valid_utf8(bytes)) return refused(translate("redis.key_tab.non_utf8_cannot_edit"));
    // A value of several lines is edited in the detail pane.
    if (c == value_column(*kind) && bytes.find('\n') != std::string::npos)
        return {.kind = Kind::Detail, .text = {}, .position = 0};
    return {.kind = Kind::Editor, .text = std::move(bytes), .position = 0};
}

// Does not rely on open_cell() having been called: rows may have been loaded again while the
// editor was open, so the row, the column and the refusals are checked anew. The grid does not
// change until sync_rows() runs.
KeyModel::CellStaging KeyModel::stage_cell(int row, int column, const std::string& bytes) {
    using Kind = CellStaging::Kind;
    const auto refused = [](std::string text) {
        return CellStaging{.kind = Kind::Refused, .refusal = std::move(text)};
    };
    if (auto refusal = edit_refusal()) return refused(*refusal);
    const auto kind = collection_kind();
    if (!kind) return refused(translate("redis.key_tab.redis_type_not_editable"));
    const auto& all = rows();
    const bool exists = row >= 0 && static_cast<std::size_t>(row) < all.size();
    if (*kind == CollectionKind::Stream && !(exists && all[static_cast<std::size_t>(row)].pending))
        return refused(translate("redis.key_tab.stream_no_edit"));
    if (!cell_editable(*kind, column))
        return refused(translate("redis.key_tab.column_not_editable"));
    if (!exists) return refused(translate("redis.key_tab.redis_row_not_found"));
    const auto r = all[static_cast<std::size_t>(row)];
    const auto c = static_cast<std::size_t>(column);
    // Compares with the cell as shown, staged edits included. If a was loaded and b is staged,
    // entering b is unchanged, entering a takes the edit back below, and entering c stages a new
    // value.
    if (c < r.cells.size() && r.cells[c] == bytes) return {.kind = Kind::Unchanged, .refusal = {}};
    if (c >= r.cells.size()) return refused(translate("redis.key_tab.redis_column_not_found"));
    auto cells = r.cells;
    cells[c] = bytes;
    if (r.pending) {
        if (r.pending_position >= staged_.new_rows().size())
            return refused(translate("redis.key_tab.redis_row_not_found"));
        // The new row is rebuilt from all its cells. The result holds either the row or, as a
        // string, the translation key of the reason why the cells don't make one.
        auto rebuilt =
            edits::new_row_from_cells(*kind, cells, staged_.new_rows()[r.pending_position]);
        if (auto* message = std::get_if<std::string>(&rebuilt)) return refused(translate(*message));
        if (renames_onto_staged_name(row, c, *kind, cells))
            return refused(translate("redis.key_tab.name_staged_twice"));
        staged_.replace_new_row(r.pending_position, std::get<PendingNewRow>(std::move(rebuilt)));
    } else if (!r.row_key) {
        return refused(translate("redis.key_tab.redis_row_cannot_edit"));
    } else if (cells == r.loaded) {
        // All cells are back at their loaded values, so the staged change is withdrawn; otherwise
        // it would still be counted and written.
        staged_.revert_row(*r.row_key);
    } else {
        auto value = edits::changed_row_value(*kind, cells);
        if (auto* message = std::get_if<std::string>(&value)) return refused(translate(*message));
        if (renames_onto_staged_name(row, c, *kind, cells))
            return refused(translate("redis.key_tab.name_staged_twice"));
        staged_.stage_change(*r.row_key, std::get<edits::RowValue>(std::move(value)));
    }
    return {.kind = Kind::Staged, .refusal = {}};
}

bool KeyModel::renames_onto_staged_name(int row, std::size_t column, CollectionKind kind,
                                        const std::vector<std::string>& cells) const {
    // Two staged rows under one name would leave only the value written last. A loaded row that
    // keeps its name is the commit guard's to check: it may yet be deleted or renamed away.
    if (kind != CollectionKind::Hash && kind != CollectionKind::ZSet) return false;
    // The name is the field of a hash in column 0 or the member of a sorted set in column 1.
    // Editing any other column can't cause a clash.
    const std::size_t name = kind == CollectionKind::Hash ? 0 : 1;
    const auto& self = rows()[static_cast<std::size_t>(row)];
    if (column != name || name >= cells.size()) return false;
    if (!self.pending && self.loaded.size() > name && self.loaded[name] == cells[name])
        return false;
    auto names = edits::written_names(staged_);
    // The row's own name so far gives way to the new one.
    std::optional<std::string> own;
    if (self.pending && self.pending_position < staged_.new_rows().size()) {
        own = edits::written_name(staged_.new_rows()[self.pending_position]);
    } else if (const auto* change = self.row_key ? staged_.change_of(*self.row_key) : nullptr) {
        own = edits::written_name(*change);
    }
    // Suppose this row is staged as a and another as b. Renaming it to b first lowers a from 1 to
    // 0 and then finds b at 1, which is a clash. Entering a again finds 0 and is allowed.
    if (own) --names[*own];
    return names[cells[name]] > 0;
}

bool KeyModel::edit_differs(int row, std::size_t column, const std::string& text) const {
    // An open edit counts once: a row that is new or already staged is counted with the edits.
    const auto& all = rows();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return false;
    const auto& r = all[static_cast<std::size_t>(row)];
    if (r.pending || !r.row_key || staged_.change_of(*r.row_key) || staged_.is_deleted(*r.row_key))
        return false;
    return column >= r.cells.size() || r.cells[column] != text;
}

// The number next to the row is the first column that cell_editable() allows for the kind. `head`
// matters only for a list. A stream gets no blank row.
std::optional<KeyModel::BlankRow> KeyModel::blank_row(CollectionKind kind, bool head) {
    switch (kind) {
        case CollectionKind::Hash:
            return BlankRow{{PendingNewRow::Hash{}}, 0};
        case CollectionKind::Set:
            return BlankRow{{PendingNewRow::Set{}}, 0};
        case CollectionKind::ZSet:
            return BlankRow{{PendingNewRow::ZSet{}}, 1};
        case CollectionKind::List:
            return BlankRow{{PendingNewRow::List{"", head}}, 1};
        case CollectionKind::Stream:
            break;
    }
    return std::nullopt;
}

// With an index the new row at that position is replaced, without one the row is added at the end.
// False means that the index does not exist.
bool KeyModel::stage_new_row(PendingNewRow row, std::optional<std::size_t> index) {
    if (index) {
        if (*index >= staged_.new_rows().size()) return false;
        staged_.replace_new_row(*index, std::move(row));
    } else {
        staged_.add_new_row(std::move(row));
    }
    return true;
}

// New rows follow the loaded ones: 20 loaded and 3 new rows give 20 + 3 - 1 = 22. At least one new
// row must be staged for the result to mean anything.
int KeyModel::last_new_row() const {
    return static_cast<int>(grid_->loaded_count() + staged_.new_rows().size() - 1);
}

KeyModel::Deletion KeyModel::toggle_deletion(int row) {
    using Kind = Deletion::Kind;
    const auto& all = rows();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return {};
    const auto& r = all[static_cast<std::size_t>(row)];
    // A group row is named as such, not by the groups view's general refusal.
    if (!read_only_ && !r.row_key && !r.pending)
        return {Kind::Refused, translate("redis.key_tab.consumer_group_not_deletable")};
    if (auto refusal = edit_refusal()) return {Kind::Refused, *refusal};
    // A new row exists only among the staged edits, so it is taken out at once, which can shift
    // the positions of those after it. A loaded row is only marked, and a second call takes the
    // mark off.
    if (r.pending) {
        staged_.remove_new_row(r.pending_position);
        return {Kind::Removed, {}};
    }
    if (r.row_key) staged_.toggle_deletion(*r.row_key);
    return {Kind::Toggled, {}};
}

// Hex is for viewing only: its text is a rendering of the bytes, not the value itself.
bool KeyModel::string_stageable() const {
    return value_.kind == ValueState::Kind::String && value_.value &&
           value_.mode != ValueViewMode::Hex && !edit_refusal();
}

// Tells whether a staged text has appeared or gone, not whether it has changed. The first
// differing keystroke returns true, the next ones false, and going back to the loaded text returns
// true again.
bool KeyModel::stage_string(const std::string& text) {
    if (!string_stageable() || !value_.value) return false;
    // The loaded value's text in this mode is made once, not at every keystroke.
    if (!loaded_view_ || loaded_view_->first != value_.mode) {
        loaded_view_ = {value_.mode, value_view_text(value_.value.value(), value_.mode)};
    }
    const bool before = staged_.string_value().has_value();
    // Compared with the loaded value as this mode shows it, so the formatting added for JSON does
    // not count as an edit.
    if (text == loaded_view_->second) {
        staged_.set_string_value(std::nullopt);
    } else {
        staged_.set_string_value(text);
    }
    return before != staged_.string_value().has_value();
}

bool KeyModel::set_string_mode(ValueViewMode mode) {
    if (value_.kind != ValueState::Kind::String || value_.mode == mode) return false;
    value_.mode = mode;
    return true;
}

std::optional<std::string> KeyModel::string_text() const {
    if (value_.kind != ValueState::Kind::String || !value_.value) return std::nullopt;
    // A staged text stays what the editor shows in Text and JSON; Hex shows its bytes.
    const auto& staged = staged_.string_value();
    if (!staged) return value_view_text(*value_.value, value_.mode);
    return value_.mode == ValueViewMode::Hex ? value_view_text(*staged, value_.mode) : *staged;
}

void KeyModel::discard() {
    staged_.clear();
}

// ---- Detail pane ------------------------------------------------------------------------------

std::optional<std::string> KeyModel::detail_bytes_of(int row) const {
    const auto& all = rows();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return std::nullopt;
    const auto& r = all[static_cast<std::size_t>(row)];
    // A value the row carries in full goes before the cell. Without one, rows of a stream or of
    // the groups view have no bytes to show.
    if (r.full_value) return r.full_value;
    const auto kind = collection_kind();
    if (!kind || *kind == CollectionKind::Stream) return std::nullopt;
    const auto c = value_column(*kind);
    if (c >= r.cells.size()) return std::nullopt;
    return r.cells[c];
}

bool KeyModel::detail_may_edit(std::optional<int> row, ValueViewMode mode) const {
    if (!row || edit_refusal() || mode == ValueViewMode::Hex) return false;
    const auto kind = collection_kind();
    if (!kind || *kind == CollectionKind::Stream) return false;
    const auto& all = rows();
    // A negative row becomes a huge number in the cast, so this one test covers both ends of the
    // range.
    if (static_cast<std::size_t>(*row) >= all.size()) return false;
    const auto& r = all[static_cast<std::size_t>(*row)];
    const auto c = value_column(*kind);
    return c < r.cells.size() && valid_utf8(r.cells[c]) && r.state != RowState::Deleted;
}

DetailView KeyModel::detail_view(std::optional<int> row, bool filled, ValueViewMode mode) const {
    DetailView view;
    view.filled = filled;
    // With nothing to show, the view needs only the noun for the key's type, and the other fields
    // keep their defaults.
    if (!view.filled) {
        if (details_) view.noun = unit_of(details_->key_type).value_or("");
        return view;
    }
    if (row && static_cast<std::size_t>(*row) < rows().size()) {
        const auto& shown = rows()[static_cast<std::size_t>(*row)];
        // The title is the member in a sorted set, which stands in column 1, and the first column
        // for all other kinds.
        const std::size_t cell = collection_kind() == CollectionKind::ZSet ? 1 : 0;
        if (cell < shown.texts.size()) view.title = shown.texts[cell];
    }
    view.mode = mode;
    view.may_edit = detail_may_edit(row, mode);
    view.refusal = edit_refusal();
    return view;
}

// ---- Commit -----------------------------------------------------------------------------------

KeyModel::CommitPlan KeyModel::commit_plan() const {
    // Operations, texts and guard are made from the same staged edits in one go, and commands[i]
    // is the text of ops.ops[i].
    CommitPlan plan;
    plan.ops = edits::staged_key_ops(staged_, key_, listing_kind(), edits::deletion_marker_now());
    plan.commands.reserve(plan.ops.ops.size());
    for (const auto& op : plan.ops.ops)
        plan.commands.push_back(db::redis::command_text(db::redis::build_edit_commands(op)));
    // The guard is read now, from the rows as loaded.
    std::map<RowKey, std::vector<std::string>> loaded;
    // The map holds the cells as loaded, not as shown, since the shown ones may already carry
    // staged edits. Pending rows have no key and are left out.
    for (const auto& row : rows()) {
        if (row.row_key) loaded.emplace(*row.row_key, row.loaded);
    }
    plan.guard = edits::edit_guard(
        staged_, key_, details_ ? details_->key_type.server_name() : std::string("none"),
        collection_kind(),
        [&loaded](const RowKey& row) -> const std::vector<std::string>* {
            // Null stands for a staged row that is no longer in the grid, for example after a page
            // turn. The pointer leads into the local map, so it is good only while edit_guard()
            // runs.
            auto it = loaded.find(row);
            return it == loaded.end() ? nullptr : &it->second;
        },
        loaded_length_, value_.kind == ValueState::Kind::String ? value_.value : std::nullopt);
    plan.title = translate("redis.key_tab.commit_modifications_to_key",
                           {{"count", staged_.count()}, {"key", db::redis::display_key(key_)}});
    return plan;
}

bool KeyModel::run_commit(CommitPlan plan, std::function<void(CommitResult)> done) {
    // One commit runs at a time. A refused call leaves the old commit error in place and never
    // calls `done`.
    if (committing_) return false;
    committing_ = true;
    commit_error_.reset();
    // The job and the callback share one plan, because the positions in the result refer to
    // exactly these operations.
    auto shared = std::make_shared<CommitPlan>(std::move(plan));
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, shared] {
            return driver->run_guarded_edits(db, shared->ops.ops, shared->guard);
        },
        [this, shared, done = std::move(done)](db::redis::KeyEditsRun run) {
            // There is no generation check here, unlike in the loads: what was written has to
            // leave the staged edits even if the key was loaded again meanwhile.
            done(take_commit_result(shared->ops, std::move(run)));
        });
    return true;
}

KeyModel::CommitResult KeyModel::take_commit_result(const KeyOps& ops, db::redis::KeyEditsRun run) {
    committing_ = false;
    if (run.outcome) {
        staged_.clear();
        return {CommitResult::Kind::Committed};
    }
    std::string message = run.outcome.error().display();
    // Nothing was written, so all the edits stay staged for another try.
    if (run.ran.empty()) {
        commit_error_ = message;
        return {CommitResult::Kind::Failed};
    }
    // Some commands took effect: name them and take them out of the staged edits, so what is
    // left staged is what did not run.
    std::string names;
    // Positions count from 0 but are shown from 1, each with the first word of its command, so
    // positions 0 and 2 are named as 1 and 3.
    for (auto position : run.ran) {
        if (position >= ops.ops.size()) continue;
        if (!names.empty()) names += ", ";
        names += std::to_string(position + 1) + " " +
                 db::redis::build_edit_commands(ops.ops[position]).front();
    }
    message += "\n" + translate("redis.key_tab.commit_ran_before_failure", {{"commands", names}});
    edits::drop_ran(staged_, ops, run.ran);
    commit_error_ = message;
    return {CommitResult::Kind::PartlyRan};
}

// ---- Rows found again -------------------------------------------------------------------------

std::vector<std::optional<std::string>> KeyModel::row_identities() const {
    // One entry for each row, in grid order, and empty where a row has no identity, as with
    // pending rows. The list is taken before a reload and handed to find_rows_again() afterwards.
    std::vector<std::optional<std::string>> out;
    for (const auto& row : rows())
        out.push_back(row.row_key ? row.row_key->identity_bytes() : std::nullopt);
    return out;
}

KeyModel::FoundRows KeyModel::find_rows_again(
    const std::vector<std::optional<std::string>>& identities, std::optional<int> selected,
    std::optional<int> detail) const {
    // Wraps each identity in the row key type that map_rows_by_key() compares. A row without an
    // identity becomes an empty key.
    const auto as_keys = [](const std::vector<std::optional<std::string>>& of) {
        std::vector<content::grid::RowKey> keys;
        for (const auto& identity : of) {
            if (identity)
                keys.emplace_back(std::vector<db::driver::CellValue>{
                    db::driver::CellValue::from_bytes(std::string_view(*identity))});
            else
                keys.emplace_back(std::nullopt);
        }
        return keys;
    };
    const auto map = content::grid::map_rows_by_key(as_keys(identities), as_keys(row_identities()));
    const auto mapped = [](const std::vector<std::optional<std::size_t>>& to,
                           std::optional<int> old) -> std::optional<int> {
        if (!old || *old < 0 || static_cast<std::size_t>(*old) >= to.size()) return std::nullopt;
        const auto row = to[static_cast<std::size_t>(*old)];
        return row ? std::optional(static_cast<int>(*row)) : std::nullopt;
    };
    // A row that had no identity before the reload can't be recognised after it, so the detail is
    // given up rather than guessed.
    const bool detail_known = detail && *detail >= 0 &&
                              static_cast<std::size_t>(*detail) < identities.size() &&
                              identities[static_cast<std::size_t>(*detail)];
    // The selection takes the nearest match and may end up on another row when its own is gone.
    // The detail takes only an exact match, so it can't turn to a different element.
    return {mapped(map.nearest, selected), detail_known ? mapped(map.exact, detail) : std::nullopt};
}

// ---- The whole key ----------------------------------------------------------------------------

std::optional<std::string> KeyModel::key_op_refusal(const char* staged_text) const {
    if (read_only_) return "redis.key_tab.readonly_cannot_modify_key";
    // Staged edits stand in the way only if the caller passes a text for that case. The refusals
    // from here on are translation keys, not translated texts as in edit_refusal().
    if (staged_text && !staged_.empty()) return staged_text;
    return std::nullopt;
}

std::optional<std::string> KeyModel::commit_refusal() const {
    if (auto refusal = key_op_refusal()) return refusal;
    // Rows that reach one name without editing it, as new rows left with the empty name.
    for (const auto& [name, count] : edits::written_names(staged_)) {
        // Two new hash rows that both still have the empty name give a count of 2; one of them
        // would overwrite the other.
        if (count > 1) return "redis.key_tab.name_staged_twice";
    }
    return std::nullopt;
}

std::optional<std::string> KeyModel::rename_refusal(const std::string& name) const {
    // Trimming serves this test alone; the name is used with its spaces as typed. Read-only keys
    // are not checked here but in key_op_refusal().
    if (QString::fromStdString(name).trimmed().isEmpty())
        return "redis.key_tab.redis_key_name_empty";
    if (!staged_.empty()) return "redis.key_tab.commit_before_rename_key";
    return std::nullopt;
}

void KeyModel::rename(const std::string& name, std::function<void(KvResult<void>)> done) {
    run_key_op(db::redis::edit::Rename{key_, name, false},
               [this, name, done = std::move(done)](KvResult<void> result) {
                   // The key changes only once the rename has succeeded, so until then loads and
                   // commits still go to the old name. It is set before `done`, which can
                   // therefore load under the new one.
                   if (result) key_ = name;
                   done(std::move(result));
               });
}

// Runs a single operation without a guard. Neither the details nor the rows are loaded again here,
// so that is left to `done`.
void KeyModel::run_key_op(db::redis::KeyEdit op, std::function<void(KvResult<void>)> done) {
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, op = std::move(op)] {
            return driver->apply_key_edits(db, {op});
        },
        [done = std::move(done)](KvResult<void> result) { done(std::move(result)); });
}

}  // namespace velmo::ui::redis::key_tab
