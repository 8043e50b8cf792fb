#pragma once

// The question before staged work is thrown away. The dialog opens after the current event (never
// inside the caller's handler), in the caller's window if that still exists; the callback runs at
// most once, and only when the user confirms.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

namespace velmo::ui::discard_dialog {

// "Discard 1 uncommitted change?" / "Discard %{count} uncommitted changes?" in the active language.
QString title(std::uint64_t count);

using Callback = std::move_only_function<void(QWidget* window)>;

// The confirm label defaults to "Discard Changes" in the active language, looked up now.
void confirm_discard(QPointer<QWidget> window, const QString& title, const QString& message,
                     std::optional<QString> confirm_label, Callback callback);

}  // namespace velmo::ui::discard_dialog
