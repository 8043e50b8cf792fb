/*
 * Draws the list of stored connections with their AI access levels and passes level changes on to
 * an AiConnectionSource. The panel keeps only the filter and the folded search text. Each render()
 * reads the records afresh, then sorts, counts, filters and builds the rows from them. Picking a
 * level goes through choose_level() to the source's set_level, and the list is redrawn when the
 * source's notifier emits changed(). The free functions above the panel produce the order, the
 * matching and the texts that the rows use.
 */
#include "ui/preferences_window/ai_connections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "ui/approval/access_picker.h"
#include "ui/brand/engine_icon.h"
#include "ui/kit/dialog.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/weighted_row.h"
#include "ui/mcp_service/mcp_events.h"
#include "ui/preferences_window/ai_page.h"
#include "ui/preferences_window/settings_page.h"
#include "ui/welcome/connection_list/connection_list.h"

namespace velmo::ui::preferences_window {
namespace {

// These engines are described by a path, so connection_summary() shows a file name for them
// instead of host and port.
bool is_file_engine(storage::DbKind kind) {
    return kind == storage::DbKind::Sqlite || kind == storage::DbKind::DuckDb;
}

// Gives the theme colour name for a level's description. AutoWrites leaves the switch and takes
// the final return, as would a value outside the four cases, so an unhandled level shows in the
// danger colour.
const char* level_colour(AiAccess level) {
    switch (level) {
        case AiAccess::Off:
            return "muted.foreground";
        case AiAccess::ReadOnly:
            return "primary.background";
        case AiAccess::ProposeWrites:
            return "warning.background";
        case AiAccess::AutoWrites:
            break;
    }
    return "danger.background";
}

}  // namespace

// The result points into `records`, so that vector must outlive it and must not be resized or
// reassigned meanwhile. The fold is computed once per record and kept beside its pointer, not
// repeated in every comparison.
std::vector<const StoredConnectionConfig*> sort_by_name(
    const std::vector<StoredConnectionConfig>& records) {
    std::vector<std::pair<std::string, const StoredConnectionConfig*>> keyed;
    keyed.reserve(records.size());
    for (const auto& record : records) keyed.emplace_back(lib::search_fold(record.name), &record);
    // Records whose folded names are equal keep their stored order, so such rows do not swap
    // places between redraws.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const StoredConnectionConfig*> out;
    out.reserve(keyed.size());
    for (const auto& [key, record] : keyed) out.push_back(record);
    return out;
}

// An empty query matches every record. The query is not folded here; the panel does that once when
// the text changes.
bool matches_search(std::string_view query, const StoredConnectionConfig& record) {
    if (query.empty()) return true;
    if (lib::search_holds(record.name, query)) return true;
    if (lib::search_holds(record.host, query)) return true;
    return record.database && lib::search_holds(*record.database, query);
}

std::string level_label(AiAccess level) {
    return approval::level_label(level);
}

std::string level_description(AiAccess level) {
    // Indexed by the level's numeric value, so the order must follow the declaration of AiAccess.
    // A new level needs a key here too, or the lookup reads past the end of the array.
    static constexpr const char* keys[] = {"ai_access.desc.off", "ai_access.desc.read_only",
                                           "ai_access.desc.propose", "ai_access.desc.auto"};
    return lib::i18n::t(keys[static_cast<int>(level)]);
}

std::optional<std::string> clamp_notice(AiAccess level, WriteProtection protection) {
    return approval::clamp_note(level, protection);
}

std::optional<std::string> unavailable_reason(AiAccess level, WriteProtection protection) {
    return approval::unavailable_reason(level, protection);
}

// A file connection without a path gives an empty text. For a server, host "db.local", port 5432
// and database "shop" give "db.local:5432 · shop"; with the database unset or empty, the text ends
// after the port.
std::string connection_summary(const StoredConnectionConfig& record) {
    if (is_file_engine(record.kind)) {
        if (!record.path) return {};
        // Either separator ends a folder: a path written elsewhere keeps its file name.
        const std::string text = record.path->string();
        // For "C:\data\shop.db" the last separator is at index 7, so substr(8) leaves "shop.db". A
        // text with no separator is used whole.
        const auto slash = text.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        // The round trip through QString replaces invalid UTF-8 bytes in the file name, so the
        // result is valid UTF-8.
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdString();
    }
    std::string out = record.host + ":" + std::to_string(record.port);
    if (record.database && !record.database->empty()) out += " \xC2\xB7 " + *record.database;
    return out;
}

// The list may be null: records are then empty, setting a level does nothing, and the null
// notifier makes the panel skip its connection. The lambdas hold the raw pointer, so a list that
// exists must outlive the source and its copies.
AiConnectionSource app_connection_source() {
    auto* list = welcome::connection_list::ConnectionList::of_app();
    AiConnectionSource source;
    source.records = [list] {
        return list ? list->records() : std::vector<StoredConnectionConfig>{};
    };
    source.set_level = [list](const std::string& id, AiAccess level, QWidget* window) {
        if (list) list->set_ai_access(id, level, window);
    };
    source.notifier = list;
    source.querying = [] { return mcp_service::status_model().querying_connections(); };
    return source;
}

AiConnectionsPanel::AiConnectionsPanel(AiConnectionSource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    setObjectName(QStringLiteral("ai-connections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    search_ = new QLineEdit();
    search_->setObjectName(QStringLiteral("ai-connections-search"));
    search_->setPlaceholderText(kit::tr("prefs.ai.search_placeholder"));
    search_->setClearButtonEnabled(true);
    // The text is trimmed and folded here, once per edit, because matches_search() expects a
    // prepared query.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = lib::search_fold(text.trimmed().toStdString());
        render();
    });
    // The header row: the filter and its caption (drawn anew each time), then the search box.
    auto* header = new QHBoxLayout();
    // A layout of its own lets render() clear the filter and caption without touching the search
    // box, which therefore survives the redraw that each keystroke causes.
    header_ = new QHBoxLayout();
    header->addLayout(header_);
    header->addStretch(1);
    header->addWidget(search_);
    layout->addLayout(header);
    body_ = new QVBoxLayout();
    body_->setSpacing(8);
    layout->addLayout(body_);
    // The notifier is a plain QObject, so the signal is found by name at run time. Renaming
    // changed() or render(), or making render() no longer a slot, would still compile but stop the
    // redraws.
    if (source_.notifier) connect(source_.notifier, SIGNAL(changed()), this, SLOT(render()));
    render();
}

void AiConnectionsPanel::set_filter(AiConnectionFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    render();
}

// The records are read again, so an id that has since gone, or a level already in force, changes
// nothing. Nothing is redrawn here: the row follows once the source reports the change.
void AiConnectionsPanel::choose_level(const std::string& id, AiAccess level) {
    const auto records = source_.records();
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const StoredConnectionConfig& r) { return r.id == id; });
    if (it == records.end() || it->ai_access == level) return;
    if (level != AiAccess::AutoWrites) {
        source_.set_level(id, level, window());
        return;
    }
    // The answer may come after the panel is destroyed, so the callback copies the id and holds
    // the panel through a QPointer, doing nothing if it is gone.
    approval::confirm_auto_writes(window(), [id, self = QPointer<AiConnectionsPanel>(this)] {
        if (self) self->source_.set_level(id, AiAccess::AutoWrites, self->window());
    });
}

