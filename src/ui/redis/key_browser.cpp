/*
 * Shows the keys of one Redis database as a tree or a flat list, loaded page by page, and tells
 * its owner through events what the user asks for. Names arrive from a background scan into
 * `keys_`; their type and details follow from a second background read into `metas_`, so a row can
 * exist before its details do. `rebuild_rows` derives the rows from `keys_`, and `refresh_frame`
 * derives texts and button states, so a change of state has to be followed by the matching one. A
 * new driver, search pattern or type filter goes through `reload`, which raises `generation_`;
 * scan and detail results that carry an older number are dropped on arrival.
 */
#include "ui/redis/key_browser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "db/redis/reply_format.h"
#include "lib/utf8.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/icon_button.h"
#include "ui/redis/key_delete_confirm.h"
#include "ui/redis/key_tree_model.h"
#include "ui/redis/key_tree_view.h"
#include "ui/redis/new_key_dialog.h"
#include "ui/shortcuts/keymap/keystroke.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::key_browser {

namespace {

using db::redis::KeyDetails;
using db::redis::KeyType;
using db::redis::KvResult;
using db::redis::ScanCursor;
using db::redis::ScanPage;
using MetaPairs = std::vector<std::pair<std::string, std::optional<KeyDetails>>>;

// `kScanCount` is the amount asked of one scan call, and the server may answer with fewer or more
// names. `kPageKeys` is a threshold, not a cap: with 480 names in, another call is made, and 500
// more make a page of 980. `kMaxScanCalls` bounds the wait when a pattern matches little: 200
// calls of 500 look at roughly 100,000 names, after which the page ends even if it is empty.
constexpr std::uint64_t kScanCount = 500;
constexpr int kMaxScanCalls = 200;
constexpr std::size_t kPageKeys = 500;
constexpr std::size_t kMetaGroup = 500;
constexpr int kSearchDelayMs = 300;

QString with_key(std::string_view text_key, std::string_view keystroke) {
    return kit::tr(text_key, {{"key", shortcuts::keymap::display_keystroke(keystroke)}});
}

// SCAN steps from the cursor until the scan is done, 500 names are in or 200 calls were made.
KvResult<ScanPage> scan_page(const Driver& driver, std::uint32_t db, ScanCursor cursor,
                             const std::optional<std::string>& pattern,
                             const std::optional<KeyType>& type) {
    // `out.next` doubles as the running cursor of the loop. An error in a later call throws away
    // the names gathered so far, which loses nothing: the caller's cursor has not moved, so the
    // next attempt walks the same stretch again.
    ScanPage out;
    out.next = std::move(cursor);
    for (int calls = 0; calls < kMaxScanCalls; ++calls) {
        auto page = driver->scan_keys(db, out.next, pattern, type, kScanCount);
        if (!page) return std::unexpected(page.error());
        out.keys.insert(out.keys.end(), std::make_move_iterator(page->keys.begin()),
                        std::make_move_iterator(page->keys.end()));
        out.next = page->next;
        // An empty reply does not end the loop, since SCAN may return no names while its cursor
        // still has ground to cover. Just the finished cursor, the filled page or the call limit
        // does.
        if (out.next.done() || out.keys.size() >= kPageKeys) break;
    }
    return out;
}

// Pairs each key with its details, in the order given, asking for 500 keys at a time: 1,200 keys
// take calls of 500, 500 and 200. A failed group fails the whole read, including the groups that
// had already succeeded.
KvResult<MetaPairs> read_metas(const Driver& driver, std::uint32_t db,
                               const std::vector<std::string>& keys) {
    MetaPairs pairs;
    pairs.reserve(keys.size());
    for (std::size_t at = 0; at < keys.size(); at += kMetaGroup) {
        const auto end = std::min(keys.size(), at + kMetaGroup);
        std::vector<std::string> group(keys.begin() + static_cast<std::ptrdiff_t>(at),
                                       keys.begin() + static_cast<std::ptrdiff_t>(end));
        auto details = driver->key_details(db, group);
        if (!details) return std::unexpected(details.error());
        for (std::size_t i = 0; i < group.size(); ++i) {
            // A reply shorter than the group yields no details for the keys beyond its end, the
            // same answer as for a key without details. `apply_metas` takes both to mean that the
            // key is gone.
            pairs.emplace_back(std::move(group[i]),
                               i < details->size() ? (*details)[i] : std::nullopt);
        }
    }
    return pairs;
}

// Flattens the tree into a map from row id to what the row stands for, descending into the
// children of each folder. Folders and keys get their ids from different functions, so a folder
// and a key can both have an entry. A key row leaves `kind` at its default, and `on_expansion`
// acts on `Prefix` alone.
void fill_nodes(const std::vector<KeyTreeEntry>& entries,
                std::unordered_map<std::string, KeyRowTarget>& nodes) {
    for (const auto& entry : entries) {
        KeyRowTarget target;
        if (entry.kind == KeyTreeEntry::Kind::Prefix) {
            target.kind = KeyRowTarget::Kind::Prefix;
            target.prefix = entry.prefix;
            target.count = entry.count;
            nodes.emplace(prefix_item_id(entry.prefix), std::move(target));
            fill_nodes(entry.children, nodes);
        } else {
            target.key = entry.key;
            nodes.emplace(key_item_id(entry.key), std::move(target));
        }
    }
}

// The order here is the order of the filter menu. The list is built at the first call and lives
// until the program ends, so the returned reference stays valid.
const std::vector<KeyType>& filter_types() {
    using K = KeyType::Kind;
    static const std::vector<KeyType> types{{K::String, {}}, {K::Hash, {}}, {K::List, {}},
                                            {K::Set, {}},    {K::ZSet, {}}, {K::Stream, {}}};
    return types;
}

}  // namespace

