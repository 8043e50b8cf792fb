#include "ui/redis/key_tab/key_tab.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "db/redis/display_key.h"
#include "db/redis/key_edit.h"
#include "db/redis/reply_format.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/page_install.h"
#include "ui/content/grid/value_view.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/key_tab/key_tab_dialogs.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::redis::key_tab {

namespace edit = db::redis::edit;
using db::redis::KeyType;
using db::redis::KvResult;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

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
        case KeyType::Kind::Other:
            v.kind = ValueState::Kind::Unsupported;
            break;
    }
    return v;
}

// The data columns a cell editor may open on.
bool cell_editable(CollectionKind kind, int column) {
    return (kind == CollectionKind::Hash && (column == 0 || column == 1)) ||
           (kind == CollectionKind::Set && column == 0) ||
           (kind == CollectionKind::ZSet && (column == 1 || column == 2)) ||
           (kind == CollectionKind::List && column == 1);
}

}  // namespace

// One page of the value, as the page job read it.
struct KeyTab::PageAnswer {
    ValueState::Kind kind = ValueState::Kind::None;
    bool groups = false;
    std::uint64_t offset = 0;
    db::driver::DbError error = db::driver::DbError::query("");
    bool failed = false;
    db::redis::StringValue string;
    db::redis::HashPage hash;
    db::redis::SetPage set;
    std::vector<db::redis::ScoredMember> zset;
    std::vector<std::string> list;
    std::vector<db::redis::StreamEntry> entries;
    std::vector<db::redis::StreamGroup> group_list;
};

KeyTab::KeyTab(const tabs::KeyTabArgs& args, QWidget* parent)
    : tabs::KeyTabView(parent),
      driver_(args.driver),
      db_(args.database),
      key_(args.key),
      read_only_(args.read_only) {
    setObjectName("redis-key-tab");
    setFocusPolicy(Qt::StrongFocus);
    build();
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, [this] { render_header(); });
    load_details();
}

KeyTab::~KeyTab() = default;

std::optional<KeyType> KeyTab::key_type() const {
    if (!details_) return std::nullopt;
    return details_->key_type;
}

