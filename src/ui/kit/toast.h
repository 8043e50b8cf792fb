#pragma once

// Toasts: every toast is built by `make_notification` from a kind and a text. Its id is the toast
// marker with "<Kind>:<message>", so a toast of the same kind and text as one still shown in that
// window takes its place. Info, Success and Warning toasts hide by themselves; Error toasts stay
// until closed and carry a Copy action. Each window shows its toasts in one overlay of its own.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/toast_kind.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace velmo::ui::kit {

class Button;
class IconLabel;

// "Info", "Success", "Warning", "Error".
std::string_view toast_kind_name(ToastKind kind);

// The marker of every toast `make_notification` builds; the kit's own ids never carry it.
inline constexpr std::string_view kToastMarker = "velmo.toast";

struct NotificationId {
    std::string marker;  // kToastMarker, or empty for the kit's own ids
    std::string text;
    bool operator==(const NotificationId&) const = default;
};

// A notification as the kit shows it.
struct Notification {
    Notification();  // a fresh kit id of its own; auto-hide on; Info

    QString message;
    QString title;  // shown above the message when set
    ToastKind kind = ToastKind::Info;
    NotificationId id;
    bool auto_hide = true;
    bool copy_action = false;  // the error toast's Copy button
    // A button of the caller's own ("Show in File Explorer"); the toast goes once it has run.
    struct Action {
        QString id;
        QString label;
        std::function<void()> run;
    };
    std::optional<Action> action;
};

// The toast of `kind` with `message`: builds it and shows nothing.
Notification make_notification(ToastKind kind, QString message);
Notification make_notification(ToastKind kind, std::string_view message);
Notification make_notification(ToastKind kind, const char* message);

// Shows the notification in the window of `window` at once, replacing one of equal id.
void push_notification(QWidget* window, Notification notification);
// Pushes after the current event has been handled; nothing when the window is gone by then.
void notify_window_deferred(const QPointer<QWidget>& window, Notification notification);
// Stacks the window's toasts at its top-right corner: for a window whose footer buttons sit at
// the bottom right, where a toast would cover them.
void show_toasts_at_top(QWidget* window);

// How long a hiding toast stays, in milliseconds.
inline constexpr int kToastDisplayMs = 4000;

// One shown toast.
class ToastView : public QWidget {
    Q_OBJECT

  public:
    ToastView(Notification notification, QWidget* parent);
    const Notification& notification() const { return notification_; }
    // Takes the place of the shown notification; the display time starts again.
    void replace(Notification notification);
    Button* copy_button() const { return copy_; }
    Button* action_button() const { return action_; }
    Button* close_button() const { return close_; }
    QString text() const;
    // Whether the display timer runs (it does not for toasts that stay until closed).
    bool hiding() const;

  signals:
    void dismissed(ToastView* view);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();

    Notification notification_;
    IconLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* label_ = nullptr;
    Button* copy_ = nullptr;
    Button* action_ = nullptr;
    Button* close_ = nullptr;
    QTimer* hide_timer_ = nullptr;
};

// The toasts of one window, stacked at its bottom-right corner (or top-right, as asked).
class ToastOverlay : public QWidget {
    Q_OBJECT

  public:
    // The window's overlay, made on first use; null for a null window.
    static ToastOverlay* of(QWidget* window);
    // The overlay when the window has one; never makes one.
    static ToastOverlay* find(QWidget* window);

    void push(Notification notification);
    std::vector<ToastView*> toasts() const;  // oldest first
    ToastView* toast_with_text(const QString& message) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit ToastOverlay(QWidget* window);
    void relayout();
    void remove(ToastView* view);

    QVBoxLayout* stack_ = nullptr;
};

}  // namespace velmo::ui::kit