// The known kinds have fixed names that are not translated. `Other` leaves the switch and shows
// the name carried in `type.other`, so a type without its own case still gets a label.
QString type_name(const KeyType& type) {
    switch (type.kind) {
        case KeyType::Kind::String:
            return QStringLiteral("STRING");
        case KeyType::Kind::List:
            return QStringLiteral("LIST");
        case KeyType::Kind::Set:
            return QStringLiteral("SET");
        case KeyType::Kind::ZSet:
            return QStringLiteral("ZSET");
        case KeyType::Kind::Hash:
            return QStringLiteral("HASH");
        case KeyType::Kind::Stream:
            return QStringLiteral("STREAM");
        case KeyType::Kind::Other:
            break;
    }
    return kit::q(type.other);
}

// Gives a theme colour key, not a colour, so the caller looks the colour up in the current theme.
// The views point at string literals and stay valid. A kind without its own colour gets the muted
// one.
std::string_view type_color_key(const KeyType& type) {
    switch (type.kind) {
        case KeyType::Kind::String:
            return "info.background";
        case KeyType::Kind::List:
            return "success.background";
        case KeyType::Kind::Set:
            return "chart.1";
        case KeyType::Kind::ZSet:
            return "chart.2";
        case KeyType::Kind::Hash:
            return "warning.background";
        case KeyType::Kind::Stream:
            return "chart.3";
        case KeyType::Kind::Other:
            break;
    }
    return "muted.foreground";
}

