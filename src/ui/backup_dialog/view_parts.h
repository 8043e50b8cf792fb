#pragma once

// What the backup and restore views draw alike: deferred steps, small texts, and the page that
// each redraw builds afresh under the target line.

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/query_session.h"
#include "ui/backup_dialog/sql_database_target.h"

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::backup_dialog {

// The frame of a backup or restore dialog of its own over `window`, its body still to be added:
// the view's footer starts, stops and closes, so the frame's buttons stay hidden. Escape and the
// close control close it even while it runs: the run's ticker then finds it gone and stops the run.
kit::Dialog* task_dialog_frame(QWidget* window, const char* id, const char* title_key);

// Stops the statement in flight off the UI thread: a cancel may wait on the network.
void cancel_running_statement(const std::shared_ptr<db::driver::CancelHandle>& handle);
QLabel* text_label(const QString& text, double rem, std::string_view color, QWidget* parent);

// Takes the old page out of `column` at once (lookups see the new one only; it is deleted once a
// click handler of its own has returned) and starts a new one, with the target line (`line_id`)
// unless the view is embedded in a window that names its source itself. The caller adds the
// body, then `finish_page` the error and footer.
QVBoxLayout* start_page(QVBoxLayout* column, QWidget*& page, QWidget* owner,
                        const SqlDatabaseTarget& target, const std::string& line_id,
                        bool show_target);
void finish_page(QVBoxLayout* column, QWidget* page, const std::optional<std::string>& error,
                 QWidget* footer);

}  // namespace velmo::ui::backup_dialog
