#pragma once

// The line height of a label's plain text. A label whose text can be selected lays it out in a
// text document of its own; the height is set on that document's lines, so the label's size, its
// drawing and its selection all follow it.

class QLabel;

namespace velmo::ui::kit {

// Lines of `px` pixels each for the text `label` holds now; a later text needs the call again.
// Does nothing for a label whose text cannot be selected.
void set_line_height(QLabel* label, double px);

}  // namespace velmo::ui::kit
