#pragma once

// A pane that fades in each time it is shown under a new key (a new run, another result) and
// stays opaque while it is shown again under the same one. The fade is named by its object name.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace velmo::ui::kit::motion {

class EnterFade : public QObject {
    Q_OBJECT

  public:
    EnterFade(const QString& name, QWidget* target);

    // Plays the fade from transparent when `key` differs from the key it last played under.
    void show_under(const QString& key);
    const QString& key() const { return key_; }
    // From 0 (just started) to 1 (settled).
    double value() const { return value_; }
    bool animating() const;

  private:
    void set_value(double value);

    QPointer<QWidget> target_;
    QVariantAnimation animation_;
    QString key_;
    double value_ = 1;
};

}  // namespace velmo::ui::kit::motion
