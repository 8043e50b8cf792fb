/*
 * Hands the text to the shared copy helper along with the translated noun its notice uses for cell
 * content.
 */
#include "ui/content/editing/copy_cell_text.h"

#include "lib/i18n.h"
#include "ui/kit/copy.h"

namespace velmo::ui::content::editing {

void copy_cell_text(const QString& text, QWidget* window) {
    kit::copy_with_notice_in_window(
        text, QString::fromStdString(lib::i18n::t("table.cell.content_noun")), window);
}

}  // namespace velmo::ui::content::editing
