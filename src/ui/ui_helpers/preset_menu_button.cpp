/*
 * Makes a compact button with a menu of presets, each of which overwrites the target field when
 * picked.
 */
#include "ui/ui_helpers/preset_menu_button.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include "ui/kit/button.h"

namespace velmo::ui {

kit::Button* preset_menu_button(const QString& label, const char* icon,
                                std::span<const std::string_view> presets, QLineEdit* target,
                                const QString& object_name, QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, label, parent);
    button->setObjectName(object_name);
    if (icon) button->set_icon_path(icon);
    button->set_compact(true);
    auto* menu = new QMenu(button);
    // The field may be destroyed before the button; a pick then does nothing.
    QPointer<QLineEdit> input = target;
    for (auto preset : presets) {
        // Copies the preset with its explicit length, since a view need not end in a null. The
        // presets themselves are not needed after this function returns.
        const auto text = QString::fromUtf8(preset.data(), static_cast<qsizetype>(preset.size()));
        auto* action = menu->addAction(text);
        QObject::connect(action, &QAction::triggered, button, [input, text] {
            if (input) input->setText(text);
        });
    }
    button->setMenu(menu);
    // A second arrow would also take room from the field beside it.
    button->hide_menu_arrow();
    return button;
}

}  // namespace velmo::ui
