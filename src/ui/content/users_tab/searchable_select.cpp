/*
 * Replaces the combo box's own drop-down with a popup that holds a search field over a filtered
 * list. The list shows the combo's model through a proxy, so its rows are proxy rows and choose()
 * has to map them back before setting the current index. The popup is built at the first opening
 * and reused; each opening resets filter, selection and size. Focus stays in the search field, and
 * eventFilter forwards the keys meant for the list.
 */
#include "ui/content/users_tab/searchable_select.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <algorithm>

namespace velmo::ui::content::users_tab {

SearchableSelect::SearchableSelect(QWidget* parent) : QComboBox(parent) {}

void SearchableSelect::set_search_placeholder(const QString& text) {
    placeholder_ = text;
    if (search_) search_->setPlaceholderText(text);
}

QLineEdit* SearchableSelect::search_input() const {
    return popup_ && popup_->isVisible() ? search_ : nullptr;
}

QListView* SearchableSelect::entry_view() const {
    return popup_ && popup_->isVisible() ? entries_ : nullptr;
}

void SearchableSelect::showPopup() {
    if (!popup_) {
        popup_ = new QFrame(this, Qt::Popup);
        // The name is taken once, at the first opening, so the select's own object name has to be
        // set before that.
        popup_->setObjectName(objectName() + QStringLiteral("-popup"));
        popup_->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(popup_);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(4);
        search_ = new QLineEdit(popup_);
        search_->setObjectName(QStringLiteral("select-search"));
        search_->setPlaceholderText(placeholder_);
        search_->setClearButtonEnabled(true);
        filter_ = new QSortFilterProxyModel(popup_);
        filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
        entries_ = new QListView(popup_);
        entries_->setObjectName(QStringLiteral("select-entries"));
        entries_->setModel(filter_);
        entries_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        entries_->setUniformItemSizes(true);
        column->addWidget(search_);
        column->addWidget(entries_, 1);
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            filter_->setFilterFixedString(text);
            // The first match becomes current after each edit, so Enter takes it without an arrow
            // key.
            if (filter_->rowCount() > 0) entries_->setCurrentIndex(filter_->index(0, 0));
        });
        connect(entries_, &QListView::clicked, this,
                [this](const QModelIndex& shown) { choose(shown); });
        search_->installEventFilter(this);
    }
    // Set at each opening because the combo may have been given another model since the last one.
    filter_->setSourceModel(model());
    search_->clear();
    // clear() emits no textChanged when the field is already empty, so the filter is reset
    // directly as well. It must be open before the current entry is mapped, or that entry could be
    // filtered out.
    filter_->setFilterFixedString({});
    const QModelIndex current =
        filter_->mapFromSource(model()->index(currentIndex(), modelColumn()));
    entries_->setCurrentIndex(current.isValid() ? current : filter_->index(0, 0));
    // Between 1 and 12 rows are shown. With a 24 pixel field and 20 pixel rows, 3 entries give 24
    // + 60 + 16 = 100 pixels and 40 entries give 24 + 240 + 16 = 280.
    const int rows = std::clamp(count(), 1, 12);
    const int height =
        search_->sizeHint().height() + rows * std::max(entries_->sizeHintForRow(0), 18) + 16;
    popup_->setGeometry(
        QRect(mapToGlobal(QPoint(0, this->height())), QSize(std::max(width(), 240), height)));
    popup_->show();
    search_->setFocus(Qt::PopupFocusReason);
}

void SearchableSelect::hidePopup() {
    if (popup_) popup_->hide();
}

// An invalid index, as when Enter is pressed with no match, closes the popup and keeps the current
// choice.
void SearchableSelect::choose(const QModelIndex& shown) {
    const QModelIndex source = filter_->mapToSource(shown);
    hidePopup();
    if (!source.isValid()) return;
    setCurrentIndex(source.row());
    // Emitted even when the same entry is chosen again, where setCurrentIndex emits nothing.
    emit activated(source.row());
}

// The list's keys reach it while the focus stays in the search field.
bool SearchableSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                choose(entries_->currentIndex());
                return true;
            case Qt::Key_Escape:
                hidePopup();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown: {
                // The list gets a copy of the key, and the original stops here so that the search
                // field does not act on it too.
                QKeyEvent copy(key->type(), key->key(), key->modifiers());
                QCoreApplication::sendEvent(entries_, &copy);
                return true;
            }
            default:
                break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace velmo::ui::content::users_tab
