#pragma once

// The width at which a line edit shows its whole placeholder, from its font's metrics.

class QLineEdit;

namespace velmo::ui::kit {

// The line edit's stock hint holds room for 17 "x" beside its margins, frame and icons; this is
// that hint with the placeholder in their place (never less than the stock hint).
int placeholder_width(const QLineEdit& edit);

}  // namespace velmo::ui::kit
