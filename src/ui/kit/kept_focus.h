#pragma once

// A part built anew in place of the old (a dialog's page, a form's options) keeps the keys: the
// control of the same name in the new part takes them, as the old one had them. Where the keys
// were elsewhere, nothing moves.
//
//   const kit::KeptFocus kept(page);  // before the old part goes
//   ...build the part again...
//   kept.give_to(page);

#include <QString>

class QWidget;

namespace velmo::ui::kit {

class KeptFocus {
  public:
    explicit KeptFocus(const QWidget* part);
    void give_to(QWidget* part) const;

  private:
    QString name_;
};

}  // namespace velmo::ui::kit
