#pragma once

// The application's widget style: the platform's own, except that the icon of a menu bar's
// extension button is read from its image files when it is first drawn or measured. Every menu
// bar asks for it when it is built, and reading those PNG files makes Qt load each image plugin,
// though the button shows only when a bar's titles do not fit.

#include <QProxyStyle>

namespace velmo::ui::appearance {

class ApplicationStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Makes ApplicationStyle the application's style once; later calls do nothing.
void install_application_style();

}  // namespace velmo::ui::appearance
