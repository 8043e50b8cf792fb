#include "ui/kit/searchable_select.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace velmo::ui::kit {

SearchableSelect::SearchableSelect(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    search_ = new QCompleter(model(), this);
    search_->setCaseSensitivity(Qt::CaseInsensitive);
    search_->setFilterMode(Qt::MatchContains);
    search_->setCompletionMode(QCompleter::PopupCompletion);
    search_->setMaxVisibleItems(12);
    // The combo box confirms a completion itself (current index, then `activated`).
    setCompleter(search_);
    // Enter in the open list without a highlighted entry still confirms what the text names.
    search_->popup()->installEventFilter(this);
}

bool SearchableSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_->popup() && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !search_->popup()->currentIndex().isValid()) {
            search_->popup()->hide();
            confirm_typed();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void SearchableSelect::set_choices(const QStringList& choices) {
    QStringList current;
    for (int i = 0; i < count(); ++i) current << itemText(i);
    if (current == choices) return;
    const QString kept = choice();
    const QSignalBlocker block(this);
    clear();
    addItems(choices);
    // Both lists are as wide as the longest name, however narrow the field.
    int widest = 0;
    for (const auto& choice : choices) widest = std::max(widest, fontMetrics().horizontalAdvance(choice));
    view()->setMinimumWidth(widest + 40);
    search_->popup()->setMinimumWidth(widest + 40);
    setCurrentIndex(kept.isEmpty() ? -1 : static_cast<int>(choices.indexOf(kept)));
}

QString SearchableSelect::choice() const {
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

bool SearchableSelect::set_choice(const QString& text) {
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(index);
    return index >= 0;
}

QStringList SearchableSelect::matching_choices() const {
    QStringList out;
    const QString typed = lineEdit() ? lineEdit()->text() : QString();
    for (int i = 0; i < count(); ++i)
        if (itemText(i).contains(typed, Qt::CaseInsensitive)) out << itemText(i);
    return out;
}

void SearchableSelect::put_back_choice() {
    if (!lineEdit()) return;
    if (lineEdit()->text() != choice()) lineEdit()->setText(choice());
    lineEdit()->setCursorPosition(0);  // a long name in a narrow field shows its beginning
}

void SearchableSelect::confirm_typed() {
    const QString typed = lineEdit() ? lineEdit()->text() : QString();
    // An exact name first, then the only choice the text leaves; anything else is not a choice.
    int index = findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) index = findText(typed, Qt::MatchFixedString);  // letter case aside
    if (index < 0) {
        const QStringList left = matching_choices();
        if (left.size() == 1) index = findText(left.front(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    if (index < 0) {
        put_back_choice();
        return;
    }
    setCurrentIndex(index);
    put_back_choice();
    emit activated(index);
}

void SearchableSelect::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(search_->popup() && search_->popup()->isVisible())) {
        confirm_typed();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && lineEdit() && lineEdit()->text() != choice()) {
        put_back_choice();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void SearchableSelect::focusOutEvent(QFocusEvent* event) {
    // The completion popup takes the focus while it is open; the choice is settled when it closes.
    if (!(search_->popup() && search_->popup()->isVisible())) put_back_choice();
    QComboBox::focusOutEvent(event);
}

}  // namespace velmo::ui::kit
