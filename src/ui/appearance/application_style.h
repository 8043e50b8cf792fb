#pragma once

// The application's widget style: the platform's own, except that the icon of a menu bar's
// extension button is read from its image files when it is first drawn or measured. Every menu
// bar asks for it when it is built, and reading those PNG files makes Qt load each image plugin,
// though the button shows only when a bar's titles do not fit. While there is no application sheet
// yet, it draws line edits, combo boxes, menu bars and scroll bars as that sheet would.

#include <QProxyStyle>

namespace velmo::ui::appearance {

class ApplicationStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// Makes ApplicationStyle the application's style once; later calls do nothing.
void install_application_style();

}  // namespace velmo::ui::appearance