// Creates the widgets and connects them; no key is read until `set_driver` supplies a connection.
KeyBrowser::KeyBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName("key-browser");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(this);
    title->setObjectName("key-browser-title");
    header->addWidget(title, 1);
    new_button_ = icon_button("key-new", "icons/plus.svg", {}, this);
    mode_button_ = icon_button("key-mode", "icons/list-tree.svg", {}, this);
    mode_button_->setCheckable(true);
    mode_button_->setChecked(true);
    refresh_button_ = icon_button("key-refresh", "icons/refresh-cw.svg", {}, this);
    header->addWidget(new_button_);
    header->addWidget(mode_button_);
    header->addWidget(refresh_button_);
    column->addLayout(header);
    connect(new_button_, &QPushButton::clicked, this,
            [this] { open_new_key_dialog(std::nullopt); });
    // A checkable button flips its own check mark on a click. `set_tree_mode` then sets the mark
    // again from the mode, so button and list agree even when the mode is changed from code.
    connect(mode_button_, &QPushButton::clicked, this, [this] { set_tree_mode(!tree_mode_); });
    // The event goes out without a driver too; just the reload depends on one.
    connect(refresh_button_, &QPushButton::clicked, this, [this] {
        if (driver_) reload();
        emit_event({KeyBrowserEvent::KeysChanged{}});
    });

    auto* search_row = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName("key-search");
    kit::set_placeholder_following_language(search_, "redis.key_browser.search_redis_keys");
    search_->setClearButtonEnabled(true);
    type_button_ = new kit::Button(kit::ButtonStyle::Secondary, {}, this);
    type_button_->setObjectName("key-type-filter");
    type_button_->set_size(kit::ButtonSize::Small);
    search_row->addWidget(search_, 1);
    search_row->addWidget(type_button_);
    column->addLayout(search_row);
    search_timer_ = new QTimer(this);
    // Single shot, so a pause in typing leads to one search. `schedule_search` starts it again at
    // every edit.
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(kSearchDelayMs);
    connect(search_timer_, &QTimer::timeout, this, [this] { apply_search(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { schedule_search(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        search_timer_->stop();
        apply_search();
    });
    connect(type_button_, &QPushButton::clicked, this, [this] { open_type_filter_menu(); });

    body_ = new QWidget(this);
    body_->setObjectName("key-browser-body");
    auto* body_column = new QVBoxLayout(body_);
    body_column->setContentsMargins(0, 0, 0, 0);
    // The model receives the addresses of these two members, not copies. Details stored in
    // `metas_` and folders noted in `expanded_prefixes_` are therefore within its reach without
    // being handed over again.
    model_ = new KeyTreeModel(&metas_, &expanded_prefixes_, this);
    tree_ = new KeyTreeView(body_);
    tree_->setObjectName("key-tree");
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Lets the view take the height of one row for the whole list, which matters with thousands of
    // keys. The delegate must therefore give every row the same height.
    tree_->setUniformRowHeights(true);
    // The first click of a double click already toggles a folder in `on_row_clicked`. Qt's own
    // toggle on the double click would undo it at once.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setItemDelegate(new KeyRowDelegate(tree_));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setFrameShape(QFrame::NoFrame);
    empty_ = new QLabel(body_);
    empty_->setObjectName("key-empty");
    empty_->setAlignment(Qt::AlignCenter);
    kit::use_text_color(empty_, "muted.foreground");
    body_column->addWidget(tree_, 1);
    body_column->addWidget(empty_, 1);
    // While no key is listed the tree is hidden, so its context menu is out of reach. This one
    // serves the area of the empty text instead.
    body_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(body_, 1);
    connect(tree_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { on_row_clicked(index); });
    // The view reports the second click of a double click only as a double click: it opens the
    // key a second time, which is what keeps its tab.
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto* key = model_->key_of(index)) open_key(*key);
    });
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { on_expansion(index, true); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { on_expansion(index, false); });
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { on_context_menu(pos); });
    connect(body_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { show_menu(background_menu(), QCursor::pos()); });

    // The counts above, the buttons below: the sidebar is narrow.
    auto* footer = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName("key-status");
    kit::use_text_color(status_, "muted.foreground");
    status_->setWordWrap(true);
    delete_matching_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    delete_matching_->setObjectName("key-delete-matching");
    delete_matching_->set_size(kit::ButtonSize::Small);
    load_more_ = new kit::Button(kit::ButtonStyle::Secondary, {}, this);
    load_more_->setObjectName("key-load-more");
    load_more_->set_size(kit::ButtonSize::Small);
    column->addWidget(status_);
    footer->addStretch(1);
    footer->addWidget(delete_matching_);
    footer->addWidget(load_more_);
    column->addLayout(footer);
    connect(delete_matching_, &QPushButton::clicked, this, [this] {
        // Uses the pattern of the list on screen, not the text in the input, which may be up to
        // 300 ms ahead of it. The deletion thus matches what the user sees listed.
        if (pattern_) open_bulk_delete(*pattern_);
    });
    connect(load_more_, &QPushButton::clicked, this, [this] { load_next_page(); });

    // The title at 0.875 rem, weight 600; the status in small type; rows start 0.25 rem in and
    // 0.75 rem further per level.
    const auto apply_sizes = [this, title, body_column] {
        body_column->setContentsMargins(kit::rem_px(0.25), 0, 0, 0);
        tree_->setIndentation(kit::rem_px(0.75));
        QFont bold = title->font();
        bold.setPixelSize(kit::rem_px(0.875));
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        QFont small = status_->font();
        small.setPixelSize(kit::rem_px(0.75));
        status_->setFont(small);
    };
    apply_sizes();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, apply_sizes);

    // The texts set here, the counts and the empty text follow a change of the interface language.
    shortcuts::follow_keymap(this, [this, title] {
        title->setText(kit::tr("redis.key_browser.keys"));
        new_button_->setToolTip(with_key("redis.key_browser.new_key_shortcut", "secondary-n"));
        mode_button_->setToolTip(kit::tr("redis.key_browser.tree_flat"));
        refresh_button_->setToolTip(
            shortcuts::text_naming_key("redis.key_browser.refresh_shortcut", "data.refresh"));
        type_button_->setText(type_filter_ ? type_name(*type_filter_)
                                           : kit::tr("redis.key_browser.all_types"));
        delete_matching_->setText(kit::tr("redis.key_browser.delete_all_matches"));
        load_more_->setText(kit::tr("redis.key_browser.load_more"));
        refresh_frame();
    });
}

