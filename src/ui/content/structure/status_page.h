#pragma once

// What the structure view shows in place of its grid: a plain line while the structure is read,
// an icon with a line for an empty section, and a failed load as "Execution Failed" with the
// message and a button that copies it.

#include <QString>
#include <QWidget>

class QLabel;

namespace velmo::ui::kit {
class Button;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::structure {

class StatusPage : public QWidget {
    Q_OBJECT

  public:
    explicit StatusPage(QWidget* parent = nullptr);

    void show_text(const QString& text);
    void show_icon_text(const QString& icon, const QString& text);
    void show_error(const QString& message);

  private:
    kit::IconLabel* icon_;
    QLabel* title_;
    QLabel* text_;
    kit::Button* copy_;
};

}  // namespace velmo::ui::content::structure
