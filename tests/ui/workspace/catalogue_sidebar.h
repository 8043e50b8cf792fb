/*
 * Answers as a sidebar pane from public fields that a test may set at any time; the getters, the
 * card and the switcher model read them afresh at each call. A database chosen in the switcher
 * goes through on_select to set_database(), which updates the field, notes the name and emits
 * changed(). Other requests append a line to calls or do nothing.
 */
#pragma once

// An object tree that already holds a catalogue: two databases and their schemas, so the
// connection card carries a switcher. It records the databases the workspace switches to and
// the reloads it asks for.

#include <optional>
#include <string>
#include <vector>

#include "ui/app_state/connection_list.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_model.h"
#include "ui/workspace/panes.h"

namespace velmo::ui::workspace::testing {

class CatalogueSidebar : public SidebarPane {
  public:
    explicit CatalogueSidebar(const ChildContext& context)
        : SidebarPane(context.parent), list_(context.connection_list), id_(context.connection_id) {}

    std::uint8_t connection_state() const override { return state; }
    bool connected() const override { return state == 1; }
    // Without a list there is no record, and then connection_card() is empty too.
    std::optional<storage::StoredConnectionConfig> record() const override {
        return list_ ? list_->find(id_) : std::nullopt;
    }
    std::optional<std::string> current_database() const override { return database; }
    std::optional<std::string> current_schema() const override { return schema; }

    // Only the name comes from the stored record. The rest is fixed, so even a SQLite record gives
    // a PostgreSQL card marked as connected, whatever state holds.
    std::optional<connection_switcher::ConnectionCard> connection_card() const override {
        const auto stored = record();
        if (!stored) return std::nullopt;
        connection_switcher::ConnectionCard card;
        card.name = stored->name;
        card.subtitle = "PostgreSQL \u00b7 app@db.local:5432";
        card.database = database;
        card.status = connection_switcher::CardStatus::Connected;
        card.kind = storage::DbKind::Postgres;
        return card;
    }

    std::optional<connection_switcher::SwitcherModel> database_switcher_model() override {
        using connection_switcher::SwitchItem;
        if (!has_catalogue) return std::nullopt;
        connection_switcher::SwitcherModel model;
        connection_switcher::SwitchSection databases{{}, std::string("Database")};
        for (const char* name : {"shop", "archive", "analytics"}) {
            // Compares text, since database is a std::string: with "shop" the first of the three
            // items is marked as the current one.
            databases.items.emplace_back(name, name == database);
        }
        model.sections.push_back(std::move(databases));
        // The schemas must stay second: on_select tells the sections apart by index, 0 being the
        // databases.
        model.sections.push_back(
            {{SwitchItem("public", true), SwitchItem("sales", false)}, std::string("Schema")});
        model.create.emplace("New Database\u2026", [this](QWidget*) { ++creations; });
        // Holds this, so the model must not be used after the sidebar is gone. Choosing "archive"
        // in section 0 switches to it; a choice among the schemas is ignored.
        model.on_select = [this](std::uint64_t section, std::string value, QWidget*) {
            if (section == 0) set_database(value);
        };
        return model;
    }

    // The field is set before the signal, so a listener that asks for current_database() gets the
    // new name. Choosing the current database again is noted and signalled as well.
    void set_database(const std::string& name) override {
        database = name;
        switched.push_back(name);
        emit changed();
    }
    // For "shop" this notes "load shop", or "load shop forced" when force is set.
    void load_database_objects(const std::string& name, bool force) override {
        calls.push_back("load " + name + (force ? " forced" : ""));
    }
    void reload_databases() override { calls.push_back("reload databases"); }
    void reload_table_columns(const std::string& schema, const std::string& table) override {
        calls.push_back("columns " + schema + "." + table);
    }
    void select_object(const std::string&, const std::string&) override {}
    void refresh() override {}
    void start_backup() override { calls.push_back("backup"); }
    void start_restore() override { calls.push_back("restore"); }
    void focus_filter() override {}
    void set_auto_first_choice(bool) override {}

    std::string database = "shop";
    std::optional<std::string> schema;  // the database-list entry the tree shows
    std::uint8_t state = 1;             // 0 connecting, 1 loaded, 2 failed
    bool has_catalogue = true;
    std::vector<std::string> switched;
    std::vector<std::string> calls;
    int creations = 0;

  private:
    // Not owned, and may be null; otherwise it must outlive the sidebar.
    app_state::ConnectionList* list_;
    std::string id_;
};

}  // namespace velmo::ui::workspace::testing
