/*
 * Answers Qt's drawing and measuring requests in two steps. The sheet_free functions are asked
 * first, and a false result or an empty optional passes the request on to QProxyStyle and so to
 * the base style. standardIcon works differently: for the extension button it returns an icon
 * whose engine holds only a function, which runs when something first needs the image.
 * install_application_style puts the whole on the application, over a base style created for it
 * alone.
 */
#include "ui/appearance/application_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <functional>
#include <utility>

#include "ui/appearance/sheet_free_look.h"

namespace velmo::ui::appearance {
namespace {

// An icon made by `make` at its first use, which then answers for it.
class DeferredIconEngine : public QIconEngine {
  public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().actualSize(size, mode, state);
    }
    // At a ratio of 1 the icon hands its engine's pixmap of exactly that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return made().availableSizes(mode, state);
    }
    QString iconName() override { return made().name(); }
    // Whether the icon is null cannot be known without the image, so even this question makes it.
    bool isNull() override { return made().isNull(); }
    // A constant that leaves icon_ alone, so asking for the key loads nothing.
    QString key() const override { return QStringLiteral("velmo-deferred"); }
    QIconEngine* clone() const override {
        // A copy taken after the first use carries the finished icon along; one taken before it
        // runs make_ for itself.
        auto* copy = new DeferredIconEngine(make_);
        copy->icon_ = icon_;
        copy->made_ = made_;
        return copy;
    }

  private:
    const QIcon& made() {
        if (!made_) {
            // Set before make_ runs, so a null icon also counts as made and is not looked up again
            // at each paint.
            made_ = true;
            icon_ = make_();
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
    bool made_ = false;
};

}  // namespace

QIcon ApplicationStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                     const QWidget* widget) const {
    if (which != SP_ToolBarHorizontalExtensionButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // The direction of the moment the icon was asked for: the base style reads only that of the
    // option, or the application's without one.
    QStyleOption asked;
    // Only the direction is kept from the option, which belongs to the caller and may be gone when
    // the icon is drawn.
    asked.direction = option ? option->direction : QGuiApplication::layoutDirection();
    // The icon can outlive the style, so the base is held by a QPointer and a deleted one yields a
    // null icon. No widget is passed on, since it may be gone by the first paint. The base is
    // asked directly, because asking this style again would only give another deferred icon.
    return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), which, asked] {
        return base ? base->standardIcon(which, &asked, nullptr) : QIcon();
    }));
}

void ApplicationStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Runs after the base has polished the widget, so what is set here lies over the base's
    // settings.
    sheet_free::polish(widget);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    // True means the element is done; letting the base draw as well would paint over it.
    if (!sheet_free::draw_primitive(element, option, painter, widget))
        QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    // This hook is handed the base style rather than this object, whose drawControl would lead
    // straight back here.
    if (!sheet_free::draw_control(*baseStyle(), element, option, painter, widget))
        QProxyStyle::drawControl(element, option, painter, widget);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    if (!sheet_free::draw_complex_control(control, option, painter, widget))
        QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ApplicationStyle::subElementRect(SubElement element, const QStyleOption* option,
                                       const QWidget* widget) const {
    // The test is on the optional, so an empty rectangle is a valid answer and does not reach the
    // base.
    if (auto rect = sheet_free::sub_element_rect(element, option, widget)) return *rect;
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect ApplicationStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl part, const QWidget* widget) const {
    if (auto rect = sheet_free::sub_control_rect(control, option, part, widget)) return *rect;
    return QProxyStyle::subControlRect(control, option, part, widget);
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& contents, const QWidget* widget) const {
    if (auto size = sheet_free::size_from_contents(type, contents, widget)) return *size;
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    // A metric of 0 counts as an answer too; only an empty optional asks the base.
    if (auto value = sheet_free::pixel_metric(metric, widget)) return *value;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void install_application_style() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A style of its own beneath: setting the application's style deletes the one it replaces.
    QApplication::setStyle(
        new ApplicationStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace velmo::ui::appearance
