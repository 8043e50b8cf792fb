#pragma once

// A page that scrolls, read from the keyboard: a Tab stop while there is something to scroll, so
// the arrows and Page keys move it, with the keyboard's ring to show it has the keys; where all
// of it shows, Tab passes it by.

class QAbstractScrollArea;

namespace velmo::ui::kit {

void scroll_by_keys(QAbstractScrollArea* area);

}  // namespace velmo::ui::kit
