/*
 * Builds the grid's popup menus out of the row and cell models that the `menus` functions make
 * from the grid state. The two fill functions ask for a model and hand it to the append functions,
 * which add one item per action and nest a submenu for filters and for Copy As. Each item carries
 * its own copy of the callback and its arguments, so a click needs neither the model nor the
 * state. Clicks reach the callback through after_event(), one turn of the event loop later.
 */
#include "ui/content/grid/context_menu.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>

#include "lib/i18n.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::content::grid {

std::string menu_icon_path(std::string_view name) {
    // An empty name gives an empty path, which menu_icon() turns into a null icon; the filter
    // items rely on this to show no icon.
    if (name.empty()) return {};
    // The kit's funnel is drawn by its filter icon; every other name is its own file.
    return "icons/" + std::string(name == "funnel" ? "filter" : name) + ".svg";
}

namespace {

// The owner's command runs once the menu's own event is over: it may replace the grid's data.
void after_event(std::function<void()> call) {
    // A zero timer fires from the event loop, after the current handler has returned. The
    // application object is the context rather than the menu, so the call still runs when the menu
    // has been deleted in the meantime.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(call));
}

// A separator only parts items: never first, never two in a row.
void add_separator(QMenu* menu) {
    // An empty menu gets no separator, and neither does one whose last action is a separator.
    const auto actions = menu->actions();
    if (!actions.isEmpty() && !actions.back()->isSeparator()) menu->addSeparator();
}

QIcon menu_icon(std::string_view name, const QColor& color) {
    const std::string path = menu_icon_path(name);
    if (path.empty()) return {};
    return kit::icon(path, color, 16);
}

QString qtext(const std::string& text) {
    QString label = QString::fromStdString(text);
    // Qt shows "a&&b" as "a&b"; with one ampersand it would drop the sign and underline the b.
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonics in data texts
    return label;
}

void add_row_action(QMenu* menu, const GridState& state, const menus::RowEntry& entry,
                    std::size_t row) {
    QAction* action =
        entry.danger
            ? add_danger_action(menu, qtext(entry.label),
                                QString::fromStdString(menu_icon_path(entry.icon)))
            : menu->addAction(menu_icon(entry.icon, kit::Theme::global().color("foreground")),
                              qtext(entry.label));
    // Taken by value, like the command, format and row: the lambda runs long after `entry` and
    // perhaps `state` are gone. A handler set on the state later does not reach a menu already
    // built.
    auto handler = state.on_row_action;
    const auto command = entry.command;
    const auto format = entry.format;
    QObject::connect(action, &QAction::triggered, menu, [handler, command, format, row] {
        // Copies everything once more, because the connection's own lambda may be destroyed with
        // the menu before the timer fires.
        after_event([=] {
            if (handler) handler(command, format, row);
        });
    });
}

}  // namespace

void append_row_entries(QMenu* menu, const GridState& state, const menus::RowMenu& model,
                        bool submenu) {
    const QColor foreground = kit::Theme::global().color("foreground");
    for (const auto& entry : model.entries) {
        switch (entry.kind) {
            case menus::RowEntry::Kind::Separator:
                menu->addSeparator();
                break;
            case menus::RowEntry::Kind::Action:
                add_row_action(menu, state, entry, model.row);
                break;
            case menus::RowEntry::Kind::CopyAs: {
                QMenu* target = menu;
                // Without a submenu `target` stays the menu itself, and the groups land between
                // the other row entries.
                if (submenu)
                    target = menu->addMenu(menu_icon(entry.icon, foreground), qtext(entry.label));
                for (std::size_t g = 0; g < entry.groups.size(); ++g) {
                    // Separators stand between groups, so three groups get two of them.
                    if (g > 0) target->addSeparator();
                    for (const auto& item : entry.groups[g])
                        add_row_action(target, state, item, model.row);
                }
                break;
            }
        }
    }
}

void append_range_copy_entries(QMenu* menu, const GridState& state,
                               const menus::RangeCopyTarget& target) {
    auto handler = state.on_copy;
    // `add` captures by reference as it is used up within this call; the connected lambda outlives
    // it and so copies the handler and the form.
    auto add = [&](const char* key, RangeCopy form, const char* icon) {
        QAction* action = menu->addAction(menu_icon(icon, kit::Theme::global().color("foreground")),
                                          qtext(lib::i18n::t(key)));
        QObject::connect(action, &QAction::triggered, menu, [handler, form] {
            after_event([=] {
                if (handler) handler(form);
            });
        });
    };
    add("table.action.copy", RangeCopy::Copy, "copy");
    add("table.cell.copy_with_names", RangeCopy::CopyWithColumnNames, "copy");
    if (target.in_list) add("table.cell.copy_in_list", RangeCopy::CopyAsInList, "copy");
}

void append_cell_entries(QMenu* menu, const GridState& state, const menus::CellMenu& model,
                         std::size_t row, std::size_t column) {
    const QColor foreground = kit::Theme::global().color("foreground");
    auto handler = state.on_cell_action;
    // `into` is a parameter because filter items go to a submenu while plain actions go to `menu`;
    // both report the same row and column.
    auto add = [&](QMenu* into, CellActionCode code, const std::string& label,
                   std::string_view icon) {
        QAction* action = into->addAction(menu_icon(icon, foreground), qtext(label));
        QObject::connect(action, &QAction::triggered, menu, [handler, code, row, column] {
            after_event([=] {
                if (handler) handler(code, row, column);
            });
        });
    };
    for (const auto& entry : model.entries) {
        switch (entry.kind) {
            case menus::CellEntry::Kind::Separator:
                add_separator(menu);
                break;
            case menus::CellEntry::Kind::Filter: {
                QMenu* filters =
                    menu->addMenu(menu_icon(entry.icon, foreground), qtext(entry.label));
                for (const auto& [code, label] : entry.filters) add(filters, code, label, "");
                break;
            }
            case menus::CellEntry::Kind::Action:
                // With two or more cells selected, Copy gives way to the range entries, which go
                // to on_copy and act on the selection; a lone cell keeps the plain item, which
                // goes to on_cell_action with the clicked cell.
                if (entry.code == static_cast<CellActionCode>(CellMenuAction::Copy) &&
                    model.selected_cells >= 2 && model.range_copy) {
                    append_range_copy_entries(menu, state, *model.range_copy);
                    break;
                }
                add(menu, entry.code, entry.label, entry.icon);
                break;
        }
    }
    // Parts the cell entries from the row entries that fill_cell_context_menu() appends next.
    add_separator(menu);
}

void fill_cell_context_menu(QMenu* menu, const GridState& state, std::size_t row,
                            std::size_t column) {
    // Either model can be absent, and the menu then holds the entries of the other alone.
    if (const auto cells = menus::cell_menu_model(state, row, column))
        append_cell_entries(menu, state, *cells, row, column);
    if (const auto rows = menus::row_menu_model(state, row, false))
        append_row_entries(menu, state, *rows);
}

void fill_row_context_menu(QMenu* menu, const GridState& state, std::size_t row) {
    const auto rows = menus::row_menu_model(state, row, true);
    if (!rows) return;
    append_row_entries(menu, state, *rows);
    if (rows->range_copy) {
        menu->addSeparator();
        append_range_copy_entries(menu, state, *rows->range_copy);
    }
}

}  // namespace velmo::ui::content::grid