KeyBrowser::~KeyBrowser() = default;

void KeyBrowser::set_event_handler(std::function<void(const KeyBrowserEvent&)> handler) {
    handler_ = std::move(handler);
}

// Without a handler the event is dropped, so the browser also works before an owner has connected.
void KeyBrowser::emit_event(const KeyBrowserEvent& event) {
    if (handler_) handler_(event);
}

// Reloads even when driver and database are the same as before. A null driver empties the list and
// leaves the connecting text. The pattern, the type filter and the opened folders carry over to
// the new database.
void KeyBrowser::set_driver(Driver driver, std::uint32_t db) {
    driver_ = std::move(driver);
    db_ = db;
    reload();
}

// Changes what the frame offers without scanning again. A context menu reads `read_only_` when it
// is built, so one that is already open keeps its entries enabled; the handlers behind the
// changing entries ask again.
void KeyBrowser::set_facts(bool read_only, std::optional<std::uint64_t> db_key_count) {
    read_only_ = read_only;
    db_key_count_ = db_key_count;
    refresh_frame();
}

// Starts the list over from the first cursor while keeping the pattern, the type filter and
// `expanded_prefixes_`.
void KeyBrowser::reload() {
    // Raised before a new scan starts, so that a page or a set of details still on its way for the
    // old list is recognised as stale and cannot mix into the new one.
    ++generation_;
    keys_.clear();
    metas_.clear();
    cursor_ = {};
    // Needed because a stale page returns from `apply_page` before it clears this flag. Left set,
    // it would make `load_next_page` below return without scanning.
    loading_ = false;
    rebuild_rows();
    load_next_page();
    refresh_frame();
}

// Lets one page load run at a time. Two loads from the same cursor would fetch the same names
// twice and then both move the cursor.
void KeyBrowser::load_next_page() {
    if (!driver_ || loading_ || cursor_.done()) return;
    loading_ = true;
    const auto generation = generation_;
    // The worker gets copies of the driver, database, cursor and filters and does not touch the
    // widget, whose members may change during the scan. The generation goes to the reply, which
    // compares it with the current one.
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, cursor = cursor_, pattern = pattern_, type = type_filter_] {
            return scan_page(driver, db, cursor, pattern, type);
        },
        [this, generation](KvResult<ScanPage> page) { apply_page(generation, std::move(page)); });
    refresh_frame();
}

// On success the cursor moves on and the new names are listed. On failure the cursor and the rows
// stay as they were, so the load button tries the same stretch again.
void KeyBrowser::apply_page(std::uint64_t generation, KvResult<ScanPage> page) {
    if (generation != generation_) return;
    loading_ = false;
    if (page) {
        cursor_ = page->next;
        std::vector<std::string> fresh;
        for (auto& key : page->keys) {
            // SCAN may return a name more than once, within a page or across pages. The set lets
            // the first one through: with `a` listed, a page of `a`, `b`, `b` leaves just `b` to
            // read details for. The insertion copies the name, so it can still be moved
            // afterwards.
            if (keys_.insert(key).second) fresh.push_back(std::move(key));
        }
        // The names are shown right away, without waiting for their details; `apply_metas` builds
        // the rows again when those arrive.
        rebuild_rows();
        fetch_metas(generation, std::move(fresh));
    } else {
        kit::push_notification(window(),
                               kit::make_notification(kit::ToastKind::Error,
                                                      kit::tr("redis.key_browser.load_keys_failed",
                                                              {{"err", page.error().display()}})));
    }
    refresh_frame();
}

// Does not set `loading_`, so reads of details may overlap with each other and with the next page.
// The caller passes the generation its keys belong to.
void KeyBrowser::fetch_metas(std::uint64_t generation, std::vector<std::string> keys) {
    if (keys.empty() || !driver_) return;
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, keys = std::move(keys)] {
            return read_metas(driver, db, keys);
        },
        [this, generation](KvResult<MetaPairs> metas) {
            apply_metas(generation, std::move(metas));
        });
}

