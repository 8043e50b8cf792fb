/*
 * Builds the JSON tree of a session from the top down: serialize_session makes the root,
 * workspace_json one entry per workspace and tab_json one per tab. In tab_json, std::visit picks
 * the write_members overload for the alternative held. Keys reach the file in the order they are
 * assigned here, so moving an assignment changes its layout.
 */
#include "session_state/session_json.h"
#include "session_state/tab_kinds.h"

namespace velmo::session_state {
namespace {

using storage::Json;

// An absent value becomes an explicit null, so the key is there either way and "" stays distinct
// from absent.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json pane_json(const QueryPaneSession& pane) {
    Json out = Json::object();
    out["database"] = optional_text(pane.database);
    out["sql"] = pane.sql;
    return out;
}

void write_members(Json& out, const tab::Table& t) {
    out["database"] = t.database;
    out["table"] = t.table;
    out["pinned"] = t.pinned;
    out["structure"] = t.structure;
    if (t.schema) out["catalog"] = *t.schema;
}

void write_members(Json& out, const tab::Query& t) {
    out["title"] = t.title;
    out["database"] = optional_text(t.database);
    out["sql"] = t.sql;
    if (!t.panes.empty()) {
        Json panes = Json::array();
        for (const auto& pane : t.panes) panes.push_back(pane_json(pane));
        out["panes"] = std::move(panes);
    }
}

void write_members(Json& out, const tab::Processes& t) {
    out["database"] = t.database;
}
void write_members(Json& out, const tab::Users& t) {
    out["database"] = t.database;
}
void write_members(Json& out, const tab::Er& t) {
    out["database"] = t.database;
    out["schema"] = t.schema;
}

void write_members(Json& out, const tab::RedisKey& t) {
    out["key_hex"] = t.key_hex;
    out["pinned"] = t.pinned;
}

void write_members(Json& out, const tab::RedisConsole& t) {
    out["title"] = t.title;
    out["text"] = t.text;
}

void write_members(Json& out, const tab::RedisServer& t) {
    out["page"] = t.page;
}
// std::visit needs an overload for each alternative, so this empty one must exist; the tab is
// written as its kind alone.
void write_members(Json&, const tab::RedisAcl&) {}

void write_members(Json& out, const tab::RedisPubSub& t) {
    out["title"] = t.title;
    out["input"] = t.input;
}

Json tab_json(const TabSession& tab) {
    Json out = Json::object();
    // The index picks the tag: tab::Er is alternative 4 and gets "er". The static_assert beside
    // the table compares only sizes, so reorder the variant and the table together.
    out["kind"] = std::string(kTabKinds[tab.index()]);
    std::visit([&](const auto& variant) { write_members(out, variant); }, tab);
    return out;
}

Json workspace_json(const WorkspaceSession& w) {
    Json out = Json::object();
    out["connection_id"] = w.connection_id;
    if (w.window) out["window"] = *w.window;
    if (w.window_active) out["window_active"] = true;
    out["database"] = optional_text(w.database);
    if (w.catalog) out["catalog"] = *w.catalog;
    Json tabs = Json::array();
    for (const auto& t : w.tabs) tabs.push_back(tab_json(t));
    out["tabs"] = std::move(tabs);
    // Tests presence, not value: position 0 is written as 0, and null means no position is set.
    out["active"] = w.active ? Json(*w.active) : Json(nullptr);
    return out;
}

}  // namespace

Json serialize_session(const SessionState& session) {
    Json out = Json::object();
    Json workspaces = Json::array();
    for (const auto& w : session.workspaces) workspaces.push_back(workspace_json(w));
    out["workspaces"] = std::move(workspaces);
    return out;
}

void to_json(Json& out, const SessionState& session) {
    out = serialize_session(session);
}

}  // namespace velmo::session_state
