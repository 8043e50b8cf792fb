#include "ui/discard_dialog/discard_dialog.h"

#include <QCoreApplication>
#include <memory>

#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/text.h"

namespace velmo::ui::discard_dialog {

QString title(std::uint64_t count) {
    return kit::tr(count == 1 ? "discard.title_one" : "discard.title_other", {{"count", count}});
}

void confirm_discard(QPointer<QWidget> window, const QString& title, const QString& message,
                     std::optional<QString> confirm_label, Callback callback) {
    const QString label = confirm_label.value_or(kit::tr("discard.ok"));
    // Shared by the request and the dialog's confirm action; emptied by the first confirmation.
    auto slot = std::make_shared<std::optional<Callback>>(std::move(callback));
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // Never inside the caller's own handler: after the current event.
    QMetaObject::invokeMethod(
        app,
        [window, title, message, label, slot] {
            if (!window) return;  // the window closed meanwhile: the callback is dropped unrun
            danger_dialog::confirm(window, title, label, message, [slot](QWidget* target) {
                if (auto taken = std::exchange(*slot, std::nullopt)) (*taken)(target);
                return true;
            });
        },
        Qt::QueuedConnection);
}

}  // namespace velmo::ui::discard_dialog
