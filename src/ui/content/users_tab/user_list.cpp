/*
 * Serves the users tab's account table without copying it: a lookup goes from the table row
 * through a list of positions to an entry of the account vector, and is answered by column and
 * role. Both vectors belong to the caller, who has to keep them alive until end_rows brings new
 * ones. A change of rows is bracketed by begin_rows and end_rows, which become one model reset.
 * The delegate asks the same model for the badge role and paints chips where it gets an answer, an
 * ordinary cell elsewhere.
 */
#include "ui/content/users_tab/user_list.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QStringList>

#include "ui/content/users_tab/account_model.h"
#include "ui/kit/chip.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

UserListModel::UserListModel(bool mysql_family, QObject* parent)
    : QAbstractTableModel(parent), mysql_family_(mysql_family) {}

void UserListModel::begin_rows() {
    // A second begin before the end would nest one beginResetModel in another, so it returns here.
    if (resetting_) return;
    resetting_ = true;
    beginResetModel();
}

void UserListModel::end_rows(const std::vector<db::driver::UserEntry>* accounts,
                             const std::vector<std::size_t>* shown) {
    // Opens the reset if the caller has not, so that endResetModel below has its partner either
    // way.
    begin_rows();
    accounts_ = accounts;
    shown_ = shown;
    resetting_ = false;
    endResetModel();
}

int UserListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, hence 0 for a valid parent; before the first end_rows
    // there are no positions, hence 0 as well.
    return parent.isValid() || !shown_ ? 0 : static_cast<int>(shown_->size());
}

int UserListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (mysql_family_ ? 3 : 2);
}

QVariant UserListModel::data(const QModelIndex& index, int role) const {
    if (!shown_ || !index.isValid() || index.row() >= static_cast<int>(shown_->size())) return {};
    // With positions {4, 7}, row 1 is accounts[7]; the two vectors must therefore describe the
    // same state of the list.
    const UserEntry& entry = (*accounts_)[(*shown_)[static_cast<std::size_t>(index.row())]];
    const int column = index.column();
    if (column == status_column()) {
        if (role != Qt::DisplayRole && role != kBadgesRole) return {};
        QStringList texts;
        QVariantList badges;
        for (const StatusBadge& badge : status_badges(entry)) {
            texts << QString::fromStdString(badge.text);
            badges << QVariant::fromValue(QVariantList{texts.back(), badge.tone});
        }
        return role == kBadgesRole ? QVariant(badges)
                                   : QVariant(texts.join(QStringLiteral(" \u00b7 ")));
    }
    if (column == 0) {
        if (role == Qt::DisplayRole) return QString::fromStdString(entry.name);
        if (role == Qt::FontRole && entry.is_current) {
            QFont font = QApplication::font();
            font.setWeight(QFont::DemiBold);
            return font;
        }
        return {};
    }
    if (role == Qt::DisplayRole) return QString::fromStdString(entry.host.value_or(""));
    if (role == Qt::ForegroundRole) return kit::Theme::global().color("muted.foreground");
    return {};
}

QVariant UserListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0)
        return kit::tr(mysql_family_ ? "admin.users_tab.col_user" : "admin.users_tab.col_role");
    if (section == 1 && mysql_family_) return kit::tr("admin.users_tab.host");
    return kit::tr("admin.users_tab.col_status");
}

void UserListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant badges = index.data(kBadgesRole);
    if (!badges.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and selection as usual, then the chips in place of the text.
    paint_background(painter, option, index);
    int left = option.rect.left() + 4;
    for (const QVariant& badge : badges.toList()) {
        const QVariantList pair = badge.toList();
        const int right = kit::paint_chip(
            *painter, option.rect, left, pair.value(0).toString(),
            chip_colour(option, static_cast<kit::ChipTone>(pair.value(1).toInt())), true);
        // No advance means no chip was placed, so the badges after it are left out too.
        if (right == left) break;
        // 0.25 rem clear between two chips.
        left = right + 1 + kit::rem_px(0.25);
    }
}

}  // namespace velmo::ui::content::users_tab
