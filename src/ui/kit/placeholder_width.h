#pragma once

// The width at which a line edit shows its whole placeholder, from its font's metrics, and a
// placeholder that gives way to a shorter one where that width is not there.

#include <QString>
#include <functional>

class QLineEdit;

namespace velmo::ui::kit {

// The line edit's stock hint holds room for 17 "x" beside its margins, frame and icons; this is
// that hint with the placeholder in their place (never less than the stock hint).
int placeholder_width(const QLineEdit& edit);

// Keeps the placeholder whole: `full` where the edit shows all of it, else `shorter`, with `full`
// as the tooltip while `shorter` shows (the edit empty). Fitted again whenever the edit is resized;
// the returned function fits it at once, for when the texts change.
std::function<void()> keep_placeholder_whole(QLineEdit* edit, std::function<QString()> full,
                                             std::function<QString()> shorter);

}  // namespace velmo::ui::kit
