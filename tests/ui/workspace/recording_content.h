/*
 * Takes the place of a real tab area so a test can see what the workspace asked for without a tab
 * being built. Questions about tabs, catalog and pending changes get fixed empty answers; only the
 * session is real state, shared between the test and the calls that hand one over. Several opening
 * commands leave a short label in a list, while navigation, refresh and restore calls leave no
 * trace.
 */
#pragma once

// A tab area that opens nothing: it holds the session a test gives it and records the commands
// the workspace hands it.

#include <optional>
#include <string>
#include <vector>

#include "ui/workspace/panes.h"

namespace velmo::ui::workspace::testing {

class RecordingContent : public ContentPane {
  public:
    explicit RecordingContent(const ChildContext& context) : ContentPane(context.parent) {}

    // Empty until a test sets it or use_session or open_table_with_session overwrites it;
    // session() hands out a copy.
    std::optional<ContentSession> session_value;
    // Labels in call order. Nothing here clears them, so a test of a later step must clear the
    // list or allow for earlier entries.
    std::vector<std::string> calls;

    ContentState state() const override { return {}; }
    std::optional<ContentSession> session() const override { return session_value; }
    std::optional<TableTarget> active_table_target() const override { return std::nullopt; }
    QWidget* active_detail_source() const override { return nullptr; }
    std::size_t pending_change_count() const override { return 0; }
    std::vector<session_state::TabSession> tab_records() const override { return {}; }
    std::optional<std::uint64_t> active_tab_record() const override { return std::nullopt; }
    void set_profiles(const ProfileMap&) override {}
    void set_default_database(std::optional<std::string>) override {}
    void set_current_catalog(std::optional<std::string>) override {}
    std::optional<std::string> current_catalog() const override { return std::nullopt; }
    void open_sql(const QString&) override { calls.emplace_back("sql"); }
    // Shares its label with open_sql and drops both arguments, so a test can't tell the two calls
    // apart.
    void open_titled_sql(const QString&, const QString&) override { calls.emplace_back("sql"); }
    void new_query_tab() override { calls.emplace_back("new query"); }
    void split_right() override { calls.emplace_back("split"); }
    void open_er_diagram() override { calls.emplace_back("er"); }
    void open_process_list(const ContentSession&) override { calls.emplace_back("processes"); }
    void open_users() override { calls.emplace_back("users"); }
    void open_mongo_server_status() override { calls.emplace_back("mongo status"); }
    void open_mongo_users() override { calls.emplace_back("mongo users"); }
    void next_tab() override {}
    void prev_tab() override {}
    void go_back() override {}
    void go_forward() override {}
    void refresh_active() override {}
    void close_active() override {}
    void toggle_filter() override {}
    void take_focus() override {}
    void use_session(ContentSession session) override { session_value = std::move(session); }
    // Leaves its mark in session_value alone: the table name is dropped and no label is added to
    // calls.
    void open_table_with_session(ContentSession session, const std::string&) override {
        session_value = std::move(session);
    }
    void open_er_diagram_tab(storage::DriverHandle, const std::string&, const std::string&,
                             const std::optional<std::string>&) override {}
    void open_table_tab(storage::DriverHandle, const ObjectRequest&) override {}
    void restore_tabs(const RestoreData&,
                      const std::map<std::string, storage::DriverHandle>&) override {}
};

}  // namespace velmo::ui::workspace::testing
