#pragma once

// Buttons disabled while a form works: Qt hands the focus of the one pressed on to the next
// enabled widget, often Cancel, where the next Enter or Space would throw the form away. This
// gives the focus back to the pressed button once the work ends, unless the user moved it since.
//
//   kit::BusyFocus focus;
//   focus.hold(window);          // before the buttons are disabled
//   ...disable the buttons...
//   focus.note_handed_on(window);
//   ...enable them again...
//   focus.give_back(window);

#include <QPointer>
#include <QWidget>

namespace velmo::ui::kit {

class BusyFocus {
  public:
    void hold(const QWidget* within);
    void note_handed_on(const QWidget* within);
    void give_back(const QWidget* within);

  private:
    QPointer<QWidget> held_;
    QPointer<QWidget> handed_to_;
};

}  // namespace velmo::ui::kit
