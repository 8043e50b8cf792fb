#include "ui/kit/placeholder_width.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace velmo::ui::kit {

int placeholder_width(const QLineEdit& edit) {
    // The stock hint, not an override that may call this.
    const int stock = edit.QLineEdit::sizeHint().width();
    const int room = 17 * edit.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // Rounded up, as the placeholder is cut against its fractional width; a pixel for the cursor.
    const int text = static_cast<int>(
        std::ceil(QFontMetricsF(edit.font()).horizontalAdvance(edit.placeholderText())));
    return std::max(stock, stock - room + text + 1);
}

}  // namespace velmo::ui::kit
