#pragma once

// Asks the user for one file or folder without blocking the UI thread, then continues with the
// chosen path on the UI thread while the view that asked still exists. Cancelling the prompt,
// or closing its window or the view meanwhile, ends it silently.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "transfer/mongo/dump_header.h"
#include "ui/object_ops/operation_jobs.h"

class QFileDialog;
class QWidget;

namespace velmo::ui::object_ops {

struct PathPrompt {
    QString title;
    QString button;  // the accept button's label, already translated
    bool folders = false;
};

using PathContinuation = std::function<void(const std::string& path)>;
using BackupHeaderContinuation = std::function<void(
    const std::string& path, const OperationOutcome<transfer::mongo::DumpHeader>& header)>;

// Opens the prompt over `window` and answers through `continuation`. Returns the prompt so that
// callers (and tests) can reach it; it deletes itself once answered.
QFileDialog* start_path_prompt(QWidget* window, QObject* view, const PathPrompt& prompt,
                               PathContinuation continuation);

// The same, then reads the chosen file's backup header in the background before continuing.
QFileDialog* start_backup_header_prompt(QWidget* window, QObject* view, const PathPrompt& prompt,
                                        BackupHeaderContinuation continuation);

}  // namespace velmo::ui::object_ops
