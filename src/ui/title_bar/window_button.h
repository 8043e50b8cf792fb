#pragma once

// A window button of the program's own title bars: minimise, maximise/restore or close, acting on
// the window it sits in.

#include <QPointer>
#include <QString>
#include <cstdint>

#include "ui/kit/borderless_button.h"

namespace velmo::ui::title_bar {

enum class WindowControl : std::uint8_t { Minimize, Maximize, Close };

class WindowButton : public kit::BorderlessButton {
    Q_OBJECT

  public:
    WindowButton(const QString& id, QString icon_path, WindowControl role, bool is_close,
                 QWidget* parent = nullptr);

    WindowControl role() const { return role_; }
    bool is_close() const { return is_close_; }
    const QString& icon_path() const { return icon_path_; }
    void set_icon_path(QString icon_path);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restyle();
    void perform();
    // The maximise button shows restore while its window is maximised.
    void follow_window_state();

    WindowControl role_;
    bool is_close_;
    QString icon_path_;
    QPointer<QWidget> watched_window_;
};

WindowButton* window_button(const QString& id, QString icon_path, WindowControl role, bool is_close,
                            QWidget* parent = nullptr);

// Maximises a normal window and restores a maximised one.
void toggle_maximized(QWidget* window);

}  // namespace velmo::ui::title_bar
