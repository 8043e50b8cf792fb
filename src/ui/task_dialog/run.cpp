#include <QDialog>
#include <QTimer>

#include "ui/kit/dialog.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::task_dialog {

namespace {

// Lives on the UI thread beside the dialog, holding it only weakly: a closed dialog ends it.
class Ticker : public QObject {
  public:
    Ticker(QObject* dialog, std::function<void()> redraw, std::function<bool()> keep_going,
           std::function<void()> on_end)
        : dialog_(dialog),
          redraw_(std::move(redraw)),
          keep_going_(std::move(keep_going)),
          on_end_(std::move(on_end)) {
        timer_.setInterval(kTickInterval);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

  private:
    void tick() {
        bool go_on = false;
        if (dialog_) {
            // The tick that sees the end still redraws once.
            if (redraw_) redraw_();
            go_on = keep_going_();
        }
        if (go_on) return;
        timer_.stop();
        if (on_end_) on_end_();
        deleteLater();
    }

    QPointer<QObject> dialog_;
    std::function<void()> redraw_;
    std::function<bool()> keep_going_;
    std::function<void()> on_end_;
    QTimer timer_;
};

}  // namespace

void spawn_ticker(QObject* dialog, std::function<void()> redraw, const Flag& done,
                  const Flag& cancel, std::function<void()> on_stop) {
    new Ticker(
        dialog, std::move(redraw), [done] { return !done->load(); },
        [cancel, on_stop = std::move(on_stop)] {
            cancel->store(true);
            if (on_stop) on_stop();
        });
}

void spawn_ticker(QObject* dialog, std::function<void()> redraw, std::function<bool()> running) {
    new Ticker(dialog, std::move(redraw), std::move(running), {});
}

std::pair<std::shared_ptr<TransferProgress>, Flag> spawn_task(
    QObject* dialog, std::optional<RunRecord<TransferProgress>>& record,
    std::optional<std::string>& error, std::function<void()> redraw) {
    record.emplace();
    error.reset();
    auto handles = std::make_pair(record->progress, record->cancel);
    if (redraw) redraw();
    // The record lives in the dialog: the ticker asks through the dialog's pointer whether it is
    // still there, which the dialog's completion clears.
    auto* slot = &record;
    spawn_ticker(dialog, std::move(redraw), [slot] { return slot->has_value(); });
    return handles;
}

QWidget* notice_window(QWidget* view) {
    QWidget* window = kit::window_of(view);
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->parentWidget())
        return kit::window_of(dialog->parentWidget());
    return window;
}

}  // namespace velmo::ui::task_dialog
