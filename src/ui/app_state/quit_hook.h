#pragma once

// Runs the quit handler when the application is asked to quit, before the framework closes the
// windows (closing them empties the open connections, so a later snapshot would save no session).
// The application's about-to-quit runs it only when no quit request did, e.g. when the last
// window was closed. A request that a window refused (the quit did not happen) is forgotten at
// the next turn of the event loop, so the real quit later runs the handler again.

#include <QObject>
#include <functional>

namespace velmo::ui::app_state {

class QuitHook : public QObject {
    Q_OBJECT

  public:
    // Watches `app` for quit requests; when it is the application, also its about-to-quit. The
    // hook lives as long as `parent`. `refused` runs when a handled request did not end the loop.
    QuitHook(QObject* app, std::function<void()> handler, QObject* parent,
             std::function<void()> refused = {});

    void on_about_to_quit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> handler_;
    std::function<void()> refused_;
    bool handled_ = false;
};

}  // namespace velmo::ui::app_state