// Stores the details that were read. After a failed read the keys stay listed without details, and
// `open_key` then reports no type for them.
void KeyBrowser::apply_metas(std::uint64_t generation, KvResult<MetaPairs> metas) {
    if (generation != generation_) return;
    if (metas) {
        for (auto& [key, details] : *metas) {
            // No details means that the key expired or was deleted after the scan had named it, so
            // its row goes too.
            if (!details) {
                keys_.erase(key);
                metas_.erase(key);
            } else {
                metas_[key] = std::move(*details);
            }
        }
    } else {
        kit::push_notification(
            window(), kit::make_notification(kit::ToastKind::Error,
                                             kit::tr("redis.key_browser.fetch_metas_failed",
                                                     {{"err", metas.error().display()}})));
    }
    rebuild_rows();
    refresh_frame();
}

// Builds the rows anew from `keys_`. Call it after every change of `keys_` or `tree_mode_`;
// `nodes_` is filled from the same entries, so that row ids resolve to what the model shows.
void KeyBrowser::rebuild_rows() {
    // Expanding rows below makes the view emit its signals. With the flag set `on_expansion`
    // ignores them; otherwise it would edit `expanded_prefixes_` while the loop walks that set.
    rebuilding_ = true;
    const auto entries = tree_mode_ ? build_tree_entries(keys_) : flat_entries(keys_);
    nodes_.clear();
    // Room for the keys plus a quarter more for folders, such as 1,250 entries for 1,000 keys. It
    // is an estimate; the map grows if there are more folders.
    nodes_.reserve(keys_.size() + keys_.size() / 4);
    fill_nodes(entries, nodes_);
    model_->set_entries(entries);
    if (tree_mode_) {
        for (const auto& prefix : expanded_prefixes_) {
            const auto index = model_->index_of_id(prefix_item_id(prefix));
            // A remembered folder without a row is skipped but not forgotten. During a reload the
            // list is empty for a while, and the folders open again as the pages bring their keys
            // back.
            if (index.isValid()) tree_->setExpanded(index, true);
        }
    }
    rebuilding_ = false;
}

// Records what the user opened or closed by prefix, not by index, because an index does not
// survive the next `rebuild_rows`.
void KeyBrowser::on_expansion(const QModelIndex& index, bool expanded) {
    if (rebuilding_) return;
    const auto id = index.data(KeyTreeModel::RowIdRole).toString().toStdString();
    const auto it = nodes_.find(id);
    if (it == nodes_.end() || it->second.kind != KeyRowTarget::Kind::Prefix) return;
    if (expanded) {
        expanded_prefixes_.insert(it->second.prefix);
    } else {
        expanded_prefixes_.erase(it->second.prefix);
    }
}

void KeyBrowser::on_row_clicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (const auto* key = model_->key_of(index)) {
        open_key(*key);
        return;
    }
    // The view answers this call with its expanded or collapsed signal, and `on_expansion` records
    // the new state from there.
    tree_->setExpanded(index, !tree_->isExpanded(index));
}

void KeyBrowser::on_context_menu(const QPoint& pos) {
    const auto index = tree_->indexAt(pos);
    QMenu* menu = nullptr;
    if (!index.isValid()) {
        menu = background_menu();
    } else if (const auto* key = model_->key_of(index)) {
        menu = key_row_menu(*key);
    } else {
        menu = folder_row_menu(index.data(KeyTreeModel::PrefixRole).toString().toStdString());
    }
    // For a scroll area such as the tree, the position of the menu request is relative to the
    // viewport, not to the outer widget, so the viewport has to translate it.
    show_menu(menu, tree_->viewport()->mapToGlobal(pos));
}

// Takes over the menu: it is deleted here when empty, and otherwise when it closes.
void KeyBrowser::show_menu(QMenu* menu, const QPoint& at) {
    // Without a connection the pane's menu has no entries, and no menu opens.
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // `popup` returns at once while the menu stays open. The entries must therefore capture keys
    // and prefixes by value, since the caller's variables are gone by the time one is chosen.
    menu->popup(at);
}

// Needs no scan, as both views come from `keys_`. The flat list leaves `expanded_prefixes_` alone,
// so going back to the tree shows the same folders open.
void KeyBrowser::set_tree_mode(bool tree) {
    tree_mode_ = tree;
    mode_button_->setChecked(tree);
    rebuild_rows();
    refresh_frame();
}

// The server applies the filter during the scan, so the loaded names cannot simply be narrowed:
// matching keys may lie beyond the cursor, or have been left out by the previous filter. Choosing
// the current filter again does nothing.
void KeyBrowser::set_type_filter(std::optional<KeyType> filter) {
    if (filter == type_filter_) return;
    type_filter_ = std::move(filter);
    type_button_->setText(type_filter_ ? type_name(*type_filter_)
                                       : kit::tr("redis.key_browser.all_types"));
    reload();
}

