#pragma once

// A key tab's model, free of widgets: the key as loaded (its details, value and grid rows), the
// edits staged over it, what may be edited, the commands a commit runs and how a commit that
// failed half-way is taken back. Loads and commits run in the background and carry the model's
// generation, so the answer of a replaced load is dropped. The tab draws what this says.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/key_tab/key_rows.h"
#include "ui/redis/key_tab/key_state.h"

namespace velmo::ui::redis::key_tab {

class KeyGridModel;

// The data columns a cell editor may open on.
bool cell_editable(CollectionKind kind, int column);

class KeyModel : public QObject {
    Q_OBJECT

  public:
    // The rows go to `grid`, which the caller owns and keeps for the model's life.
    KeyModel(std::shared_ptr<db::redis::KvDriver> driver, std::uint32_t db, std::string key,
             bool read_only, KeyGridModel* grid);
    ~KeyModel() override;

    const std::string& key() const { return key_; }
    bool read_only() const { return read_only_; }
    void set_read_only(bool read_only) { read_only_ = read_only; }
    KeyStatus status() const { return status_; }
    const std::string& failed_text() const { return failed_text_; }
    const ValueState& value() const { return value_; }
    const std::optional<db::redis::KeyDetails>& details() const { return details_; }
    const std::optional<std::string>& error_notice() const { return error_notice_; }
    const std::optional<std::string>& commit_error() const { return commit_error_; }
    void clear_commit_error() { commit_error_.reset(); }
    bool page_in_flight() const { return page_in_flight_; }
    bool loading() const { return details_in_flight_ || page_in_flight_; }
    bool committing() const { return committing_; }
    bool expires() const { return deadline_.has_value(); }
    const StagedKeyEdits& staged() const { return staged_; }
    KeyGridModel* grid() const { return grid_; }
    const std::vector<KeyRow>& rows() const;

    // The editable listing; none for strings and the groups view.
    std::optional<CollectionKind> collection_kind() const;
    // The listing shown, the groups view's too.
    std::optional<CollectionKind> listing_kind() const;
    // Why the key may not be edited now, translated.
    std::optional<std::string> edit_refusal() const;
    bool next_page_wanted() const;
    // "Never expires", the time left, or that it has expired.
    QString ttl_text() const;
    // The expiry editor's first text: the seconds left, rounded up, or empty.
    QString ttl_input_text() const;
    ToolbarView toolbar_view(std::optional<int> selected) const;

    // ---- Loading
    enum class DetailsOutcome : std::uint8_t { Failed, Missing, Loaded };
    // Reads the key's details; `done` runs with the outcome unless a newer load replaced this one.
    void load_details(std::function<void(DetailsOutcome)> done);
    struct PageOutcome {
        enum class Kind : std::uint8_t { Failed, Stale, String, Rows };
        Kind kind = Kind::Failed;
        std::string string_text;  // String: what the editor shows
        std::vector<KeyRow> rows;
        bool append = false;
    };
    // Reads the next page of the value if one is wanted and none is on its way; false when none
    // is read.
    bool load_next_page(std::function<void(PageOutcome)> done);
    // Drops the answers on their way, so the value is read again from its start.
    void restart();
    // Replaces or extends the grid's rows, with the staged edits laid over them.
    void show_rows(std::vector<KeyRow> rows, bool append);
    // Lays the staged edits over the grid's rows again.
    void sync_rows();
    // Paging, order, filter and view of the listing; false when nothing changes.
    bool turn_page(bool forward);
    bool set_zset_order(bool descending);
    bool set_filter(std::optional<std::string> pattern);
    const std::optional<std::string>& filter() const { return filter_; }
    bool set_stream_view(bool groups);

    // ---- Staging
    // What opening a cell editor on (row, column) comes to.
    struct CellOpening {
        enum class Kind : std::uint8_t { Nothing, Refused, StreamEntry, Detail, Editor };
        Kind kind = Kind::Refused;
        std::string text;          // Refused: why; Editor: the cell's text
        std::size_t position = 0;  // StreamEntry: the staged entry
    };
    CellOpening open_cell(int row, int column) const;
    struct CellStaging {
        enum class Kind : std::uint8_t { Unchanged, Staged, Refused };
        Kind kind = Kind::Refused;
        std::string refusal;
    };
    CellStaging stage_cell(int row, int column, const std::string& bytes);
    // True when `text` in (row, column) is an edit the staged ones do not count yet.
    bool edit_differs(int row, std::size_t column, const std::string& text) const;
    // An empty row of the listing and the column its editor opens on; none for streams.
    struct BlankRow {
        PendingNewRow row;
        int column = 0;
    };
    static std::optional<BlankRow> blank_row(CollectionKind kind, bool head);
    // Adds `row`, or replaces the staged row at `index`; false for an index past the end.
    bool stage_new_row(PendingNewRow row, std::optional<std::size_t> index);
    // The grid row of the last staged new row.
    int last_new_row() const;
    struct Deletion {
        enum class Kind : std::uint8_t { Nothing, Refused, Removed, Toggled };
        Kind kind = Kind::Refused;
        std::string refusal;
    };
    // Marks the loaded row, or takes the mark back; a staged new row is dropped.
    Deletion toggle_deletion(int row);
    // A loaded string the editor may stage into, in a mode that shows it as text.
    bool string_stageable() const;
    // Stages the string editor's text (nothing when it is the value as loaded); true when
    // whether a string is staged changed.
    bool stage_string(const std::string& text);
    // Switches the string's view mode; false when it is the mode already or not a string.
    bool set_string_mode(ValueViewMode mode);
    // What the string editor shows in the current mode: the staged text, else the value as
    // loaded; none before the value is loaded.
    std::optional<std::string> string_text() const;
    void discard();