std::optional<CollectionKind> KeyTab::collection_kind() const {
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

std::optional<std::string> KeyTab::edit_refusal() const {
    using lib::i18n::translate;
    if (read_only_) return translate("redis.key_tab.readonly_cannot_modify_key");
    switch (value_.kind) {
        case ValueState::Kind::None:
        case ValueState::Kind::Unsupported:
            return translate("redis.key_tab.unsupported_type_cannot_edit");
        case ValueState::Kind::String:
            if (!value_.value) return translate("redis.key_tab.loading_please_wait");
            if (value_.value->size() < value_.total)
                return translate("redis.key_tab.value_too_large_cannot_edit");
            if (!value_.utf8) return translate("redis.key_tab.non_utf8_cannot_edit");
            if (!kit::plain_editor_keeps(*value_.value))
                return translate("redis.key_tab.line_breaks_cannot_edit");
            return std::nullopt;
        case ValueState::Kind::Stream:
            if (value_.groups) return translate("redis.key_tab.groups_view_readonly");
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void KeyTab::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

// ---- Loading -----------------------------------------------------------------------------------

void KeyTab::reload() {
    snapshot_.reset();
    load_details();
}

void KeyTab::load_details() {
    ++generation_;
    page_in_flight_ = false;
    details_in_flight_ = true;
    const auto generation = generation_;
    kit::run_in_background(
        this, [driver = driver_, db = db_, key = key_] { return driver->key_details(db, {key}); },
        [this, generation](KvResult<std::vector<std::optional<db::redis::KeyDetails>>> answer) {
            apply_details(generation, std::move(answer));
        });
    render();
}

void KeyTab::apply_details(std::uint64_t generation,
                           KvResult<std::vector<std::optional<db::redis::KeyDetails>>> answer) {
    if (generation != generation_) return;
    details_in_flight_ = false;
    if (!answer) {
        status_ = KeyStatus::Failed;
        failed_text_ = answer.error().display();
        details_.reset();
        snapshot_.reset();
        ticker_->stop();
        render();
        return;
    }
    const auto* last = answer->empty() ? nullptr : &answer->back();
    if (!last || !*last) {
        status_ = KeyStatus::Missing;
        details_.reset();
        snapshot_.reset();
        ticker_->stop();
        deadline_.reset();
        value_ = ValueState{};
        model_->load_rows({}, {}, false);
        select_detail_row(std::nullopt);
        render();
        return;
    }
    const auto& found = **last;
    error_notice_.reset();
    if (found.expiry) {
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::max<std::int64_t>(*found.expiry, 0));
        ticker_->start();
    } else {
        deadline_.reset();
        ticker_->stop();
    }
    const auto keep_filter = filter_;
    value_ = starting_state(found.key_type);
    filter_ = keep_filter;
    details_ = found;
    loaded_length_ = found.length;
    status_ = KeyStatus::Loaded;
    ++generation_;
    page_in_flight_ = false;
    close_cell_editor();
    set_rows({}, false);
    load_next_page();
    render();
}

bool KeyTab::next_page_wanted() const {
    switch (value_.kind) {
        case ValueState::Kind::String:
            return !value_.value.has_value();
        case ValueState::Kind::Hash:
        case ValueState::Kind::Set:
            return !(value_.started && value_.cursor == 0);
        case ValueState::Kind::ZSet:
        case ValueState::Kind::List:
            return true;
        case ValueState::Kind::Stream:
            return !value_.all_loaded;
        default:
            return false;
    }
}

void KeyTab::load_next_page() {
    if (page_in_flight_ || !next_page_wanted()) return;
    page_in_flight_ = true;
    const auto generation = generation_;
    const auto kind = value_.kind;
    const auto state = value_;
    const auto filter = filter_;
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, key = key_, kind, cursor = state.started ? state.cursor : 0,
         offset = state.offset, descending = state.descending, groups = state.groups,
         last = state.last_id, filter]() {
            PageAnswer a;
            a.kind = kind;
            a.groups = groups;
            a.offset = offset;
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
        [this, generation](PageAnswer answer) { apply_page(generation, std::move(answer)); });
    render();
}

void KeyTab::apply_page(std::uint64_t generation, PageAnswer a) {
    if (generation != generation_) return;
    page_in_flight_ = false;
    if (a.failed) {
        snapshot_.reset();
        error_notice_ = a.error.display();
        render();
        return;
    }
    error_notice_.reset();
    if (a.kind != value_.kind ||
        (a.kind == ValueState::Kind::Stream && a.groups != value_.groups)) {
        apply_snapshot();
        render();
        return;
    }
    switch (a.kind) {
        case ValueState::Kind::String: {
            // The mode and its text from one reading of the bytes: a mebibyte is parsed once.
            std::string shown;
            value_.utf8 = valid_utf8(a.string.bytes);
            auto formatted =
                value_.utf8 ? content::grid::value_view::parse_value(a.string.bytes) : std::nullopt;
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
            value_.value = std::move(a.string.bytes);
            value_.total = a.string.length;
            loaded_view_ = {value_.mode, shown};
            string_editor_->set_text(q(shown));
            break;
        }
        case ValueState::Kind::Hash: {
            value_.started = true;
            value_.cursor = a.hash.cursor;
            std::vector<std::pair<std::string, std::string>> fresh;
            for (auto& entry : a.hash.entries) {
                if (value_.seen.insert(entry.first).second) fresh.push_back(std::move(entry));
            }
            set_rows(hash_rows(fresh), true);
            break;
        }
        case ValueState::Kind::Set: {
            value_.started = true;
            value_.cursor = a.set.cursor;
            std::vector<std::string> fresh;
            for (auto& m : a.set.members) {
                if (value_.seen.insert(m).second) fresh.push_back(std::move(m));
            }
            set_rows(set_member_rows(fresh), true);
            break;
        }
        case ValueState::Kind::ZSet:
            value_.offset = a.offset;
            set_rows(zset_rows(a.zset, a.offset), false);
            break;
        case ValueState::Kind::List:
            value_.offset = a.offset;
            set_rows(list_rows(a.list, a.offset), false);
            break;
        case ValueState::Kind::Stream:
            if (a.groups) {
                value_.all_loaded = true;
                set_rows(group_rows(a.group_list), false);
            } else {
                value_.all_loaded = a.entries.size() < kPageSize;
                if (!a.entries.empty()) value_.last_id = a.entries.back().id;
                set_rows(stream_rows(a.entries), true);
            }
            break;
        default:
            break;
    }
    apply_snapshot();
    render();
}

void KeyTab::set_rows(std::vector<KeyRow> rows, bool append) {
    if (!append && !snapshot_) {
        select_detail_row(std::nullopt);
        if (table_->selectionModel()) table_->selectionModel()->clear();
    }
    model_->load_rows(
        column_keys(collection_kind().or_else([this]() -> std::optional<CollectionKind> {
            return value_.kind == ValueState::Kind::Stream ? std::optional(CollectionKind::Stream)
                                                           : std::nullopt;
        }),
                    value_.groups),
        std::move(rows), append);
    // Lay the staged edits over the rows that came in.
    if (auto kind = collection_kind()) model_->sync_staged(kind, staged_);
    table_->setColumnWidth(0, kRowNumberWidth);
    for (std::size_t i = 0; i < model_->columns().size(); ++i) {
        table_->setColumnWidth(static_cast<int>(i) + 1, model_->column_width(i));
    }
    place_cell_editor();
}

void KeyTab::sync_grid_rows() {
    const auto selected = selected_row();
    const auto vertical = table_->verticalScrollBar()->value();
    model_->sync_staged(collection_kind(), staged_);
    if (selected && *selected < model_->rowCount()) table_->selectRow(*selected);
    table_->verticalScrollBar()->setValue(vertical);
    place_cell_editor();
    render();
}

void KeyTab::start_over() {
    ++generation_;
    page_in_flight_ = false;
    set_rows({}, false);
    load_next_page();
    render();
}

void KeyTab::take_snapshot() {
    Snapshot s;
    s.detail_row = detail_row_;
    s.selected_row = selected_row();
    for (const auto& row : model_->rows()) {
        s.identities.push_back(row.row_key ? row.row_key->identity_bytes() : std::nullopt);
    }
    s.vertical = table_->verticalScrollBar()->value();
    s.horizontal = table_->horizontalScrollBar()->value();
    snapshot_ = std::move(s);
}

void KeyTab::apply_snapshot() {
    if (!snapshot_) return;
    auto s = std::move(*snapshot_);
    snapshot_.reset();
    // Rows are found again by their identity: the selection moves to the next surviving row when
    // its own is gone; the detail pane shows its own row or none.
    const auto as_keys = [](auto&& identities) {
        std::vector<content::grid::RowKey> keys;
        for (const std::optional<std::string>& identity : identities) {
            if (identity)
                keys.emplace_back(std::vector<db::driver::CellValue>{
                    db::driver::CellValue::from_bytes(std::string_view(*identity))});
            else
                keys.emplace_back(std::nullopt);
        }
        return keys;
    };
    std::vector<std::optional<std::string>> now;
    for (const auto& row : model_->rows())
        now.push_back(row.row_key ? row.row_key->identity_bytes() : std::nullopt);
    const auto map = content::grid::map_rows_by_key(as_keys(s.identities), as_keys(now));
    const auto mapped = [](const std::vector<std::optional<std::size_t>>& to,
                           std::optional<int> old) -> std::optional<int> {
        if (!old || *old < 0 || static_cast<std::size_t>(*old) >= to.size()) return std::nullopt;
        const auto row = to[static_cast<std::size_t>(*old)];
        return row ? std::optional(static_cast<int>(*row)) : std::nullopt;
    };
    const auto selected = mapped(map.nearest, s.selected_row);
    if (selected) {
        table_->selectRow(*selected);
    } else if (table_->selectionModel()) {
        table_->selectionModel()->clear();
    }
    table_->verticalScrollBar()->setValue(s.vertical);
    table_->horizontalScrollBar()->setValue(s.horizontal);
    const bool detail_known = s.detail_row && *s.detail_row >= 0 &&
                              static_cast<std::size_t>(*s.detail_row) < s.identities.size() &&
                              s.identities[static_cast<std::size_t>(*s.detail_row)];
    select_detail_row(detail_known ? mapped(map.exact, s.detail_row) : std::nullopt);
}

// ---- Guards and reloads -----------------------------------------------------------------------

void KeyTab::guarded(std::function<void()> action) {
    apply_open_editors();
    const auto count = staged_.count();
    if (count == 0) {
        action();
        return;
    }
    QPointer<KeyTab> self(this);
    discard_dialog::confirm_discard(window(), discard_dialog::title(count),
                                    kit::tr("redis.key_tab.discard_changes_warning"), std::nullopt,
                                    [self, action = std::move(action)](QWidget*) {
                                        if (!self) return;
                                        self->discard_staged_edits();
                                        action();
                                    });
}

void KeyTab::refresh() {
    guarded([this] {
        take_snapshot();
        load_details();
    });
}

void KeyTab::load_more() {
    guarded([this] { load_next_page(); });
}

void KeyTab::turn_page(bool forward) {
    if (page_in_flight_) return;
    guarded([this, forward] {
        if (page_in_flight_) return;
        if (value_.kind != ValueState::Kind::ZSet && value_.kind != ValueState::Kind::List) return;
        if (forward) {
            const auto next = value_.offset + kPageSize;
            if (!details_ || !details_->length || next >= *details_->length) return;
            value_.offset = next;
        } else {
            if (value_.offset == 0) return;
            value_.offset = value_.offset > kPageSize ? value_.offset - kPageSize : 0;
        }
        load_next_page();
    });
}

// The question comes before the test for a change: choosing the order already shown still offers
// to drop the staged edits.
void KeyTab::set_zset_order(bool descending) {
    guarded([this, descending] {
        if (value_.kind != ValueState::Kind::ZSet || value_.descending == descending) return;
        value_.descending = descending;
        value_.offset = 0;
        start_over();
    });
    render();
}

void KeyTab::apply_filter() {
    const auto pattern = edits::filter_pattern(kit::to_utf8(filter_input_->text()));
    if (pattern == filter_) return;
    guarded([this, pattern] {
        filter_ = pattern;
        if (value_.kind != ValueState::Kind::Hash && value_.kind != ValueState::Kind::Set) return;
        value_.started = false;
        value_.cursor = 0;
        value_.seen.clear();
        start_over();
    });
}

void KeyTab::set_stream_view(bool groups) {
    guarded([this, groups] {
        if (value_.kind != ValueState::Kind::Stream || value_.groups == groups) return;
        value_.groups = groups;
        value_.all_loaded = false;
        value_.last_id.reset();
        start_over();
    });
    render();
}

void KeyTab::discard_staged_edits() {
    staged_.clear();
    close_cell_editor();
    if (value_.kind == ValueState::Kind::String && value_.value) {
        string_editor_->set_text(q(value_view_text(*value_.value, value_.mode)));
    }
    sync_grid_rows();
    reopen_detail();
    raise({tabs::KeyTabEvent::EditsChanged{}});
    render();
}

void KeyTab::discard() {
    if (committing_) return;
    apply_open_editors();
    if (staged_.empty()) return;
    discard_staged_edits();
    notify(kit::ToastKind::Info, kit::tr("redis.key_tab.redis_discarded_changes_notify"));
}

// ---- Editing ----------------------------------------------------------------------------------

std::size_t KeyTab::open_editor_count() const {
    // An open edit counts once: a row that is new or already staged is counted with the edits.
    const auto differs = [this](int row, std::size_t column, const std::string& text) {
        const auto& rows = model_->rows();
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return false;
        const auto& r = rows[static_cast<std::size_t>(row)];
        if (r.pending || !r.row_key || staged_.change_of(*r.row_key) ||
            staged_.is_deleted(*r.row_key))
            return false;
        return column >= r.cells.size() || r.cells[column] != text;
    };
    if (editing_cell_) {
        const auto [row, column] = *editing_cell_;
        return differs(row, static_cast<std::size_t>(column), kit::to_utf8(cell_input_->text()))
                   ? 1
                   : 0;
    }
    if (!restore_text_ || !detail_row_ || restore_text_->first != *detail_row_ ||
        !detail_may_edit())
        return 0;
    const auto text = kit::to_utf8(detail_editor_->text());
    const auto kind = collection_kind();
    return kind && text != restore_text_->second && differs(*detail_row_, value_column(*kind), text)
               ? 1
               : 0;
}

void KeyTab::apply_open_editors() {
    apply_cell_editor();
    if (restore_text_ && detail_row_ &&
        kit::to_utf8(detail_editor_->text()) != restore_text_->second) {
        apply_detail_editor();
    }
    apply_string_editor();
}

void KeyTab::apply_string_editor() {
    if (value_.kind != ValueState::Kind::String || !value_.value ||
        value_.mode == ValueViewMode::Hex)
        return;
    if (edit_refusal()) return;
    const auto text = kit::to_utf8(string_editor_->text());
    // The loaded value's text in this mode is made once, not at every keystroke.
    if (!loaded_view_ || loaded_view_->first != value_.mode) {
        loaded_view_ = {value_.mode, value_view_text(*value_.value, value_.mode)};
    }
    const auto& loaded_view = loaded_view_->second;
    const bool before = staged_.string_value().has_value();
    if (text == loaded_view) {
        staged_.set_string_value(std::nullopt);
    } else {
        staged_.set_string_value(text);
    }
    if (before != staged_.string_value().has_value()) raise({tabs::KeyTabEvent::EditsChanged{}});
    render();
}

void KeyTab::set_string_mode(ValueViewMode mode) {
    apply_string_editor();
    if (value_.kind != ValueState::Kind::String || value_.mode == mode) return;
    value_.mode = mode;
    if (value_.value) {
        // A staged text stays what the editor shows in Text and JSON; Hex shows its bytes.
        const auto& staged = staged_.string_value();
        const auto shown = !staged                      ? value_view_text(*value_.value, mode)
                           : mode == ValueViewMode::Hex ? value_view_text(*staged, mode)
                                                        : *staged;
        string_editor_->set_text(q(shown));
    }
    render();
}

void KeyTab::format_json_value() {
    auto formatted = content::grid::value_view::parse_value(kit::to_utf8(string_editor_->text()));
    if (!formatted) {
        notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.invalid_json_content"));
        return;
    }
    string_editor_->set_text(q(*formatted));
    apply_string_editor();
}

std::optional<int> KeyTab::selected_row() const {
    if (!table_->selectionModel()) return std::nullopt;
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().row();
}

void KeyTab::begin_cell_edit(int row, int column) {
    apply_open_editors();
    const auto& rows = model_->rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
    const auto r = rows[static_cast<std::size_t>(row)];
    const auto warn = [this](const std::string& text) { notify(kit::ToastKind::Warning, q(text)); };
    if (r.state == RowState::Deleted) {
        warn(lib::i18n::translate("redis.key_tab.redis_row_deleted_hint",
                                  {{"key", shortcuts::keymap::display_keystroke("backspace")}}));
        return;
    }
    if (auto refusal = edit_refusal()) return warn(*refusal);
    const auto kind = collection_kind();
    if (!kind) return warn(lib::i18n::translate("redis.key_tab.redis_type_not_editable"));
    if (*kind == CollectionKind::Stream) {
        if (r.pending) {
            open_stream_entry_dialog(r.pending_position);
            return;
        }
        return warn(lib::i18n::translate("redis.key_tab.stream_entries_cannot_edit"));
    }
    if (!cell_editable(*kind, column))
        return warn(lib::i18n::translate("redis.key_tab.redis_column_cannot_edit"));
    const auto c = static_cast<std::size_t>(column);
    const std::string bytes = c < r.cells.size() ? r.cells[c] : std::string();
    if (!valid_utf8(bytes)) return warn(lib::i18n::translate("redis.key_tab.non_utf8_cannot_edit"));
    if (c == value_column(*kind) && bytes.find('\n') != std::string::npos) {
        table_->selectRow(row);
        select_detail_row(row);
        detail_editor_->setFocus();
        return;
    }
    open_cell_editor(row, column, bytes);
}

void KeyTab::open_cell_editor(int row, int column, const std::string& text) {
    editing_cell_ = {row, column};
    cell_input_->setText(q(text));
    place_cell_editor();
    cell_input_->show();
    cell_input_->setFocus();
    cell_input_->selectAll();
    render();
}

void KeyTab::place_cell_editor() {
    if (!editing_cell_) {
        cell_input_->hide();
        return;
    }
    const auto index = model_->index(editing_cell_->first, editing_cell_->second + 1);
    if (!index.isValid()) {
        cell_input_->hide();
        return;
    }
    cell_input_->setGeometry(table_->visualRect(index));
}

// Typing in a cell brings its row back into view when the grid was scrolled away from it.
void KeyTab::keep_edited_row_in_view() {
    if (!editing_cell_) return;
    const auto index = model_->index(editing_cell_->first, editing_cell_->second + 1);
    if (!index.isValid()) return;
    table_->scrollTo(index);
    place_cell_editor();
}

void KeyTab::close_cell_editor() {
    editing_cell_.reset();
    cell_input_->hide();
}

void KeyTab::apply_cell_editor() {
    if (!editing_cell_) return;
    const auto [row, column] = *editing_cell_;
    if (auto message = commit_cell_edit(row, column, kit::to_utf8(cell_input_->text()))) {
        notify(kit::ToastKind::Warning, q(*message));
        return;
    }
    if (editing_cell_) {
        close_cell_editor();
        render();
    }
}

void KeyTab::edit_next_cell(int row, int column, int step) {
    const auto kind = collection_kind();
    const int columns = model_->columnCount() - 1;
    if (!kind || columns <= 0) return;
    // Row by row over the cells that can be edited, as the grid's own Tab walks.
    for (int at = row * columns + column + step; at >= 0 && at < model_->rowCount() * columns;
         at += step) {
        const int r = at / columns;
        const int c = at % columns;
        if (!cell_editable(*kind, c)) continue;
        table_->setCurrentIndex(model_->index(r, c + 1));
        if (model_->rows()[static_cast<std::size_t>(r)].state != RowState::Deleted)
            begin_cell_edit(r, c);
        return;
    }
}

std::optional<std::string> KeyTab::commit_cell_edit(int row, int column, const std::string& bytes) {
    using lib::i18n::translate;
    if (auto refusal = edit_refusal()) return refusal;
    const auto kind = collection_kind();
    if (!kind) return translate("redis.key_tab.redis_type_not_editable");
    const auto& rows = model_->rows();
    const bool exists = row >= 0 && static_cast<std::size_t>(row) < rows.size();
    if (*kind == CollectionKind::Stream &&
        !(exists && rows[static_cast<std::size_t>(row)].pending)) {
        return translate("redis.key_tab.stream_no_edit");
    }
    if (!cell_editable(*kind, column)) return translate("redis.key_tab.column_not_editable");
    if (!exists) return translate("redis.key_tab.redis_row_not_found");
    const auto r = rows[static_cast<std::size_t>(row)];
    const auto c = static_cast<std::size_t>(column);
    if (c < r.cells.size() && r.cells[c] == bytes) {
        close_cell_editor();
        return std::nullopt;
    }
    if (c >= r.cells.size()) return translate("redis.key_tab.redis_column_not_found");
    auto cells = r.cells;
    cells[c] = bytes;
    if (r.pending) {
        if (r.pending_position >= staged_.new_rows().size())
            return translate("redis.key_tab.redis_row_not_found");
        auto rebuilt =
            edits::new_row_from_cells(*kind, cells, staged_.new_rows()[r.pending_position]);
        if (auto* message = std::get_if<std::string>(&rebuilt)) return translate(*message);
        staged_.replace_new_row(r.pending_position, std::get<PendingNewRow>(std::move(rebuilt)));
    } else if (!r.row_key) {
        return translate("redis.key_tab.redis_row_cannot_edit");
    } else if (cells == r.loaded) {
        staged_.revert_row(*r.row_key);
    } else {
        auto value = edits::changed_row_value(*kind, cells);
        if (auto* message = std::get_if<std::string>(&value)) return translate(*message);
        staged_.stage_change(*r.row_key, std::get<edits::RowValue>(std::move(value)));
    }
    if (editing_cell_ && *editing_cell_ == std::pair{row, column}) close_cell_editor();
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
    reopen_detail();
    render();
    return std::nullopt;
}

void KeyTab::add_pending_row(bool head) {
    if (auto refusal = edit_refusal()) {
        notify(kit::ToastKind::Warning, q(*refusal));
        return;
    }
    apply_open_editors();
    const auto kind = collection_kind();
    if (!kind) return;
    PendingNewRow row;
    int column = 0;
    switch (*kind) {
        case CollectionKind::Hash:
            row = {PendingNewRow::Hash{}};
            break;
        case CollectionKind::Set:
            row = {PendingNewRow::Set{}};
            break;
        case CollectionKind::ZSet:
            row = {PendingNewRow::ZSet{}};
            column = 1;
            break;
        case CollectionKind::List:
            row = {PendingNewRow::List{"", head}};
            column = 1;
            break;
        case CollectionKind::Stream:
            open_stream_entry_dialog(std::nullopt);
            return;
    }
    staged_.add_new_row(std::move(row));
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
    const int index = static_cast<int>(model_->loaded_count() + staged_.new_rows().size() - 1);
    table_->selectRow(index);
    table_->scrollTo(model_->index(index, 0));
    open_cell_editor(index, column, "");
}

void KeyTab::stage_new_row(PendingNewRow row, std::optional<std::size_t> index) {
    if (index) {
        if (*index >= staged_.new_rows().size()) return;
        staged_.replace_new_row(*index, std::move(row));
    } else {
        staged_.add_new_row(std::move(row));
    }
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
}

void KeyTab::toggle_row_deletion() {
    const auto warn = [this](const std::string& text) { notify(kit::ToastKind::Warning, q(text)); };
    const auto selected = selected_row();
    if (!selected) return warn(lib::i18n::translate("redis.key_tab.select_redis_row_first"));
    const auto& rows = model_->rows();
    if (static_cast<std::size_t>(*selected) >= rows.size()) return;
    const auto r = rows[static_cast<std::size_t>(*selected)];
    // A group row is named as such, not by the groups view's general refusal.
    if (!read_only_ && !r.row_key && !r.pending)
        return warn(lib::i18n::translate("redis.key_tab.consumer_group_not_deletable"));
    if (auto refusal = edit_refusal()) return warn(*refusal);
    if (editing_cell_ && editing_cell_->first == *selected) close_cell_editor();
    if (r.pending) {
        staged_.remove_new_row(r.pending_position);
        if (detail_row_ == *selected) {
            detail_row_.reset();
            detail_bytes_.reset();
            restore_text_.reset();
        }
        // The rows after it move up into its place; none of them is the row that was chosen.
        if (table_->selectionModel()) table_->selectionModel()->clear();
    } else if (r.row_key) {
        staged_.toggle_deletion(*r.row_key);
    }
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
}

void KeyTab::keyPressEvent(QKeyEvent* event) {
    const bool text_focused = QApplication::focusWidget() == filter_input_ ||
                              QApplication::focusWidget() == cell_input_ ||
                              string_editor_->holds_focus() || detail_editor_->holds_focus() ||
                              QApplication::focusWidget() == name_input_ ||
                              QApplication::focusWidget() == ttl_input_;
    if (event->key() == Qt::Key_Backspace && !editing_cell_ && !text_focused && selected_row()) {
        toggle_row_deletion();
        event->accept();
        return;
    }
    tabs::KeyTabView::keyPressEvent(event);
}

// ---- Detail pane ------------------------------------------------------------------------------

std::optional<std::string> KeyTab::detail_bytes_of(int row) const {
    const auto& rows = model_->rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return std::nullopt;
    const auto& r = rows[static_cast<std::size_t>(row)];
    if (r.full_value) return r.full_value;
    const auto kind = collection_kind();
    if (!kind || *kind == CollectionKind::Stream) return std::nullopt;
    const auto c = value_column(*kind);
    if (c >= r.cells.size()) return std::nullopt;
    return r.cells[c];
}

void KeyTab::select_detail_row(std::optional<int> row) {
    if (row != detail_row_ && restore_text_ && detail_row_ &&
        kit::to_utf8(detail_editor_->text()) != restore_text_->second) {
        apply_detail_editor();
    }
    auto bytes = row ? detail_bytes_of(*row) : std::nullopt;
    if (!bytes) {
        detail_row_.reset();
        detail_bytes_.reset();
        restore_text_.reset();
        render();
        return;
    }
    detail_row_ = row;
    detail_mode_ = initial_view_mode(*bytes);
    detail_bytes_ = std::move(bytes);
    auto text = value_view_text(*detail_bytes_, detail_mode_);
    restore_text_ = {*row, text};
    detail_editor_->set_text(q(text));
    render();
}

void KeyTab::reopen_detail() {
    if (!detail_row_) return;
    auto bytes = detail_bytes_of(*detail_row_);
    if (!bytes) {
        detail_row_.reset();
        detail_bytes_.reset();
        restore_text_.reset();
        render();
        return;
    }
    detail_bytes_ = std::move(bytes);
    auto text = value_view_text(*detail_bytes_, detail_mode_);
    restore_text_ = {*detail_row_, text};
    detail_editor_->set_text(q(text));
    render();
}

void KeyTab::set_detail_mode(ValueViewMode mode) {
    apply_detail_editor();
    detail_mode_ = mode;
    if (detail_bytes_ && detail_row_) {
        auto text = value_view_text(*detail_bytes_, mode);
        restore_text_ = {*detail_row_, text};
        detail_editor_->set_text(q(text));
    }
    render();
}

bool KeyTab::detail_may_edit() const {
    if (!detail_row_ || edit_refusal() || detail_mode_ == ValueViewMode::Hex) return false;
    const auto kind = collection_kind();
    if (!kind || *kind == CollectionKind::Stream) return false;
    const auto& rows = model_->rows();
    if (static_cast<std::size_t>(*detail_row_) >= rows.size()) return false;
    const auto& r = rows[static_cast<std::size_t>(*detail_row_)];
    const auto c = value_column(*kind);
    return c < r.cells.size() && valid_utf8(r.cells[c]) && kit::plain_editor_keeps(r.cells[c]) &&
           r.state != RowState::Deleted;
}

void KeyTab::apply_detail_editor() {
    // An editable detail has a row and a collection kind.
    if (!detail_may_edit() || !restore_text_ || !detail_row_) return;
    const int row = *detail_row_;
    if (restore_text_->first != row) return;
    const auto text = kit::to_utf8(detail_editor_->text());
    if (text == restore_text_->second) return;
    const auto kind = collection_kind();
    if (!kind) return;
    if (auto message = commit_cell_edit(row, static_cast<int>(value_column(*kind)), text)) {
        notify(kit::ToastKind::Warning, q(*message));
    }
}

// ---- Commit -----------------------------------------------------------------------------------

void KeyTab::commit() {
    apply_open_editors();
    if (staged_.empty() || committing_) return;
    if (read_only_) {
        notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.readonly_cannot_modify_key"));
        return;
    }
    const auto marker = edits::deletion_marker_now();
    auto ops = edits::staged_key_ops(
        staged_, key_, collection_kind().or_else([this]() -> std::optional<CollectionKind> {
            return value_.kind == ValueState::Kind::Stream ? std::optional(CollectionKind::Stream)
                                                           : std::nullopt;
        }),
        marker);
    std::vector<std::string> texts;
    texts.reserve(ops.ops.size());
    for (const auto& op : ops.ops)
        texts.push_back(db::redis::command_text(db::redis::build_edit_commands(op)));
    // The guard is read now, from the rows as loaded.
    std::map<RowKey, std::vector<std::string>> loaded;
    for (const auto& row : model_->rows()) {
        if (row.row_key) loaded.emplace(*row.row_key, row.loaded);
    }
    auto guard = edits::edit_guard(
        staged_, key_, details_ ? details_->key_type.server_name() : std::string("none"),
        collection_kind(),
        [&loaded](const RowKey& row) -> const std::vector<std::string>* {
            auto it = loaded.find(row);
            return it == loaded.end() ? nullptr : &it->second;
        },
        loaded_length_, value_.kind == ValueState::Kind::String ? value_.value : std::nullopt);
    const auto title =
        lib::i18n::translate("redis.key_tab.commit_modifications_to_key",
                             {{"count", staged_.count()}, {"key", db::redis::display_key(key_)}});
    QPointer<KeyTab> self(this);
    open_commit_dialog(window(), q(title), texts,
                       [self, ops = std::move(ops), guard = std::move(guard)]() {
                           if (self) self->run_commit(ops, guard);
                       });
}

void KeyTab::run_commit(KeyOps ops, db::redis::EditGuard guard) {
    if (committing_) return;
    committing_ = true;
    commit_error_.reset();
    render();
    auto shared = std::make_shared<KeyOps>(std::move(ops));
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, shared, guard = std::move(guard)] {
            return driver->run_guarded_edits(db, shared->ops, guard);
        },
        [this, shared](db::redis::KeyEditsRun run) { on_commit_result(*shared, std::move(run)); });
}

