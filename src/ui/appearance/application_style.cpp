#include "ui/appearance/application_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <functional>
#include <utility>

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
    bool isNull() override { return made().isNull(); }
    QString key() const override { return QStringLiteral("velmo-deferred"); }
    QIconEngine* clone() const override {
        auto* copy = new DeferredIconEngine(make_);
        copy->icon_ = icon_;
        copy->made_ = made_;
        return copy;
    }

  private:
    const QIcon& made() {
        if (!made_) {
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
    asked.direction = option ? option->direction : QGuiApplication::layoutDirection();
    return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), which, asked] {
        return base ? base->standardIcon(which, &asked, nullptr) : QIcon();
    }));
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
