#pragma once

// The header of a card or group: its icon and title, 0.5 rem apart, the title in small (0.875 rem)
// semibold type. The title is the child label "section-title".

#include <QString>
#include <QWidget>

namespace velmo::ui::kit {

QWidget* section_title(const char* icon, const QString& title, QWidget* parent);

}  // namespace velmo::ui::kit
