/*
 * Produces the texts that surround a change to a schema object: the SQL to preview, the question
 * to ask and the notice to show afterwards. An ObjectAction goes through std::visit with one
 * lambda per alternative, so a new alternative doesn't compile until the statement, confirmation
 * and notice each handle it. needs_confirmation is the exception: a new alternative silently falls
 * under the protection level there. Nothing here executes SQL or remembers an action, so the
 * caller has to show the notice only after a successful run.
 */
#include "ui/object_ops/object_actions.h"

#include <algorithm>

#include "db/sql/object_statements.h"
#include "lib/i18n.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;
using db::driver::SchemaObjectKind;

constexpr std::uint8_t kClickHouse = 4;

// Reduces a builder's result to what a preview needs: the SQL text, or the error's display text as
// the refusal.
std::expected<std::string, std::string> text_of(const db::sql::StatementResult& result) {
    if (!result) return std::unexpected(result.error().display());
    return result->sql;
}

// Merges several lambdas into one callable for std::visit. The using line puts their call
// operators into one overload set, so the type of the held alternative picks the lambda.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

// Except for ReloadDictionary, the branches pass the dialect on to the statement builder, whose
// error becomes the refusal. All lambdas have to return the same type, since std::visit accepts no
// mix.
std::expected<std::string, std::string> operation_statement(const ObjectAction& action,
                                                            std::uint8_t dialect,
                                                            const std::string& schema) {
    namespace sql = db::sql;
    return std::visit(
        overloaded{
            [&](const DropObject& a) {
                return text_of(sql::drop_object_statement(dialect, schema, a.object));
            },
            [&](const ResetSequence& a) {
                return text_of(
                    sql::reset_sequence_statement(dialect, schema, a.name, a.restart_with));
            },
            [&](const RefreshMaterializedView& a) {
                return text_of(sql::refresh_materialized_view_statement(dialect, schema, a.name,
                                                                        a.concurrently));
            },
            [&](const SetEventEnabled& a) {
                return text_of(
                    sql::set_event_enabled_statement(dialect, schema, a.name, a.enabled));
            },
            [&](const InstallExtension& a) {
                return text_of(sql::install_extension_statement(dialect, schema, a.name));
            },
            [&](const ReloadDictionary& a) -> std::expected<std::string, std::string> {
                // reload_dictionary_statement takes no dialect and so can't refuse one; the engine
                // has to be tested before the call. The lambda spells out its return type because
                // its two returns have different types.
                if (dialect != kClickHouse)
                    return std::unexpected(i18n::t("shell.object_ops.reload_dictionary"));
                return sql::reload_dictionary_statement(schema, a.name).sql;
            },
        },
        action);
}

// The danger flag of confirmation_texts plays no part in this choice: a ResetSequence is styled as
// dangerous, yet it asks only when the protection is Confirm.
bool needs_confirmation(const ObjectAction& action, storage::WriteProtection protection) {
    return std::holds_alternative<DropObject>(action) ||
           protection == storage::WriteProtection::Confirm;
}