    // ---- Detail pane
    std::optional<std::string> detail_bytes_of(int row) const;
    bool detail_may_edit(std::optional<int> row, ValueViewMode mode) const;
    // The pane for `row` shown in `mode`; `filled` when its value is shown.
    DetailView detail_view(std::optional<int> row, bool filled, ValueViewMode mode) const;

    // ---- Commit
    struct CommitPlan {
        KeyOps ops;
        std::vector<std::string> commands;  // as the user reads them before confirming
        db::redis::EditGuard guard;
        std::string title;
    };
    // The commands of the staged edits with the guard read from the rows as loaded.
    CommitPlan commit_plan() const;
    struct CommitResult {
        enum class Kind : std::uint8_t { Committed, PartlyRan, Failed };
        Kind kind = Kind::Failed;
    };
    // Runs the plan as one guarded transaction, unless a commit is running (false). When some
    // commands took effect before one failed, their edits leave the staging and the failure
    // names them.
    bool run_commit(CommitPlan plan, std::function<void(CommitResult)> done);
    // Takes the answer of a commit of `ops` in.
    CommitResult take_commit_result(const KeyOps& ops, db::redis::KeyEditsRun run);

    // ---- Rows found again after a reload
    // Each row's identity (members and ids; none for list positions and groups).
    std::vector<std::optional<std::string>> row_identities() const;
    struct FoundRows {
        std::optional<int> selected;  // the row itself, else the next one that is still there
        std::optional<int> detail;    // the row itself or none
    };
    // Where the rows chosen among `identities` (as taken before the reload) are now.
    FoundRows find_rows_again(const std::vector<std::optional<std::string>>& identities,
                              std::optional<int> selected, std::optional<int> detail) const;

    // ---- The whole key, at once
    // Why the key may not be changed now, as a text key: read-only; given a `staged_text`, also
    // edits staged (expiry and deletion wait for them).
    std::optional<std::string> key_op_refusal(const char* staged_text = nullptr) const;
    // Why the staged edits may not be committed now, as a text key: read-only, or two staged rows
    // under one hash field or sorted-set member name.
    std::optional<std::string> commit_refusal() const;
    // Why the key may not be renamed to `name` (not the current name) now, as a text key.
    std::optional<std::string> rename_refusal(const std::string& name) const;
    // Renames the key; once done the model names the new key.
    void rename(const std::string& name, std::function<void(db::redis::KvResult<void>)> done);
    void run_key_op(db::redis::KeyEdit op, std::function<void(db::redis::KvResult<void>)> done);

  private:
    // Whether an edit of the name column (hash field, sorted-set member) gives the row the name of
    // another staged row.
    bool renames_onto_staged_name(int row, std::size_t column, CollectionKind kind,
                                  const std::vector<std::string>& cells) const;
    struct PageAnswer;
    void take_details(db::redis::KvResult<std::vector<std::optional<db::redis::KeyDetails>>> answer,
                      const std::function<void(DetailsOutcome)>& done);
    PageOutcome take_page(PageAnswer answer);

    std::shared_ptr<db::redis::KvDriver> driver_;
    std::uint32_t db_ = 0;
    std::string key_;
    bool read_only_ = false;

    KeyStatus status_ = KeyStatus::Loading;
    std::string failed_text_;
    std::optional<db::redis::KeyDetails> details_;
    std::uint64_t generation_ = 0;
    bool page_in_flight_ = false;
    bool details_in_flight_ = false;
    std::optional<std::string> error_notice_;
    std::optional<std::string> commit_error_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    ValueState value_;
    std::optional<std::string> filter_;
    StagedKeyEdits staged_;
    bool committing_ = false;
    // The list's length as loaded with the details, for the commit's guard.
    std::optional<std::uint64_t> loaded_length_;
    std::optional<std::pair<ValueViewMode, std::string>> loaded_view_;
    KeyGridModel* grid_ = nullptr;
};

}  // namespace velmo::ui::redis::key_tab
