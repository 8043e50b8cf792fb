/*
 * Builds the confirmation for deleting one key on top of the shared danger dialog, turning the
 * key's bytes into display text once so that the title and the box in the body show the same name.
 */
#include "ui/redis/key_delete_confirm.h"

#include <QLabel>

#include "db/redis/display_key.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/text.h"
#include "ui/redis/bulk_delete.h"

namespace velmo::ui::redis {

kit::Dialog* confirm_key_delete(QWidget* window, const std::string& key,
                                std::function<void()> on_confirm) {
    const std::string shown = db::redis::display_key(key);
    // The content builder below takes its own copy of this string, so it does not depend on this
    // function's locals.
    const QString name = QString::fromStdString(shown);
    return danger_dialog::confirm(
        window, kit::tr("redis.key_browser.confirm_delete_redis_key", {{"name", shown}}),
        kit::tr("redis.key_browser.delete"),
        danger_dialog::ContentBuilder([name](kit::Dialog& dialog) {
            dialog.set_description(kit::tr("redis.key_browser.delete_key_warning_detail"));
            auto* box = bulk_delete::key_text_box(&dialog);
            box->setObjectName("delete-key-name");
            box->setText(name);
            dialog.add_body(box);
        }),
        [on_confirm = std::move(on_confirm)](QWidget*) {
            on_confirm();
            return true;
        });
}

}  // namespace velmo::ui::redis