// Fills the title, warning, button label and danger flag by position, so reordering the fields of
// ConfirmationTexts would mix up the two strings here. Dropping an object and resetting a sequence
// carry the irreversible warning and the danger style; the other four have neither.
ConfirmationTexts confirmation_texts(const ObjectAction& action) {
    const auto irreversible = i18n::t("shell.object_ops.irreversible_action");
    return std::visit(
        overloaded{
            [&](const DropObject& a) {
                return ConfirmationTexts{
                    i18n::t("shell.object_ops.confirm_drop_object",
                            {{"p0", object_kind_label(a.object.kind)}, {"p1", a.object.name}}),
                    irreversible, i18n::t("shell.object_ops.delete_object_button"), true};
            },
            [&](const SetEventEnabled& a) {
                // The verb is translated once and used both inside the title and as the button
                // label, so the two always name the same action.
                const auto verb = i18n::t(a.enabled ? "shell.object_ops.enable_object_action"
                                                    : "shell.object_ops.disable_object_action");
                return ConfirmationTexts{i18n::t("shell.object_ops.confirm_verb_event",
                                                 {{"verb", verb}, {"name", a.name}}),
                                         std::nullopt, verb, false};
            },
            [&](const ReloadDictionary& a) {
                return ConfirmationTexts{
                    i18n::t("shell.object_ops.confirm_reload_dictionary", {{"name", a.name}}),
                    std::nullopt, i18n::t("shell.object_ops.reload_dictionary_button"), false};
            },
            [&](const RefreshMaterializedView& a) {
                return ConfirmationTexts{
                    i18n::t("shell.object_ops.confirm_refresh_matview", {{"name", a.name}}),
                    std::nullopt, i18n::t("shell.object_ops.refresh_object_button"), false};
            },
            [&](const ResetSequence& a) {
                return ConfirmationTexts{
                    i18n::t("shell.object_ops.confirm_reset_sequence", {{"name", a.name}}),
                    irreversible, i18n::t("shell.object_ops.reset_sequence_button"), true};
            },
            [&](const InstallExtension& a) {
                return ConfirmationTexts{
                    i18n::t("shell.object_ops.confirm_install_extension", {{"name", a.name}}),
                    std::nullopt, i18n::t("shell.object_ops.install_extension_button"), false};
            },
        },
        action);
}

// The switch has no default, which lets a compiler warn when a new kind lacks a label. A value
// outside the enumerators falls through to the empty string at the end.
std::string object_kind_label(SchemaObjectKind kind) {
    switch (kind) {
        case SchemaObjectKind::Sequence:
            return i18n::t("shell.object_ops.sequence");
        case SchemaObjectKind::Type:
            return i18n::t("shell.object_ops.type");
        case SchemaObjectKind::Extension:
            return i18n::t("shell.object_ops.extension");
        case SchemaObjectKind::Event:
            return i18n::t("shell.object_ops.event");
        case SchemaObjectKind::MaterializedView:
            return i18n::t("shell.object_ops.materialized_view");
        case SchemaObjectKind::Dictionary:
            return i18n::t("shell.object_ops.dictionary");
    }
    return {};
}

std::string routine_kind_label(db::driver::RoutineKind kind) {
    return i18n::t(kind == db::driver::RoutineKind::Function ? "shell.routine_ops.function"
                                                             : "shell.routine_ops.procedure");
}

// An event has a separate message for each state, unlike its confirmation, which inserts a
// translated verb into one shared title.
std::string notify_done(const ObjectAction& action) {
    return std::visit(
        overloaded{
            [](const DropObject& a) {
                return i18n::t(
                    "shell.object_ops.dropped_object_notify",
                    {{"kind", object_kind_label(a.object.kind)}, {"name", a.object.name}});
            },
            [](const ResetSequence& a) {
                return i18n::t("shell.object_ops.reset_sequence_notify", {{"name", a.name}});
            },
            [](const RefreshMaterializedView& a) {
                return i18n::t("shell.object_ops.refreshed_matview_notify", {{"name", a.name}});
            },
            [](const SetEventEnabled& a) {
                return i18n::t(a.enabled ? "shell.object_ops.enabled_event_notify"
                                         : "shell.object_ops.disabled_event_notify",
                               {{"name", a.name}});
            },
            [](const InstallExtension& a) {
                return i18n::t("shell.object_ops.installed_extension_notify", {{"name", a.name}});
            },
            [](const ReloadDictionary& a) {
                return i18n::t("shell.object_ops.reloaded_dictionary_notify", {{"name", a.name}});
            },
        },
        action);
}

// Overloads share a name and kind, so the arguments decide: forgetting f with "integer" keeps f
// with "text". The list is unchanged when nothing matches. Don't pass a reference to an element of
// the same list, because erasing moves elements and would change the routine being compared
// against halfway through.
void forget_routine(std::vector<db::driver::RoutineInfo>& routines,
                    const db::driver::RoutineInfo& routine) {
    std::erase_if(routines, [&](const db::driver::RoutineInfo& r) {
        return r.name == routine.name && r.kind == routine.kind && r.arguments == routine.arguments;
    });
}

}  // namespace velmo::ui::object_ops
