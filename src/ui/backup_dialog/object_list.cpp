/*
 * Filters, selects and counts the tables and views offered for a backup, and builds the footer
 * text and folder name. The functions keep no state between calls: the caller owns the groups and
 * passes them in with the content choice and the query. Two tests, matches for the search and
 * eligible for the content, decide which objects a function touches or counts. The selected flags
 * set here are later turned by selections into the per-schema lists that summary_line totals.
 */
#include "ui/backup_dialog/object_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "lib/decimal_text.h"
#include "ui/kit/search_fold.h"
#include "ui/kit/text.h"

namespace velmo::ui::backup_dialog {

namespace {

using transfer::backup::BackupContent;
using transfer::backup::SchemaSelection;

// The result points into the caller's text, so it must not outlive it. Once a first non-blank
// character is found the backward search finds one too: "  ab " gives 2 and 3, so the length is 3
// - 2 + 1 = 2.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

// Trimming matters to matches, which takes only an empty query as no search; text of blanks alone
// must pass through here first.
QString search_query(const QString& text) {
    return kit::search_fold(text.trimmed());
}

bool matches(const ObjectEntry& object, const QString& query) {
    return query.isEmpty() || kit::search_holds(QString::fromStdString(object.name), query);
}

bool eligible(const ObjectEntry& object, BackupContent content) {
    return !object.is_view || content != BackupContent::DataOnly;
}

std::vector<std::string> drop_view_names(const std::vector<std::string>& tables,
                                         const std::vector<std::string>& views) {
    // The set is only for lookup; walking the tables themselves keeps their order.
    const std::unordered_set<std::string> view_names(views.begin(), views.end());
    std::vector<std::string> kept;
    for (const auto& table : tables)
        if (!view_names.contains(table)) kept.push_back(table);
    return kept;
}

// Skipping ineligible views leaves their flags untouched, so a choice of views is still there
// after switching to data only and back.
void set_selected(std::vector<SchemaGroup>& groups, BackupContent content,
                  const std::optional<std::string>& schema, const QString& query, bool value) {
    for (auto& group : groups) {
        if (schema && group.schema != *schema) continue;
        for (auto& object : group.objects)
            if (matches(object, query) && eligible(object, content)) object.selected = value;
    }
}

void prefer_schema(std::vector<SchemaGroup>& groups, const std::string& schema) {
    if (groups.empty()) return;
    for (auto& group : groups)
        for (auto& object : group.objects) object.selected = group.schema == schema;
}

// Eligibility is tested again because a view may still be flagged as selected under data only.
std::vector<SchemaSelection> selections(const std::vector<SchemaGroup>& groups,
                                        BackupContent content) {
    std::vector<SchemaSelection> chosen;
    for (const auto& group : groups) {
        SchemaSelection selection{group.schema, {}, {}};
        for (const auto& object : group.objects) {
            if (!object.selected || !eligible(object, content)) continue;
            (object.is_view ? selection.views : selection.tables).push_back(object.name);
        }
        // Leaving out empty groups also lets summary_line use the list's size as its schema count.
        if (!selection.tables.empty() || !selection.views.empty())
            chosen.push_back(std::move(selection));
    }
    return chosen;
}

GroupHeader group_header(const SchemaGroup& group, BackupContent content, const QString& query) {
    GroupHeader header;
    std::size_t visible = 0;
    std::size_t visible_selected = 0;
    for (const auto& object : group.objects) {
        if (!eligible(object, content)) continue;
        ++header.total;
        if (object.selected) ++header.selected;
        // The totals are counted before the search narrows the objects, the checkbox after it.
        // With 5 eligible objects, 3 selected, and a search showing 2 of those 3, the header reads
        // 3 of 5 and Checked.
        if (!matches(object, query)) continue;
        ++visible;
        if (object.selected) ++visible_selected;
    }
    // Zero is tested first so that a group with nothing visible is Unchecked; otherwise 0 == 0
    // would make it Checked.
    if (visible_selected == 0)
        header.check = CheckState::Unchecked;
    else if (visible_selected == visible)
        header.check = CheckState::Checked;
    else
        header.check = CheckState::Partial;
    return header;
}

// Returns positions in `groups`, which hold only while that vector keeps its order.
std::vector<std::size_t> shown_groups(const std::vector<SchemaGroup>& groups,
                                      const QString& query) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (const auto& object : groups[i].objects)
            if (matches(object, query)) {
                shown.push_back(i);
                // One match is enough; going on would list the group again for each further match.
                break;
            }
    return shown;
}

std::size_t eligible_matches(const std::vector<SchemaGroup>& groups, BackupContent content,
                             const QString& query) {
    std::size_t count = 0;
    for (const auto& group : groups)
        for (const auto& object : group.objects)
            if (eligible(object, content) && matches(object, query)) ++count;
    return count;
}

QString summary_line(const std::vector<SchemaSelection>& chosen, bool by_schema,
                     const std::optional<TableSizes>& sizes) {
    std::uint64_t tables = 0;
    std::uint64_t views = 0;
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    for (const auto& selection : chosen) {
        tables += selection.tables.size();
        views += selection.views.size();
        if (!sizes) continue;
        for (const auto& table : selection.tables) {
            const auto found = sizes->find({selection.schema, table});
            // A table without figures, or with one of them unset, adds zero, so the estimate may
            // be too low.
            if (found == sizes->end()) continue;
            rows += found->second.rows.value_or(0);
            bytes += found->second.bytes.value_or(0);
        }
    }
    QString counts =
        by_schema ? kit::tr("admin.backup_dialog.summary_schemas",
                            {{"tables", tables}, {"views", views}, {"schemas", chosen.size()}})
                  : kit::tr("admin.backup_dialog.summary", {{"tables", tables}, {"views", views}});
    if (!sizes) return counts;
    return kit::tr("admin.backup_dialog.summary_estimate",
                   {{"summary", counts.toStdString()},
                    {"rows", lib::format_thousands(rows)},
                    {"size", lib::format_byte_size(bytes)}});
}

std::optional<std::string> valid_folder_name(std::string_view text) {
    const std::string_view name = trimmed(text);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.find_first_of("/:\\") != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

std::string default_folder_name(const std::string& database,
                                std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Clamping to the epoch also keeps the day split simple: 90123 seconds is day 1 plus 3723
    // seconds, so "shop" gives "shop-backup-19700102-010203".
    const auto at = std::max(floor<seconds>(now), sys_seconds{});
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    return fmt::format("{}-backup-{:04}{:02}{:02}-{:02}{:02}{:02}", database,
                       static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

}  // namespace velmo::ui::backup_dialog
