/*
 * Pushes an info notice whose "what" part is the dialog's name, which is looked up by its own text
 * key before the sentence is put together.
 */
#include "ui/ui_helpers/not_yet_available.h"

#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui {

void notify_not_yet_available(QWidget* window, std::string_view name_key) {
    kit::push_notification(
        window, kit::make_notification(kit::ToastKind::Info,
                                       kit::tr("shell.table_ops.not_yet_available",
                                               {{"what", kit::to_utf8(kit::tr(name_key))}})));
}

}  // namespace velmo::ui