void KeyTab::on_commit_result(const KeyOps& ops, db::redis::KeyEditsRun run) {
    committing_ = false;
    if (run.outcome) {
        staged_.clear();
        close_cell_editor();
        sync_grid_rows();
        load_details();
        notify(kit::ToastKind::Success, kit::tr("redis.key_tab.redis_changes_committed_notify"));
        raise({tabs::KeyTabEvent::KeyChanged{key_}});
        return;
    }
    std::string message = run.outcome.error().display();
    if (!run.ran.empty()) {
        // Some commands took effect: name them, take them out of the staged edits and read the key
        // again, so what is left staged is what did not run.
        std::string names;
        for (auto position : run.ran) {
            if (position >= ops.ops.size()) continue;
            if (!names.empty()) names += ", ";
            names += std::to_string(position + 1) + " " +
                     db::redis::build_edit_commands(ops.ops[position]).front();
        }
        message += "\n" + lib::i18n::translate("redis.key_tab.commit_ran_before_failure",
                                               {{"commands", names}});
        edits::drop_ran(staged_, ops, run.ran);
        raise({tabs::KeyTabEvent::EditsChanged{}});
        commit_error_ = message;
        sync_grid_rows();
        load_details();
        raise({tabs::KeyTabEvent::KeyChanged{key_}});
        return;
    }
    commit_error_ = message;
    sync_grid_rows();
    render();
}

