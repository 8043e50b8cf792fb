#pragma once

// The users tab's account list: a model over the tab's shown accounts (name, the host on
// MySQL-family servers, status) and the delegate that draws the status column as a row of chips.
// The model reads the tab model's rows in place; a new list or search resets it once, without an
// item per cell or a copy of the rows.

#include <QAbstractTableModel>
#include <vector>

#include "db/driver/server_admin.h"
#include "ui/kit/chip.h"

namespace velmo::ui::content::users_tab {

// The role under which the status column hands out its badges as (text, tone) pairs.
inline constexpr int kBadgesRole = Qt::UserRole + 1;

class UserListModel : public QAbstractTableModel {
  public:
    UserListModel(bool mysql_family, QObject* parent);

    // Between the two, the rows (read in place) may change; a second begin before the end is
    // none. The rows are `accounts` at the positions `shown`.
    void begin_rows();
    void end_rows(const std::vector<db::driver::UserEntry>* accounts,
                  const std::vector<std::size_t>* shown);
    bool mysql_family() const { return mysql_family_; }
    int status_column() const { return mysql_family_ ? 2 : 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    bool mysql_family_;
    const std::vector<db::driver::UserEntry>* accounts_ = nullptr;
    const std::vector<std::size_t>* shown_ = nullptr;
    bool resetting_ = false;
};

class UserListDelegate : public kit::ChipCellDelegate {
  public:
    using kit::ChipCellDelegate::ChipCellDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace velmo::ui::content::users_tab