void KeyBrowser::open_type_filter_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("key-type-filter-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* all = menu->addAction(kit::tr("redis.key_browser.all_types"));
    all->setCheckable(true);
    all->setChecked(!type_filter_);
    connect(all, &QAction::triggered, this, [this] { set_type_filter(std::nullopt); });
    for (const auto& type : filter_types()) {
        auto* item = menu->addAction(type_name(type));
        item->setCheckable(true);
        // An empty filter compares unequal to every type, so without a filter just the first entry
        // is ticked.
        item->setChecked(type_filter_ == type);
        connect(item, &QAction::triggered, this, [this, type] { set_type_filter(type); });
    }
    menu->popup(type_button_->mapToGlobal(QPoint(0, type_button_->height())));
}

// Starting a running timer begins its interval again: three letters typed 100 ms apart cause one
// search, 300 ms after the last.
void KeyBrowser::schedule_search() {
    search_timer_->start();
}

void KeyBrowser::apply_search() {
    search_timer_->stop();
    auto pattern = match_pattern_from_text(kit::to_utf8(search_->text()));
    // Compares patterns, not texts, so an edit that leads to the same pattern keeps the loaded
    // list. Pressing Return on an unchanged search does not scan again either.
    if (pattern == pattern_) return;
    pattern_ = std::move(pattern);
    reload();
}

