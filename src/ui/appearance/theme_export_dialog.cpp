/*
 * Supplies the hooks an export uses by default: the system's save dialog for the path and a toast
 * for the outcome.
 */
#include <QFileDialog>

#include "ui/appearance/theme_export.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::appearance {

ExportHooks default_export_hooks() {
    ExportHooks hooks;
    hooks.choose_path = [](QWidget* page,
                           const QString& start) -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getSaveFileName(page, kit::tr("prefs.theme.export"),
                                                            start, QStringLiteral("JSON (*.json)"));
        // Qt returns an empty name when the dialog is cancelled, which the export takes as a
        // silent stop.
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    hooks.notify = [](QWidget* page, ExportNotice notice) {
        // The page may have been closed while the file was being written; there is then no window
        // to show the toast in.
        if (page == nullptr) return;
        const bool done = notice == ExportNotice::Done;
        kit::push_notification(
            page->window(),
            kit::make_notification(
                done ? kit::ToastKind::Success : kit::ToastKind::Error,
                kit::tr(done ? "prefs.theme.export_done" : "prefs.theme.export_failed")));
    };
    return hooks;
}

}  // namespace velmo::ui::appearance
