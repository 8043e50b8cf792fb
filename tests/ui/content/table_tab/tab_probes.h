#pragma once

// What a table tab test does to the tab and reads off its window: typing into a cell, the table
// actions sent as the keyboard would, its newest dialog and the toasts it shows.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::table_tab::testing {

// The ids (or texts) of the bar's shown buttons, and with `labels` its texts that do not end in an
// ellipsis of their own, that are cut by the bar or a part of it or given less than their width.
inline QStringList cut_bar_parts(QWidget* bar, bool labels) {
    QList<QWidget*> parts;
    for (auto* button : bar->findChildren<QAbstractButton*>()) parts << button;
    if (labels)
        for (auto* label : bar->findChildren<QLabel*>())
            if (qobject_cast<kit::ElidedLabel*>(label) == nullptr) parts << label;
    QStringList cut;
    for (QWidget* part : parts) {
        if (!part->isVisible()) continue;
        const QRect whole(part->mapTo(bar, QPoint(0, 0)), part->size());
        QRect shown = whole;
        for (QWidget* up = part->parentWidget(); up != bar; up = up->parentWidget())
            shown &= QRect(up->mapTo(bar, QPoint(0, 0)), up->size());
        shown &= bar->rect();
        if (shown != whole || whole.width() < part->sizeHint().width()) {
            const auto* label = qobject_cast<QLabel*>(part);
            cut << (label != nullptr ? label->text() : part->objectName());
        }
    }
    return cut;
}

// The newest dialog open over the tab, once one opens; null when none does.
inline kit::Dialog* newest_dialog(QWidget* tab) {
    kit::Dialog* found = nullptr;
    velmo::test::process_events_until([&] {
        const auto open = kit::open_dialogs(tab);
        if (!open.isEmpty()) found = open.back();
        return found != nullptr;
    });
    return found;
}

// Presses Commit in the newest dialog over the tab; false when none opens.
inline bool confirm_newest_dialog(QWidget* tab) {
    kit::Dialog* dialog = newest_dialog(tab);
    if (dialog == nullptr) return false;
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    return true;
}

inline QStringList toast_texts(const QWidget* tab) {
    QStringList out;
    for (auto* toast : tab->findChildren<kit::ToastView*>()) out << toast->text();
    return out;
}

// Double-clicks a cell (grid row, data column) and types over its text; the open in-grid
// editor, or null when the cell does not open one.
inline QLineEdit* type_into_cell(TableTab* tab, int row, int column, const QString& text) {
    auto* view = tab->grid()->view();
    const QPoint at = view->visualRect(tab->grid()->model()->index(
                                           row, tab->grid()->model()->model_column(column)))
                          .center();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    QLineEdit* line = tab->editor()->open_editor_widget();
    if (line == nullptr) return nullptr;
    line->selectAll();
    QTest::keyClicks(line, text);
    return line;
}

// The text of `rows` copied as INSERT statements, once the clipboard holds it.
inline std::string rows_copied_as_insert(TableTab* tab, const grid::CopyRows& rows) {
    QGuiApplication::clipboard()->clear();
    tab->grid()->copy_rows(grid::CopyFormat::Insert, rows);
    velmo::test::process_events_until(
        [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    return QGuiApplication::clipboard()->text().toStdString();
}

// A table action as the grid's keys send it.
inline bool grid_action(TableTab* tab, const char* name) {
    tab->grid()->view()->setFocus();
    return actions::dispatch(name, tab->grid()->view());
}

}  // namespace velmo::ui::content::table_tab::testing
