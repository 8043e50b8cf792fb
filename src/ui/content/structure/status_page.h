#pragma once

// What the structure view shows in place of its grid: a plain line while the structure is read,
// an icon with a line for an empty section, and a failed load as the kit's error panel.

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace velmo::ui::kit {
class ErrorPanel;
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
    QStackedLayout* pages_;
    QWidget* line_page_;
    kit::IconLabel* icon_;
    QLabel* text_;
    kit::ErrorPanel* error_;
};

}  // namespace velmo::ui::content::structure
