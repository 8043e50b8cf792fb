#pragma once

#include <QString>

class QWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis {

// A compact ghost button showing only its icon, for the Redis headers and title bar.
kit::Button* icon_button(const QString& id, const QString& icon, const QString& tooltip,
                         QWidget* parent);

}  // namespace velmo::ui::redis
