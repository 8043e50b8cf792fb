/*
 * Ranks tables, views and commands against what the user typed and returns them as hits. A hit
 * holds no text, only a kind, an index into the caller's objects or the command list, and the
 * matched character positions. Typed text goes through fuzzy matching, a stable sort and a cap for
 * each kind, in that order; an empty query skips the matching and lists a starting set. Indexes
 * stay those of the full lists throughout, so labels must keep the order of the objects and
 * commands they describe.
 */
#include "library/global_search.h"

#include <algorithm>
#include <array>

#include "db/sql/completion/char_class.h"
#include "lib/fuzzy/fuzzy_score.h"
#include "lib/white_space.h"

namespace velmo::library {

namespace {

// Counts characters, not bytes, because match positions are character positions: `é` in a schema's
// name is one step, though two bytes.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += db::sql::completion::decode_at(text, pos).length;
    }
    return count;
}

void sort_by_score(std::vector<SearchMatch>& matches) {
    std::stable_sort(matches.begin(), matches.end(),
                     [](const SearchMatch& a, const SearchMatch& b) { return a.score > b.score; });
}

void append_hits(std::vector<SearchHit>& hits, SearchTarget target,
                 std::vector<SearchMatch> matches, std::size_t cap) {
    // The cut keeps the front of the list, so the matches must come in sorted, best first.
    if (matches.size() > cap) matches.resize(cap);
    for (auto& match : matches) hits.push_back({target, match.index, std::move(match.positions)});
}

}  // namespace

const std::vector<SearchCommand>& command_items() {
    // A command's place here is its index in hits, `command_labels` and `available_commands`, so a
    // moved row shifts all three.
    static const std::vector<SearchCommand> commands = {
        {"shell.global_search.cmd_new_query", "content_tabs::NewQueryTab", "square-terminal"},
        {"shell.global_search.cmd_switch_database", "quick_open::SwitchDatabase", "database"},
        {"shell.global_search.cmd_refresh", "content_tabs::RefreshTab", "refresh-cw"},
        {"shell.global_search.cmd_show_er", "content_tabs::ShowErDiagram", "network"},
        {"shell.global_search.cmd_process_list", "content_tabs::ShowProcessList", "activity"},
        {"shell.global_search.cmd_users", "content_tabs::ShowUsers", "users"},
        {"shell.global_search.cmd_backup", "workspace::BackupDatabase", "download"},
        {"shell.global_search.cmd_restore", "workspace::RestoreDatabase", "upload"},
        {"shell.global_search.cmd_filter_sidebar", "workspace::FocusSidebarFilter", "filter"},
        {"shell.global_search.cmd_toggle_sidebar", "workspace::ToggleSidebar", "panel-left"},
        {"shell.global_search.cmd_toggle_console", "workspace::ToggleConsole", "panel-bottom"},
        {"shell.global_search.cmd_toggle_details", "table_tab::ToggleRowDetail", "panel-right"},
    };
    return commands;
}

void drop_system_schemas(std::vector<std::string>& schemas) {
    // The comparison is case-sensitive: `information_schema` is listed in both spellings, while a
    // schema called `MySQL` stays.
    static constexpr std::array<std::string_view, 11> kSystem = {"sys",
                                                                 "mysql",
                                                                 "admin",
                                                                 "local",
                                                                 "system",
                                                                 "config",
                                                                 "pg_toast",
                                                                 "pg_catalog",
                                                                 "performance_schema",
                                                                 "information_schema",
                                                                 "INFORMATION_SCHEMA"};
    std::erase_if(schemas, [](const std::string& name) {
        return std::find(kSystem.begin(), kSystem.end(), name) != kSystem.end();
    });
}

std::vector<std::string> object_labels(const std::vector<SearchObject>& objects) {
    std::vector<std::string> labels;
    labels.reserve(objects.size());
    for (const auto& object : objects) labels.push_back(object.schema + "." + object.name);
    return labels;
}

std::vector<SearchMatch> rank_matches(std::string_view query,
                                      const std::vector<std::string>& candidates) {
    std::vector<std::size_t> all(candidates.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (query.empty()) {
        std::vector<SearchMatch> out;
        out.reserve(all.size());
        for (auto i : all) out.push_back({i, {}, 0});
        return out;
    }
    auto matches = collect_matches(query, all, candidates);
    sort_by_score(matches);
    return matches;
}

std::vector<SearchMatch> collect_matches(std::string_view query,
                                         const std::vector<std::size_t>& positions,
                                         const std::vector<std::string>& labels) {
    std::vector<SearchMatch> out;
    for (const auto position : positions) {
        // A position past the labels is skipped, which also covers labels that were not given at
        // all.
        if (position >= labels.size()) continue;
        if (auto match = lib::fuzzy_score(query, labels[position])) {
            // `index` is the place in `labels`, not in `positions`: with positions 2 and 5, a
            // match on the second has index 5.
            out.push_back({position, std::move(match->positions), match->score});
        }
    }
    return out;
}

std::vector<SearchHit> build_hits(const HitInputs& in) {
    // The references below bind to these for a null input, which then reads as an empty list.
    static const std::vector<std::string> kNoTexts;
    static const std::vector<std::size_t> kNoPositions;
    static const std::vector<SearchObject> kNoObjects;
    const auto& objects = in.objects ? *in.objects : kNoObjects;
    const auto& labels = in.labels ? *in.labels : kNoTexts;
    const auto& command_labels = in.command_labels ? *in.command_labels : kNoTexts;
    const auto& available = in.available_commands ? *in.available_commands : kNoPositions;

    std::vector<SearchHit> hits;
    const auto query = lib::trim_white_space(in.query);
    if (query.empty()) {
        if (in.scope_schema) {
            // The cap counts objects taken, not looked at, so the scan goes on past other schemas
            // until six are found or the list ends.
            for (std::size_t i = 0; i < objects.size() && hits.size() < kScopeHitCap; ++i) {
                if (objects[i].schema == *in.scope_schema)
                    hits.push_back({SearchTarget::Object, i, {}});
            }
        }
        // No cap here: all available commands follow, while typed text leaves at most six.
        for (const auto position : available) hits.push_back({SearchTarget::Command, position, {}});
        return hits;
    }
    append_hits(hits, SearchTarget::Object, rank_matches(query, labels), kObjectHitCap);
    // Only available commands are matched, before the cap, so an unavailable one never takes up
    // one of the six places.
    auto commands = collect_matches(query, available, command_labels);
    sort_by_score(commands);
    append_hits(hits, SearchTarget::Command, std::move(commands), kCommandHitCap);
    return hits;
}

std::vector<std::size_t> name_positions(const SearchObject& object,
                                        const std::vector<std::size_t>& positions) {
    // The label is schema, dot, name, so the name starts one past the schema's length. For schema
    // `app` k is 4: positions 1, 3 and 4 give only 0, as 1 is in the schema and 3 is the dot.
    const auto k = char_count(object.schema) + 1;
    std::vector<std::size_t> out;
    for (const auto position : positions) {
        if (position >= k) out.push_back(position - k);
    }
    return out;
}

}  // namespace velmo::library
