/*
 * Runs a non-blocking Qt file dialog and passes the first selected path on, but only while both
 * the asking view and the host window still exist. The backup variant plugs its own step into that
 * same prompt: the path goes to a background job that reads the header, and the outcome returns to
 * the caller together with the path.
 */
#include "ui/object_ops/path_prompt_task.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>

#include "ui/kit/background_task.h"
#include "ui/object_ops/operation_task.h"

namespace velmo::ui::object_ops {

QFileDialog* start_path_prompt(QWidget* window, QObject* view, const PathPrompt& prompt,
                               PathContinuation continuation) {
    auto* dialog = new QFileDialog(window, prompt.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(prompt.folders ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (prompt.folders) dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!prompt.button.isEmpty()) dialog->setLabelText(QFileDialog::Accept, prompt.button);
    // A QPointer turns null when its object is destroyed, so the lambda can tell that the view or
    // the window went away while the dialog was open.
    QPointer<QObject> guard(view);
    QPointer<QWidget> host(window);
    QObject::connect(
        dialog, &QFileDialog::filesSelected, dialog,
        [guard, host, continuation = std::move(continuation)](const QStringList& paths) {
            if (paths.isEmpty() || paths.front().isEmpty()) return;
            if (!guard || !host || QCoreApplication::closingDown()) return;
            continuation(paths.front().toStdString());
        });
    dialog->open();
    return dialog;
}

QFileDialog* start_backup_header_prompt(QWidget* window, QObject* view, const PathPrompt& prompt,
                                        BackupHeaderContinuation continuation) {
    QPointer<QObject> guard(view);
    QPointer<QWidget> host(window);
    return start_path_prompt(
        window, view, prompt,
        [guard, host, continuation = std::move(continuation)](const std::string& path) {
            if (!guard) return;
            kit::run_in_background(
                guard.data(), [path] { return run_job(jobs::MongoBackupHeader{path}); },
                [guard, host, path,
                 continuation](OperationOutcome<transfer::mongo::DumpHeader> header) {
                    if (!guard || !host || QCoreApplication::closingDown()) return;
                    // A header that could not be read arrives here as well, as the error held in
                    // `header`, so the continuation has to test it.
                    continuation(path, header);
                });
        });
}

}  // namespace velmo::ui::object_ops