// ---- Rename, expiry, deletion -----------------------------------------------------------------

void KeyTab::run_key_op(db::redis::KeyEdit op, std::function<void(KvResult<void>)> done) {
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, op = std::move(op)] {
            return driver->apply_key_edits(db, {op});
        },
        [done = std::move(done)](KvResult<void> result) { done(std::move(result)); });
}

void KeyTab::start_action(key_browser::KeyAction action) {
    pending_action_ = action;
    if (action == key_browser::KeyAction::Rename) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_rename(); });
    } else if (details_) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_ttl_edit(); });
    }
}

void KeyTab::start_rename() {
    if (read_only_)
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.readonly_cannot_modify_key"));
    // A name of UTF-8 text is edited raw, so that a tab or line break in it is not turned into
    // its escaped spelling; other names cannot be typed and are not renamed here.
    if (!valid_utf8(key_)) {
        return notify(kit::ToastKind::Warning,
                      kit::tr("redis.key_tab.non_utf8_rename_unsupported"));
    }
    name_input_->setText(q(key_));
    // An input that cannot hold the name exactly (a line break in it) would rename the key to
    // something else on Enter: such names are refused like the non-UTF-8 ones.
    if (kit::to_utf8(name_input_->text()) != key_) {
        return notify(kit::ToastKind::Warning,
                      kit::tr("redis.key_tab.non_utf8_rename_unsupported"));
    }
    renaming_ = true;
    render();
    QTimer::singleShot(0, this, [this] {
        name_input_->setFocus();
        name_input_->selectAll();
    });
}

