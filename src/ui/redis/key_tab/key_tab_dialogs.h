#pragma once

// The key tab's dialogs: the commit preview, the delete question and the stream entry editor.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/redis/edits/staged_edits.h"

namespace velmo::ui::redis::key_tab {

// The commands in order, each cut at 300 characters, and the note that a Redis transaction does
// not roll back; `on_confirm` runs when the user commits.
void open_commit_dialog(QWidget* window, const QString& title,
                        const std::vector<std::string>& commands, std::function<void()> on_confirm);
// "Delete key "<name>"?" with Delete and Cancel.
void open_delete_dialog(QWidget* window, const std::string& key, std::function<void()> on_confirm);
// ID and "field=value" lines; a staged entry fills them. Save stages, a bad line keeps it open.
void open_stream_entry_dialog(QWidget* window,
                              const std::optional<edits::PendingNewRow::Stream>& entry,
                              std::function<void(edits::PendingNewRow::Stream)> on_save);

}  // namespace velmo::ui::redis::key_tab