void AiConnectionsPanel::render() {
    clear_layout(header_);
    clear_layout(body_);
    const auto records = source_.records();
    // With 8 connections the box is hidden; with 9 it appears.
    search_->setVisible(records.size() > 8);
    if (records.empty()) {
        auto* none = new QLabel(kit::tr("prefs.ai.no_connections"));
        none->setObjectName(QStringLiteral("ai-connections-empty"));
        mute(none);
        body_->addWidget(none);
        search_->setVisible(false);
        return;
    }
    // `querying` is the one callback that may be left unset; `records` and `set_level` are called
    // without a check.
    const auto busy = source_.querying ? source_.querying() : std::set<std::string>{};
    // These pointers refer to the local `records`, so they are valid only until this call returns.
    const auto sorted = sort_by_name(records);
    // Counted over all the records, whatever the search or filter. With 12 connections of which 5
    // are Off, the filter shows 12, 7 and 5.
    const auto open =
        static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const auto& r) {
            return r.ai_access != AiAccess::Off;
        }));
    const std::size_t total = records.size();

    // Sized to its labels: beside a stretch, a strip that shares out its width gets none.
    auto* filter = kit::segmented_options<AiConnectionFilter>(
        QStringLiteral("ai-connections-filter"),
        kit::segment_pairs<AiConnectionFilter>(
            {{AiConnectionFilter::All, kit::tr("prefs.ai.filter_all", {{"n", total}})},
             {AiConnectionFilter::Open, kit::tr("prefs.ai.filter_open", {{"n", open}})},
             {AiConnectionFilter::Closed,
              kit::tr("prefs.ai.filter_closed", {{"n", total - open}})}}),
        filter_, [this](const AiConnectionFilter& chosen) { set_filter(chosen); }, true);
    filter->setObjectName(QStringLiteral("ai-connections-filter"));
    header_->addWidget(filter);
    auto* caption = new QLabel(kit::tr("prefs.ai.open_count", {{"open", open}, {"total", total}}));
    caption->setObjectName(QStringLiteral("ai-connections-count"));
    mute(caption);
    header_->addWidget(caption);

    // While the box is hidden its text is ignored. Otherwise, going from 9 connections to 8 with
    // text still typed would leave rows filtered out with no visible way to clear it. The text
    // stays in query_ and applies again above 8.
    const std::string query = records.size() > 8 ? query_ : std::string();
    std::vector<QWidget*> rows;
    for (const auto* record : sorted) {
        const bool is_open = record->ai_access != AiAccess::Off;
        if ((filter_ == AiConnectionFilter::Open && !is_open) ||
            (filter_ == AiConnectionFilter::Closed && is_open) || !matches_search(query, *record))
            continue;
        auto* row = new QWidget();
        row->setObjectName(QString::fromStdString("ai-access-row-" + record->id));
        row->setMinimumHeight(52);
        // The level picker stands beside the connection, or below it where the page is too
        // narrow for both (a large text size).
        auto* line = new kit::WeightedRow;
        row->setLayout(line);
        line->stack_when_short();
        const int across = kit::rem_px(0.75);
        const int down = kit::rem_px(0.5);
        line->setContentsMargins(across, down, across, down);
        line->setSpacing(across);
        auto* who = new QHBoxLayout();
        who->setSpacing(across);
        who->addWidget(brand::engine_icon(record->kind, 1.5));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(kit::rem_px(0.125));
        auto* title = new QHBoxLayout();
        title->setSpacing(kit::rem_px(0.25));
        auto* name = new QLabel(QString::fromStdString(record->name));
        name->setObjectName(QString::fromStdString("ai-access-name-" + record->id));
        // Names are user text; plain format shows any markup in them literally.
        name->setTextFormat(Qt::PlainText);
        QFont name_font = name->font();
        name_font.setPixelSize(kit::rem_px(0.875));
        name_font.setWeight(QFont::Medium);
        name->setFont(name_font);
        title->addWidget(name);
        if (busy.contains(record->id)) {
            auto* querying = new QLabel(QStringLiteral("· ") + kit::tr("prefs.ai.querying"));
            querying->setObjectName(QString::fromStdString("ai-access-querying-" + record->id));
            QFont small = querying->font();
            small.setPixelSize(kit::rem_px(0.75));
            kit::set_sheet_and_font(
                querying, QStringLiteral("color: %1;").arg(kit::theme_css("primary.background")),
                small);
            title->addWidget(querying);
        }
        title->addStretch(1);
        texts->addLayout(title);
        auto* summary = new QLabel(QString::fromStdString(connection_summary(*record)));
        summary->setTextFormat(Qt::PlainText);
        mute(summary, 0.75);
        texts->addWidget(summary);
        // When write protection holds the level lower, this note replaces the level's description,
        // and the warning colour replaces the level's own.
        const auto notice = clamp_notice(record->ai_access, record->write_protection);
        auto* description = new QLabel(
            QString::fromStdString(notice ? *notice : level_description(record->ai_access)));
        description->setObjectName(QString::fromStdString("ai-access-desc-" + record->id));
        // Wrapped, so a long notice cannot push the level picker out of the window.
        description->setWordWrap(true);
        description->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(kit::theme_css(notice ? "warning.background"
                                           : level_colour(record->ai_access))));
        texts->addWidget(description);
        who->addLayout(texts, 1);
        line->add_layout(who, 1);
        // The picker shows the stored level, even when the note beside it says that a lower one
        // applies. Its segments are built from the connection's write protection.
        auto* picker = kit::segmented_options<AiAccess>(
            QString::fromStdString("ai-access-" + record->id),
            approval::level_segments(record->write_protection), record->ai_access,
            [this, id = record->id](const AiAccess& level) { choose_level(id, level); }, true);
        picker->setObjectName(QString::fromStdString("ai-access-" + record->id));
        // Narrower still, the levels not chosen show their icons, named in their tooltips, and
        // the picker keeps only their room.
        picker->set_folds_when_short(true);
        line->add_least_when_short(picker, 0);
        rows.push_back(row);
    }
    // Reached only when connections exist but the filter or search leaves none, hence a different
    // text from the empty list above.
    if (rows.empty()) {
        auto* none = new QLabel(kit::tr("prefs.ai.no_matches"));
        none->setObjectName(QStringLiteral("ai-connections-no-matches"));
        mute(none);
        body_->addWidget(none);
    } else {
        body_->addWidget(divided_list(QStringLiteral("ai-connection-list"), rows));
    }
}

}  // namespace velmo::ui::preferences_window