void KeyTab::rename_entered() {
    const auto warn = [this](const char* text_key) {
        kit::notify_window_deferred(
            window(), kit::make_notification(kit::ToastKind::Warning, kit::tr(text_key)));
    };
    if (!renaming_ || read_only_ || !valid_utf8(key_)) {
        renaming_ = false;
        render();
        return;
    }
    const auto text = kit::to_utf8(name_input_->text());
    if (text == key_) {
        renaming_ = false;
        render();
        return;
    }
    if (rename_running_) return;
    if (QString::fromStdString(text).trimmed().isEmpty())
        return warn("redis.key_tab.redis_key_name_empty");
    if (!staged_.empty()) return warn("redis.key_tab.commit_before_rename_key");
    rename_running_ = true;
    render();
    const auto from = key_;
    run_key_op(edit::Rename{key_, text, false}, [this, from, text](KvResult<void> result) {
        rename_running_ = false;
        if (!result) {
            notify(kit::ToastKind::Error,
                   q(lib::i18n::translate("redis.key_tab.rename_key_failed",
                                          {{"err", result.error().display()}})));
            render();
            return;
        }
        renaming_ = false;
        key_ = text;
        load_details();
        notify(kit::ToastKind::Success, kit::tr("redis.key_tab.redis_key_renamed_notify"));
        raise({tabs::KeyTabEvent::KeyRenamed{from, text}});
    });
}

