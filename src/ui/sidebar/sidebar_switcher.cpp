/*
 * Turns the tree's SidebarModel into the two value models the switcher draws: a card for the
 * connection and the sections to choose from. Both functions only read the model and give nothing
 * while their part of it is missing, a connection record for the card and a loaded schema list for
 * the sections. The sections keep the order databases, schemas, system schemas, and
 * SidebarView::database_switcher_model counts on section 0 being the databases whenever there is a
 * catalog.
 */
#include "ui/sidebar/sidebar_switcher.h"

#include <algorithm>

#include "lib/i18n.h"
#include "ui/brand/tag_color.h"
#include "ui/sidebar/engine_groups.h"

namespace velmo::ui::sidebar {

namespace cs = connection_switcher;
namespace i18n = lib::i18n;

std::optional<cs::ConnectionCard> connection_card(const SidebarModel& model) {
    if (!model.connection) return std::nullopt;
    const auto& r = *model.connection;
    cs::ConnectionCard card;
    card.name = r.name;
    card.subtitle = model.card_details();
    card.database = model.card_database();
    card.latency = model.latency_text();
    card.kind = r.kind;
    card.color = brand::tag_color(r.color);
    card.read_only = r.write_protection == storage::WriteProtection::ReadOnly;
    card.guarded = r.write_protection == storage::WriteProtection::Confirm;
    switch (model.schemas.state) {
        case SchemaListState::State::Connecting:
            card.status = cs::CardStatus::Connecting;
            break;
        case SchemaListState::State::Loaded:
            card.status = cs::CardStatus::Connected;
            break;
        case SchemaListState::State::Failed:
            card.status = cs::CardStatus::Failed;
            break;
    }
    return card;
}

std::optional<cs::SwitcherModel> switcher_sections(const SidebarModel& model) {
    if (model.schemas.state != SchemaListState::State::Loaded) return std::nullopt;
    const auto kind = model.kind().value_or(storage::DbKind::MySql);
    auto is_system = [&](const std::string& name) {
        return std::ranges::any_of(model.schema_infos, [&](const SchemaInfo& info) {
            return info.is_system && info.name == name;
        });
    };
    // A schema shows its object count where the engine's listing gave one.
    auto item = [&](const std::string& name) {
        cs::SwitchItem out(name, model.selected_schema == name);
        const auto info = std::ranges::find(model.schema_infos, name, &SchemaInfo::name);
        if (info != model.schema_infos.end() && info->object_count)
            out = std::move(out).with_detail(std::to_string(*info->object_count));
        return out;
    };
    cs::SwitcherModel out;
    cs::SwitchSection schemas;
    // Entries flagged as system schemas are left to the last section, so a name is not listed
    // twice: with shop and mysql loaded and mysql flagged, only shop goes in here.
    for (const auto& entry : model.schemas.entries)
        if (!is_system(entry.name)) schemas.items.push_back(item(entry.name));
    if (model.database_catalog) {
        cs::SwitchSection databases;
        databases.title = i18n::t("shell.sidebar.database");
        for (const auto& name : model.database_catalog->databases)
            databases.items.emplace_back(name, name == model.database_catalog->current);
        out.sections.push_back(std::move(databases));
        schemas.title = i18n::t("shell.sidebar.schema_group");
        out.sections.push_back(std::move(schemas));
    } else if (!is_file_kind(kind)) {
        // Without a catalog the schemas stand alone and untitled, even with no items. A file
        // engine gets no such section, so the result may have no sections at all, which
        // database_switcher_model checks for.
        out.sections.push_back(std::move(schemas));
    }
    cs::SwitchSection system;
    system.title = i18n::t("shell.sidebar.system_schema_group");
    for (const auto& info : model.schema_infos)
        if (info.is_system) system.items.push_back(item(info.name));
    // Unlike the sections above, this one is left out when it has no rows.
    if (!system.items.empty()) out.sections.push_back(std::move(system));
    if (model.database_list_error)
        out.error =
            i18n::t("shell.sidebar.catalog_list_failed", {{"err", *model.database_list_error}});
    return out;
}

}  // namespace velmo::ui::sidebar