void KeyBrowser::focus_search() {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

// The type is empty while the details are still being read or could not be read, so the receiver
// has to cope without it.
void KeyBrowser::open_key(const std::string& key) {
    std::optional<KeyType> type;
    if (const auto it = metas_.find(key); it != metas_.end()) type = it->second.key_type;
    emit_event({KeyBrowserEvent::OpenKey{key, type}});
}

// Brings the list in line with a change to a single key that has already happened, without a new
// scan.
void KeyBrowser::apply_key_change(const KeyChange& change) {
    if (const auto* deleted = std::get_if<KeyChange::Deleted>(&change.change)) {
        keys_.erase(deleted->key);
        metas_.erase(deleted->key);
        rebuild_rows();
        refresh_frame();
        return;
    }
    std::string updated;
    if (const auto* renamed = std::get_if<KeyChange::Renamed>(&change.change)) {
        metas_.erase(renamed->from);
        // The new name is listed just when the old one was: with `a` and `c` listed, renaming `a`
        // to `b` leaves `b` and `c`. If `b` was listed before, it stays one row, and its details
        // are read again below.
        if (keys_.erase(renamed->from) > 0) keys_.insert(renamed->to);
        updated = renamed->to;
    } else {
        updated = std::get<KeyChange::Updated>(change.change).key;
    }
    // A key that is not listed stays out, because it may lie beyond the cursor or outside the
    // filter. For a listed one the details are read again, as its type or expiry may differ now.
    if (keys_.contains(updated)) {
        rebuild_rows();
        fetch_metas(generation_, {updated});
    }
    refresh_frame();
}

// True means that the user has been told and the caller must stop.
bool KeyBrowser::refuse_if_read_only() {
    if (!read_only_) return false;
    kit::push_notification(
        window(), kit::make_notification(kit::ToastKind::Warning,
                                         kit::tr("redis.key_browser.readonly_cannot_modify_keys")));
    return true;
}

void KeyBrowser::confirm_delete_key(const std::string& key) {
    if (refuse_if_read_only()) return;
    // The dialog belongs to the window and can outlive the browser, so its callback checks a
    // guarded pointer before using it.
    QPointer<KeyBrowser> self(this);
    auto* dialog = confirm_key_delete(window(), key, [self, key] {
        if (self) self->delete_key(key);
    });
    if (dialog) dialog->setObjectName("key-delete-confirm");
}

// Deletes one key in the background and takes its row out once the server has confirmed it.
void KeyBrowser::delete_key(const std::string& key) {
    if (!driver_) return;
    const auto label = kit::to_utf8(kit::tr("redis.key_browser.delete_failed"));
    const auto db = db_;
    QPointer<QWidget> window_ref(window());
    // The task is owned by the window, so a failure is still shown once the browser is gone.
    QPointer<KeyBrowser> self(this);
    kit::run_in_background(
        window_ref.data(),
        [driver = driver_, db, key] {
            return driver->apply_key_edits(db, {db::redis::edit::Delete{key}});
        },
        [self, window_ref, label, db, key](KvResult<void> done) {
            if (!done) {
                kit::push_notification(
                    window_ref, kit::make_notification(
                                    kit::ToastKind::Error,
                                    kit::tr("redis.key_browser.key_browser_label_error",
                                            {{"label", label}, {"err", done.error().display()}})));
                return;
            }
            // The browser may show another database by now, where a key of the same name must stay
            // listed. The generation is not compared, because a reload of the same database may
            // have listed the key again before the deletion took effect.
            if (!self || self->db_ != db) return;
            self->keys_.erase(key);
            self->metas_.erase(key);
            self->rebuild_rows();
            self->emit_event({KeyBrowserEvent::KeysChanged{}});
            self->refresh_frame();
        });
}

void KeyBrowser::open_new_key_dialog(std::optional<std::string> prefix) {
    if (refuse_if_read_only()) return;
    if (!driver_) return;
    QPointer<KeyBrowser> self(this);
    // Qualified because the plain name would find this method itself. Without a prefix the dialog
    // gets none; the folder menu passes that of its folder.
    new_key_dialog::open_new_key_dialog(window(), driver_, db_, std::move(prefix),
                                        [self](const std::string& key) {
                                            if (self) self->key_created(key);
                                        });
}

// Lists the key at once, as the scan may already have passed its place. The row appears even if it
// does not fit the current pattern or type filter; the next reload then leaves it out.
void KeyBrowser::key_created(const std::string& key) {
    keys_.insert(key);
    rebuild_rows();
    fetch_metas(generation_, {key});
    emit_event({KeyBrowserEvent::KeysChanged{}});
    emit_event({KeyBrowserEvent::KeyCreated{key}});
    refresh_frame();
}

void KeyBrowser::open_bulk_delete(const std::string& pattern) {
    if (refuse_if_read_only()) return;
    if (!driver_) return;
    QPointer<KeyBrowser> self(this);
    // The callback receives a number, not the names, so single rows cannot be taken out and the
    // list is loaded again from the start.
    bulk_delete::open_bulk_delete(window(), driver_, db_, pattern, [self](std::uint64_t) {
        if (!self) return;
        if (self->driver_) self->reload();
        self->emit_event({KeyBrowserEvent::KeysChanged{}});
    });
}

// Not refused on a read-only connection, since an export changes no key. The scope is either a
// list of keys or a pattern.
void KeyBrowser::request_export(ExportScope scope) {
    emit_event({KeyBrowserEvent::ExportRequest{std::move(scope)}});
}

// The browser leaves the action itself to the receiver of the event; `apply_key_change` is the way
// for its result to reach the list.
void KeyBrowser::request_key_action(const std::string& key, KeyAction action) {
    if (refuse_if_read_only()) return;
    emit_event({KeyBrowserEvent::KeyActionRequest{key, action}});
}

void KeyBrowser::copy_key_name(const std::string& key) {
    // A Redis key may hold arbitrary bytes, which clipboard text cannot represent, so the name is
    // copied in its escaped form.
    QGuiApplication::clipboard()->setText(QString::fromStdString(db::redis::escape_bytes(key)));
    kit::push_notification(
        window(),
        kit::make_notification(kit::ToastKind::Success,
                               kit::copied_what_text(kit::tr("redis.key_browser.key_name_noun"))));
}

void KeyBrowser::copy_prefix(const std::string& prefix) {
    QGuiApplication::clipboard()->setText(kit::q(prefix));
    kit::push_notification(
        window(),
        kit::make_notification(kit::ToastKind::Success,
                               kit::copied_what_text(kit::tr("redis.key_browser.prefix_noun"))));
}

// On a read-only connection the changing entries are disabled; their handlers refuse as well.
QMenu* KeyBrowser::key_row_menu(const std::string& key) {
    auto* menu = new QMenu(this);
    menu->setObjectName("key-row-menu");
    const auto add = [&](const char* id, std::string_view text_key, bool enabled, auto run) {
        auto* action = menu->addAction(kit::tr(text_key));
        action->setObjectName(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    add("key-copy-name", "redis.key_browser.copy_key_name", true,
        [this, key] { copy_key_name(key); });
    add("key-export", "redis.key_browser.export_ellipsis", true,
        [this, key] { request_export({std::vector<std::string>{key}}); });
    menu->addSeparator();
    // Renaming is offered just for names that are valid UTF-8. A binary name can still be copied,
    // exported, given an expiry or deleted.
    add("key-rename", "redis.key_browser.rename", !read_only_ && lib::is_valid_utf8(key),
        [this, key] { request_key_action(key, KeyAction::Rename); });
    add("key-set-expiration", "redis.key_browser.set_expiration", !read_only_,
        [this, key] { request_key_action(key, KeyAction::SetExpiration); });
    menu->addSeparator();
    add("key-delete", "redis.key_browser.delete_ellipsis", !read_only_,
        [this, key] { confirm_delete_key(key); });
    return menu;
}

// Export and delete pass a pattern built from the prefix, not the loaded rows, so they also reach
// keys that have not been loaded yet. A new key gets the plain prefix.
QMenu* KeyBrowser::folder_row_menu(const std::string& prefix) {
    auto* menu = new QMenu(this);
    menu->setObjectName("folder-row-menu");
    const auto add = [&](const char* id, std::string_view text_key, bool enabled, auto run) {
        auto* action = menu->addAction(kit::tr(text_key));
        action->setObjectName(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    add("prefix-copy", "redis.key_browser.copy_prefix", true,
        [this, prefix] { copy_prefix(prefix); });
    add("prefix-export", "redis.key_browser.export_prefix_keys", true,
        [this, prefix] { request_export({prefix_pattern(prefix)}); });
    menu->addSeparator();
    add("prefix-new-key", "redis.key_browser.new_key_here", !read_only_,
        [this, prefix] { open_new_key_dialog(prefix); });
    add("prefix-delete", "redis.key_browser.delete_prefix_keys", !read_only_,
        [this, prefix] { open_bulk_delete(prefix_pattern(prefix)); });
    return menu;
}

QMenu* KeyBrowser::background_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("key-background-menu");
    if (!driver_) return menu;
    auto* create = menu->addAction(kit::asset_icon("icons/plus.svg"),
                                   kit::tr("redis.key_browser.new_key_menu"));
    create->setObjectName("background-new-key");
    create->setEnabled(!read_only_);
    connect(create, &QAction::triggered, this, [this] { open_new_key_dialog(std::nullopt); });
    menu->addSeparator();
    auto* refresh =
        menu->addAction(kit::asset_icon("icons/refresh-cw.svg"), kit::tr("shell.sidebar.refresh"));
    refresh->setObjectName("background-refresh");
    // The menu may still be open when the driver is taken away, so it is tested again at the
    // click.
    connect(refresh, &QAction::triggered, this, [this] {
        if (driver_) reload();
    });
    return menu;
}

// The order of the tests matters: without a driver nothing is loading, and during a scan it is too
// early to say that there are no keys. Having no match is told apart from an empty database by
// whether a pattern or a type filter is set.
QString KeyBrowser::empty_text() const {
    if (!keys_.empty()) return {};
    if (!driver_) return kit::tr("redis.key_browser.connecting");
    if (loading_) return kit::tr("redis.key_browser.loading");
    if (cursor_.done()) {
        return kit::tr(pattern_ || type_filter_ ? "redis.key_browser.no_matching_keys"
                                                : "redis.key_browser.no_keys_in_db");
    }
    // Reached when a scan failed, or stopped at its call limit without a match. There may be more
    // keys, so no claim is made, and the load button is there to go on.
    return {};
}

// The number is called a total just when the scan is done, and otherwise the count loaded so far.
// The hint after it is the count from `set_facts`, which a pattern or type filter here does not
// change.
QString KeyBrowser::status_text() const {
    const auto count = static_cast<std::uint64_t>(keys_.size());
    auto text = kit::tr(cursor_.done() ? "redis.key_browser.total_keys_count"
                                       : "redis.key_browser.loaded_keys_count",
                        {{"count", count}});
    if (db_key_count_)
        text += kit::tr("redis.key_browser.db_total_keys_hint", {{"total", *db_key_count_}});
    return text;
}

// Works from the current state alone, so it can be called at any time and repeated without harm.
// It does not rebuild rows; where `keys_` changed, `rebuild_rows` has to run as well.
void KeyBrowser::refresh_frame() {
    new_button_->setEnabled(driver_ && !read_only_);
    const bool listed = !keys_.empty();
    tree_->setVisible(listed);
    empty_->setVisible(!listed);
    empty_->setText(empty_text());
    status_->setText(status_text());
    delete_matching_->setVisible(pattern_.has_value() && !read_only_);
    load_more_->setVisible(driver_ && !cursor_.done());
    // During a load the button stays visible but disabled, in step with the guard in
    // `load_next_page`.
    load_more_->setEnabled(!loading_);
}

}  // namespace velmo::ui::redis::key_browser
