#pragma once

// The kit's window-modal dialog: a title, a description line, body widgets and a footer with a
// cancel and a confirm button whose texts and styles each dialog sets. The confirm handler (and the
// cancel handler, when one is set) answers whether the dialog closes. Escape and the close control
// leave the way the cancel button does. Enter confirms while the confirm button is enabled, unless
// it was pressed in a part that keeps its Enter, Cancel is the default, only a click confirms, or
// the button is hidden and no confirm handler is set. The dialog deletes itself once closed.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/kit/button.h"

class QHBoxLayout;
class QLabel;
class QScreen;
class QVBoxLayout;

namespace velmo::ui::kit {

class Dialog : public QDialog {
    Q_OBJECT

  public:
    // A closed dialog in `window`; `open()` shows it window-modal.
    explicit Dialog(QWidget* window);

    void set_title(const QString& title);  // an empty title hides the title line
    // The narrowest and widest it may be at the default text size (420 to 560 unless set): at a
    // larger text the widest grows with it, as far as its screen has room, and so does a fixed
    // width.
    void set_width_range(int min_px, int max_px);
    QString title() const;
    // Puts a widget in the title's place, before the close control; the title line goes.
    void set_title_area(QWidget* widget);
    void set_description(const QString& text);  // an empty text hides the description line
    QString description() const;
    // Appends a body widget under the description; the dialog takes it over.
    void add_body(QWidget* widget);
    // Puts a widget at the footer's start, the buttons staying at its end.
    void set_footer_start(QWidget* widget);
    // Takes the size its shown contents ask for, after a body row was shown or hidden.
    void fit_contents();

    void set_show_cancel(bool shown);
    // Puts a widget (a key hint) in the footer just before the cancel button.
    void add_cancel_hint(QWidget* hint);
    // Puts a status at the footer's left, where it takes the width the buttons leave.
    void set_footer_status(QWidget* status);
    void set_confirm_text(const QString& text);
    void set_confirm_style(ButtonStyle style);
    void set_cancel_text(const QString& text);
    // Answer true to close the dialog, false to keep it open.
    void set_confirm_handler(std::function<bool()> handler);
    // Runs on every way of cancelling (button, close control, Escape); without one it just closes.
    void set_cancel_handler(std::function<bool()> handler);
    // Enter pressed in `part` (an input, or a widget holding inputs) stays there: an Enter the
    // input leaves unhandled never reaches the confirm button. Only a click confirms from it.
    void keep_enter(QWidget* part);
    // Enter answers with Cancel, not with the confirm button (a dialog whose confirm is risky).
    void set_cancel_default(bool cancel_default);
    // Only a click on the confirm button confirms: Enter does nothing wherever the focus is.
    void confirm_by_click_only();

    Button* confirm_button() const { return confirm_; }
    Button* cancel_button() const { return cancel_; }
    Button* close_button() const { return close_; }

    // What the buttons do, callable by code and tests.
    void confirm();
    void cancel();
    bool is_closing() const { return closing_; }

    void reject() override;  // Escape and the window's own close: cancel()
    // Shown centred over its window at a position of its own choosing (see the source).
    void setVisible(bool visible) override;

    // Grows to the height its contents ask for now, as grow_to does.
    void grow_to_contents() { grow_to(sizeHint().height()); }

  signals:
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // Grows to `needed`, as far as the screen has room, and moves up where it would pass the
    // screen's foot (or its window's, while it fits over its window), in one step, as a window
    // manager cuts a window that grows past it. It shrinks only to its screen's height: a dialog
    // the user made taller keeps its height.
    void grow_to(int needed);
    // The screen it is shown on, or, before its first show, the one of the window it opens over.
    const QScreen* shown_screen() const;
    // The width of its body at its own width, also before its layouts first ran.
    int body_width() const;
    // Fits the dialog to what it holds and to its screen: before its first show, and each time
    // its layout asks again while it is shown. Nothing by default.
    virtual void fit_to_screen(bool first_show) { (void)first_show; }

  private:
    void finish();
    void place_over_window();
    void apply_theme();
    bool enter_kept() const;

    QWidget* card_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* footer_ = nullptr;
    Button* close_ = nullptr;
    Button* cancel_ = nullptr;
    Button* confirm_ = nullptr;
    std::function<bool()> on_confirm_;
    std::function<bool()> on_cancel_;
    QList<QPointer<QWidget>> enter_kept_;
    bool cancel_default_ = false;
    bool click_only_ = false;
    bool closing_ = false;
    // Set by a change of the text size while shown: the texts may now need more height.
    bool text_changed_ = false;
    double text_size_ = 0;
    int min_px_ = 0;
    int max_px_ = 0;
    int applied_min_ = 0;
    int applied_max_ = 0;
};

// The window a widget belongs to (the widget itself when it is a window); null for null.
QWidget* window_of(QWidget* widget);

// The colour of floating surfaces (dialogs, toasts): "popover.background", else "background".
QColor popover_color();

// The open kit dialogs of `window`, oldest first.
QList<Dialog*> open_dialogs(QWidget* window);

}  // namespace velmo::ui::kit
