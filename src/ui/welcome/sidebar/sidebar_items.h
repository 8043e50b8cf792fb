#pragma once

// The building blocks of the welcome sidebar: view items with a count, section captions and
// command items (never selected).

#include <QPixmap>
#include <QString>
#include <optional>

#include "ui/kit/borderless_button.h"

class QLabel;

namespace velmo::ui::welcome::sidebar {

// One widget per item: the button draws its background, hover and focus from its own sheet, and
// paints its icon, caption and count over them (child widgets for those cost a start more than
// the whole sidebar's painting).
class NavItem : public kit::BorderlessButton {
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
    QString label_text() const { return label_; }
    void restyle();

    const QString& icon_path() const { return icon_path_; }
    const QPixmap& icon() const { return icon_; }
    // Where the icon, the caption and the count are drawn, in the item's coordinates.
    QRect icon_rect() const;
    QRect label_rect() const;
    QRect count_rect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int margin() const;
    int spacing() const;
    int caption_left() const;

    QString icon_path_;
    QString label_;
    std::optional<std::size_t> count_;
    QPixmap icon_;
    QFont label_font_;
    QFont count_font_;
    QColor label_color_;
    QColor count_color_;
    bool selected_ = false;
};

QLabel* section_label(const QString& caption, QWidget* parent = nullptr);
NavItem* action_item(const QString& id, const QString& label, const QString& icon_path,
                     QWidget* parent = nullptr);

}  // namespace velmo::ui::welcome::sidebar
