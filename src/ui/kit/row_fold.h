#pragma once

// A toolbar row that gives way to a narrow width: steps taken in order (a label dropped, a gap
// closed, a control stepping out) until the row's least width fits, and an overflow button shown
// while a control that can step out is out, so its menu still reaches it.

#include <QString>
#include <functional>
#include <span>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace velmo::ui::kit {

class RowFold {
  public:
    // `row` holds the layout; `overflow` is the row's own button for the controls that step out.
    RowFold(QWidget* row, QWidget* overflow, std::vector<QWidget*> foldable);

    // Whether the row's least width fits `width` as it stands, the overflow shown first when a
    // foldable control is out.
    bool fits(int width) const;
    // Takes `steps` in order until the row fits `width`; whether it does then.
    bool fold(int width, std::span<const std::function<void()>> steps) const;
    // Brings back in order those of `groups` a later step left room for, while the row fits;
    // a group of controls that stepped out together comes back whole or not at all.
    void restore(int width, std::span<const std::vector<QWidget*>> groups) const;

  private:
    QWidget* row_;
    QWidget* overflow_;
    std::vector<QWidget*> foldable_;
};

// An entry of an overflow menu that does what `button` does, enabled as it is, its tooltip the
// button's: `label` is its name as a menu shows it, `key` the display label of its keystroke
// (none when empty).
QAction* add_button_entry(QMenu* menu, const QString& label, const QString& key,
                          QAbstractButton* button);

}  // namespace velmo::ui::kit
