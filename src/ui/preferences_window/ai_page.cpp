/*
 * Builds the MCP settings page and composes the status text shown under its service switch.
 * make_mcp_page lays out the groups from top to bottom and registers refreshers that rewrite the
 * texts depending on the preferences or on the service. The status is pulled through a callback
 * each time, so the page holds no copy of it. The panels come ready made from the caller and are
 * only placed here.
 */
#include "ui/preferences_window/ai_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/app_state/preference_setters.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/preferences_window/general_page.h"
#include "ui/preferences_window/preference_options.h"

namespace velmo::ui::preferences_window {

// A missing status and a stopped service read alike. The querying suffix is added last, to the
// waiting text as well as to the connected one.
std::string mcp_status_line(const std::optional<McpStatus>& status) {
    if (!status || !status->running) return lib::i18n::t("prefs.ai.status_off");
    std::string line;
    const std::size_t n = status->clients.size();
    if (n == 0) {
        line = lib::i18n::t("prefs.ai.status_waiting");
    } else {
        // Indexes the clients without a bounds check, so `count` must not exceed n: the calls
        // below pass n itself, or 3 only when n is above 3.
        const auto joined = [&](std::size_t count) {
            std::string out;
            for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + status->clients[i];
            return out;
        };
        // The two escaped bytes are the UTF-8 form of the middle dot. With three clients all names
        // are listed and no total is given; with five, joined(3) gives the first three and the
        // total label gets n = 5.
        line = lib::i18n::t("prefs.ai.status_connected", {{"n", n}}) + " \xC2\xB7 " +
               (n <= 3 ? joined(n)
                       : lib::i18n::t("prefs.ai.clients_total", {{"names", joined(3)}, {"n", n}}));
    }
    if (status->querying) line += " " + lib::i18n::t("prefs.ai.status_querying");
    return line;
}

// A divider goes in before each row but the first, so three rows give two dividers and an empty
// vector gives an empty widget. The layout makes the rows children of the list; the list itself
// has no parent until the caller places it.
QWidget* divided_list(const QString& id, const std::vector<QWidget*>& rows) {
    auto* list = new QWidget();
    list->setObjectName(id);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (auto* row : rows) {
        if (!first) {
            auto* divider = new QFrame();
            divider->setObjectName(QStringLiteral("divider"));
            theme_divider(divider);
            layout->addWidget(divider);
        }
        first = false;
        layout->addWidget(row);
    }
    return list;
}

// `connections_panel` may be null and `status` may be empty; `clients_panel` is added without a
// check.
SettingsPage* make_mcp_page(PreferenceAccess access, QWidget* clients_panel,
                            QWidget* connections_panel,
                            std::function<std::optional<McpStatus>()> status) {
    auto* page = new SettingsPage(std::move(access), kit::tr("prefs.ai.description"));
    auto* service = page->add_group(kit::tr("prefs.ai.service"));
    auto* enable = page->switch_field(
        QStringLiteral("prefs-mcp-enabled"), [](const Preferences& p) { return p.mcp.enabled; },
        app_state::with_mcp_enabled);
    // The blank description holds the place of the status text. The label is found by its general
    // name and then renamed, so the lookup has to come before setObjectName.
    auto* row = service->add_item(kit::tr("prefs.ai.enable"), QStringLiteral(" "), enable);
    auto* status_label = row->findChild<QLabel*>(QStringLiteral("settings_item_description"));
    status_label->setObjectName(QStringLiteral("prefs-mcp-status"));
    // The line follows the service and not the switch: with the preference on but the service not
    // running it still reads as off.
    page->add_refresher([status_label, status](const Preferences&) {
        status_label->setText(
            QString::fromStdString(mcp_status_line(status ? status() : std::nullopt)));
    });

    auto* add = page->add_group(kit::tr("prefs.ai.add_title"));
    add->add_widget(clients_panel);
    page->add_refresher([add](const Preferences& p) {
        add->set_description(
            kit::tr(p.mcp.enabled ? "prefs.ai.add_description" : "prefs.ai.add_description_off"));
    });
    auto* connections = page->add_group(kit::tr("prefs.ai.connections_title"),
                                        kit::tr("prefs.ai.connections_description"));
    if (connections_panel) connections->add_widget(connections_panel);

    auto* limits = page->add_group(kit::tr("prefs.ai.limits"));
    limits->add_item(
        kit::tr("prefs.ai.row_limit"), kit::tr("prefs.ai.row_limit_description"),
        page->select_field(QStringLiteral("prefs-mcp-row-limit"),
                           select_options(mcp_row_limit_choices()), app_state::mcp_max_rows_option,
                           app_state::with_mcp_max_rows));
    limits->add_item(kit::tr("prefs.ai.timeout"), kit::tr("prefs.ai.timeout_description"),
                     page->select_field(
                         QStringLiteral("prefs-mcp-timeout"), select_options(mcp_timeout_choices()),
                         app_state::mcp_timeout_option, app_state::with_mcp_timeout));
    // Comes after the fields and refreshers are in place, so that the first display already holds
    // the current values.
    page->refresh();
    return page;
}

}  // namespace velmo::ui::preferences_window
