#pragma once

// What the backup and restore tests read off a running restore.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace velmo::test {

// Whether the restore's progress block under `root` says `executed` ("Executed 1 statements").
inline bool restore_progress_says(const QWidget* root, const QString& executed) {
    auto* bar = root ? root->findChild<QWidget*>("restore-progress") : nullptr;
    if (!bar) return false;
    for (auto* label : bar->findChildren<QLabel*>())
        if (label->text().contains(executed)) return true;
    return false;
}

}  // namespace velmo::test
