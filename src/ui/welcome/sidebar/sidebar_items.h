#pragma once

// The building blocks of the welcome sidebar: view items with a count, section captions and
// command items (never selected).

#include <QPushButton>
#include <QString>

class QLabel;

namespace velmo::ui::kit {
class IconLabel;
}

namespace velmo::ui::welcome::sidebar {

class NavItem : public QPushButton {
    Q_OBJECT

  public:
    NavItem(const QString& id, const QString& label, const QString& icon_path,
            QWidget* parent = nullptr);

    void set_selected(bool selected);
    bool selected() const { return selected_; }
    // The trailing count; hidden when none.
    void set_count(std::optional<std::size_t> count);
    QString count_text() const;
    void set_label(const QString& label);
    QString label_text() const;
    void restyle();

  private:
    kit::IconLabel* icon_;
    QLabel* label_;
    QLabel* count_;
    bool selected_ = false;
};

QLabel* section_label(const QString& caption, QWidget* parent = nullptr);
NavItem* action_item(const QString& id, const QString& label, const QString& icon_path,
                     QWidget* parent = nullptr);

}  // namespace velmo::ui::welcome::sidebar
