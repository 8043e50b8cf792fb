/*
 * Builds the General and Data settings pages out of groups of labelled rows, each holding one
 * switch or select tied to a preference. Every control gets an object name, a getter that reads
 * its value from a record and a setter that makes a changed record from the old one. The page owns
 * the access and connects the two, so the builders never touch the stored preferences themselves.
 * Each builder ends with a refresh once its controls exist.
 */
#include "ui/preferences_window/general_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include "ui/app_state/preference_setters.h"
#include "ui/kit/text.h"
#include "ui/preferences_window/preference_options.h"

namespace velmo::ui::preferences_window {

namespace setters = app_state;

// Keeps the order of the choices. Only the label becomes a QString, read as UTF-8; the value stays
// the plain text that the select's getter and setter work with, such as "300" or "none".
std::vector<SelectOption> select_options(
    const std::vector<std::pair<std::string, std::string>>& choices) {
    std::vector<SelectOption> out;
    for (const auto& [value, label] : choices)
        out.emplace_back(value, QString::fromStdString(label));
    return out;
}

// `access` is moved into the page, so it must not be used after the first line. The page is
// returned without a parent, and the caller has to place it in a widget tree.
SettingsPage* make_general_page(PreferenceAccess access, const std::string& system_language) {
    auto* page = new SettingsPage(std::move(access), kit::tr("prefs.general.description"));
    auto* language = page->add_group({});
    language->add_item(
        kit::tr("prefs.general.language"), kit::tr("prefs.general.language_description"),
        page->select_field(QStringLiteral("prefs-language"),
                           select_options(language_choices(system_language)),
                           setters::language_option, [](Preferences p, const std::string& value) {
                               // Wrapped so that the lambda yields an optional record.
                               return std::optional(setters::with_language(std::move(p), value));
                           }));
    auto* startup = page->add_group(kit::tr("prefs.general.startup"));
    // A switch reads its bool straight from the record, while a select needs a getter that turns
    // the field into one of its option texts.
    startup->add_item(
        kit::tr("prefs.general.restore_session"),
        kit::tr("prefs.general.restore_session_description"),
        page->switch_field(
            QStringLiteral("prefs-restore-session"),
            [](const Preferences& p) { return p.restore_session; }, setters::with_restore_session));
    auto* connection = page->add_group(kit::tr("prefs.general.connection"));
    connection->add_item(
        kit::tr("prefs.general.keep_alive"), kit::tr("prefs.general.keep_alive_description"),
        page->switch_field(
            QStringLiteral("prefs-keep-alive"), [](const Preferences& p) { return p.keep_alive; },
            setters::with_keep_alive));
    page->refresh();
    return page;
}

// Follows the same pattern as make_general_page: the groups first, then a single refresh.
SettingsPage* make_data_page(PreferenceAccess access) {
    auto* page = new SettingsPage(std::move(access), kit::tr("prefs.data.description"));
    auto* defaults =
        page->add_group(kit::tr("prefs.data.defaults"), kit::tr("prefs.data.defaults_description"));
    defaults->add_item(
        kit::tr("prefs.data.page_size"), kit::tr("prefs.data.page_size_description"),
        page->select_field(QStringLiteral("prefs-page-size"), select_options(page_size_choices()),
                           setters::page_size_option, setters::with_page_size));
    // This limit is a separate preference from the row limit on the MCP page, with its own choices
    // and setter.
    defaults->add_item(
        kit::tr("prefs.data.row_limit"), kit::tr("prefs.data.row_limit_description"),
        page->select_field(QStringLiteral("prefs-row-limit"), select_options(row_limit_choices()),
                           setters::query_row_limit_option, setters::with_query_row_limit));
    // The choices include "none" besides the numbers of seconds, so the getter and setter have to
    // handle that text too.
    defaults->add_item(
        kit::tr("prefs.data.timeout"), kit::tr("prefs.data.timeout_description"),
        page->select_field(
            QStringLiteral("prefs-timeout"), select_options(query_timeout_choices()),
            setters::query_timeout_option, [](Preferences p, const std::string& value) {
                return std::optional(setters::with_query_timeout(std::move(p), value));
            }));
    auto* editor = page->add_group(kit::tr("prefs.data.sql_editor"));
    editor->add_item(kit::tr("prefs.data.query_parameters"),
                     kit::tr("prefs.data.query_parameters_description"),
                     page->switch_field(
                         QStringLiteral("prefs-query-parameters"),
                         [](const Preferences& p) { return p.query_parameters; },
                         setters::with_query_parameters));
    page->refresh();
    return page;
}

}  // namespace velmo::ui::preferences_window
