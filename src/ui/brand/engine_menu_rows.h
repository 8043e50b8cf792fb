#pragma once

// The rows of an engine-kind menu (a combo box whose items carry a `DbKind` as an int in their
// user data, or nothing for the entry of all engines): each row is drawn as an `EngineMenuItem`,
// the combo box's current entry marked as the selected one.

#include <QComboBox>
#include <QStyledItemDelegate>
#include <memory>

#include "ui/brand/engine_icon.h"

namespace velmo::ui::brand {

class EngineMenuDelegate : public QStyledItemDelegate {
  public:
    explicit EngineMenuDelegate(QComboBox* menu);

    // The row widget of one entry, as the popup draws it.
    std::unique_ptr<EngineMenuItem> row(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    QComboBox* menu_;
};

// Makes `menu` draw its popup rows as engine menu rows.
void use_engine_menu_rows(QComboBox* menu);

}  // namespace velmo::ui::brand