void KeyTab::start_ttl_edit() {
    if (read_only_)
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.readonly_cannot_modify_key"));
    if (!staged_.empty())
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.commit_before_set_ttl"));
    QString text;
    if (details_ && details_->expiry) {
        const auto ms = std::max<std::int64_t>(*details_->expiry, 0);
        text = QString::number(ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
    }
    ttl_input_->setText(text);
    editing_ttl_ = true;
    render();
    QTimer::singleShot(0, this, [this] {
        ttl_input_->setFocus();
        ttl_input_->selectAll();
    });
}

void KeyTab::ttl_entered() {
    if (!editing_ttl_) return;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto parsed = edits::parse_ttl_seconds(kit::to_utf8(ttl_input_->text()), now_ms);
    if (auto* refusal = std::get_if<std::string>(&parsed)) {
        if (*refusal == "redis.key_tab.ttl_value_too_large") {
            editing_ttl_ = false;
            kit::notify_window_deferred(
                window(), kit::make_notification(kit::ToastKind::Warning, kit::tr(*refusal)));
            render();
            return;
        }
        notify(kit::ToastKind::Warning, kit::tr(*refusal));
        return;
    }
    editing_ttl_ = false;
    render();
    const auto ms = std::get<edits::TtlInput>(parsed).milliseconds;
    run_key_op(edit::Expire{key_, ms}, [this](KvResult<void> result) {
        if (!result) {
            notify(kit::ToastKind::Error,
                   q(lib::i18n::translate("redis.key_tab.set_ttl_failed",
                                          {{"err", result.error().display()}})));
            return;
        }
        load_details();
        notify(kit::ToastKind::Success, kit::tr("redis.key_tab.ttl_set_successfully"));
        raise({tabs::KeyTabEvent::KeyChanged{key_}});
    });
}

void KeyTab::delete_key() {
    if (read_only_)
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.readonly_cannot_modify_key"));
    if (!staged_.empty())
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.commit_before_delete_key"));
    QPointer<KeyTab> self(this);
    open_delete_dialog(window(), key_, [self] {
        if (!self) return;
        const auto key = self->key_;
        self->run_key_op(edit::Delete{key}, [self, key](KvResult<void> result) {
            if (!self) return;
            if (!result) {
                self->notify(kit::ToastKind::Error,
                             q(lib::i18n::translate("redis.key_tab.delete_key_failed",
                                                    {{"err", result.error().display()}})));
                return;
            }
            self->raise({tabs::KeyTabEvent::KeyDeleted{key}});
        });
    });
}

void KeyTab::copy_key_name() {
    kit::copy_with_notice_in_window(q(db::redis::escape_bytes(key_)),
                                    kit::tr("redis.key_browser.key_name_noun"), window());
}

void KeyTab::set_read_only(bool read_only) {
    if (read_only_ == read_only) return;
    read_only_ = read_only;
    render();
}

QString KeyTab::ttl_text() const {
    if (!details_) return QStringLiteral("—");
    if (!details_->expiry) return kit::tr("redis.key_tab.never_expires");
    if (!deadline_) return QStringLiteral("—");
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        *deadline_ - std::chrono::steady_clock::now());
    if (*deadline_ <= std::chrono::steady_clock::now())
        return kit::tr("redis.key_tab.expired_refresh");
    return q(format_ttl(static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0))));
}

void KeyTab::open_stream_entry_dialog(std::optional<std::size_t> index) {
    std::optional<PendingNewRow::Stream> prefill;
    if (index && *index < staged_.new_rows().size()) {
        if (const auto* s = std::get_if<PendingNewRow::Stream>(&staged_.new_rows()[*index].value))
            prefill = *s;
    }
    if (!prefill) index.reset();
    QPointer<KeyTab> self(this);
    key_tab::open_stream_entry_dialog(window(), prefill,
                                      [self, index](PendingNewRow::Stream entry) {
                                          if (self) self->stage_new_row({std::move(entry)}, index);
                                      });
}

}  // namespace velmo::ui::redis::key_tab
