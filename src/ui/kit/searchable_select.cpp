/*
 * Swaps a combo box's drop-down for a popup with a search field above a filtered view of the
 * combo's own model. The popup is built at the first searchable opening and reused; each opening
 * reconnects the model, empties the search and sizes the window anew. Typed text goes through
 * highlight_named, which filters and highlights, while Enter and clicks end in choose, which maps
 * the filtered row back to the combo's index. With searching off, QComboBox's own list opens
 * instead.
 */
#include "ui/kit/searchable_select.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/popup_place.h"
#include "ui/kit/wheel_guard.h"

namespace velmo::ui::kit {

namespace {
// Serves as both the popup's outer margin and the gap between field and list, so showPopup counts
// it three times in the height.
constexpr int kMargin = 4;
// Longer lists scroll.
constexpr int kMaxRows = 12;
}  // namespace

SearchableSelect::SearchableSelect(QWidget* parent) : QComboBox(parent) {
    wheel_changes_only_when_focused(this);
}

// An unchanged list returns early, leaving the model and any open popup alone. Otherwise the
// choice is carried over by text: with "b" chosen from a, b, the new list b, c selects index 0.
// Signals are blocked throughout, so listeners aren't told even when the choice is lost.
void SearchableSelect::set_choices(const QStringList& choices) {
    QStringList current;
    for (int i = 0; i < count(); ++i) current << itemText(i);
    if (current == choices) return;
    const QString kept = choice();
    const QSignalBlocker block(this);
    clear();
    addItems(choices);
    // Needed even with nothing to keep, because filling an empty combo box selects its first
    // entry.
    setCurrentIndex(kept.isEmpty() ? -1 : static_cast<int>(choices.indexOf(kept)));
}

QString SearchableSelect::choice() const {
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

bool SearchableSelect::set_choice(const QString& text) {
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A failed search gives -1, which clears the previous choice rather than keeping it.
    setCurrentIndex(index);
    return index >= 0;
}

QStringList SearchableSelect::matching_choices() const {
    QStringList out;
    // An open popup implies that filter_ exists, since build_popup creates the parts together.
    if (search_input()) {
        for (int row = 0; row < filter_->rowCount(); ++row)
            out << filter_->index(row, 0).data().toString();
        return out;
    }
    for (int i = 0; i < count(); ++i) out << itemText(i);
    return out;
}

void SearchableSelect::set_search_placeholder(const QString& text) {
    placeholder_ = text;
    if (search_) search_->setPlaceholderText(text);
}

void SearchableSelect::set_searchable(bool searchable) {
    if (searchable == searchable_) return;
    // Closes whichever list is open, so one of the old kind doesn't stay up after the switch.
    hidePopup();
    searchable_ = searchable;
}

// The pointer is also stored because the popup may not exist yet; build_popup applies it later.
// The delegate must therefore stay alive as long as the select can open.
void SearchableSelect::set_entry_delegate(QAbstractItemDelegate* delegate) {
    entry_delegate_ = delegate;
    setItemDelegate(delegate);
    if (entries_) entries_->setItemDelegate(delegate);
}

// Doubles as the test for an open search popup: the field outlives each closing, so visibility
// decides, not the pointer.
QLineEdit* SearchableSelect::search_input() const {
    return popup_ && popup_->isVisible() ? search_ : nullptr;
}

QListView* SearchableSelect::entry_view() const {
    return popup_ && popup_->isVisible() ? entries_ : nullptr;
}

void SearchableSelect::build_popup() {
    // As a Qt::Popup window it floats above the form and closes itself on a click outside. Being a
    // child of the select, it is deleted with it, along with the field, view and filter.
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setObjectName(objectName() + QStringLiteral("-popup"));
    popup_->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(popup_);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kMargin);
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
    // The view measures one entry and assumes the rest match, so a delegate has to give all
    // entries the same size.
    entries_->setUniformItemSizes(true);
    entries_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (entry_delegate_) entries_->setItemDelegate(entry_delegate_);
    column->addWidget(search_);
    column->addWidget(entries_, 1);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { highlight_named(text); });
    connect(entries_, &QListView::clicked, this,
            [this](const QModelIndex& shown) { choose(shown); });
    search_->installEventFilter(this);
}

// Enter takes the highlighted entry, so typing highlights only an entry the text names: the exact
// name (letter case aside) or the only entry left. Several left and none named: Down picks one.
void SearchableSelect::highlight_named(const QString& typed) {
    // Filtering comes first, since the row numbers below are those of the filtered list.
    filter_->setFilterFixedString(typed);
    QModelIndex named;
    if (typed.isEmpty()) {
        // With no search text the confirmed choice is highlighted; when there is none the index is
        // invalid and the highlight is cleared.
        named = filter_->mapFromSource(model()->index(currentIndex(), modelColumn()));
    } else {
        // The exact spelling gets a pass of its own: with "Orders" listed before "orders", typing
        // "orders" must pick the second. For customers and orders, "ord" leaves one entry and
        // highlights it, while "o" leaves both and highlights none.
        for (int row = 0; row < filter_->rowCount() && !named.isValid(); ++row)
            if (filter_->index(row, 0).data().toString() == typed) named = filter_->index(row, 0);
        for (int row = 0; row < filter_->rowCount() && !named.isValid(); ++row)
            if (filter_->index(row, 0).data().toString().compare(typed, Qt::CaseInsensitive) == 0)
                named = filter_->index(row, 0);
        if (!named.isValid() && filter_->rowCount() == 1) named = filter_->index(0, 0);
    }
    if (named.isValid()) {
        entries_->setCurrentIndex(named);
        entries_->scrollTo(named);
    } else {
        // Clears the current index as well as the selection; otherwise Enter would take the entry
        // highlighted before.
        entries_->selectionModel()->clear();
    }
}

// Measures all entries, not just the filtered ones, and never goes below the select's own width.
// With 1 px frames and a 14 px scroll bar the extra is 2 + 14 + 8 + 2 + 16 = 42, so a 200 px text
// needs 242. The popup must be built and its model set beforehand.
int SearchableSelect::list_width() const {
    int widest = 0;
    const QFontMetrics metrics = entries_->fontMetrics();
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // A delegate of its own lays out more than the text (icons, second lines).
    if (entry_delegate_) widest = std::max(widest, entries_->sizeHintForColumn(0));
    // Room for the item padding, the list's frame, a vertical scroll bar and the popup's margins.
    const int chrome = 2 * entries_->frameWidth() +
                       entries_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * kMargin +
                       2 * popup_->frameWidth() + 16;
    return std::max(width(), widest + chrome);
}

void SearchableSelect::showPopup() {
    if (!searchable_) {
        QComboBox::showPopup();
        return;
    }
    if (!popup_) build_popup();
    // Set at each opening because the combo's model or column may have been replaced since the
    // last one.
    filter_->setSourceModel(model());
    filter_->setFilterKeyColumn(modelColumn());
    entries_->setIconSize(iconSize());
    {
        // Clearing an already empty field emits no textChanged, so the signal is silenced and
        // highlight_named called directly, which resets the filter exactly once in either case.
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    highlight_named({});
    // Taken from the full count, so the popup keeps its height while typing narrows the list: 30
    // entries give 12 rows, and an empty list still gets one.
    const int rows = std::clamp(count(), 1, kMaxRows);
    // An empty list has no row to measure and hints -1; the font's height then stands in.
    const int row_height = std::max(entries_->sizeHintForRow(0), fontMetrics().height() + 4);
    const QSize size(list_width(), search_->sizeHint().height() + rows * row_height +
                                       2 * entries_->frameWidth() + 3 * kMargin +
                                       2 * popup_->frameWidth());
    popup_->setGeometry(QRect(popup_position(this, size), size));
    popup_->show();
    search_->setFocus(Qt::PopupFocusReason);
}

// Runs for both kinds of list, and before the popup has ever been built.
void SearchableSelect::hidePopup() {
    if (popup_) popup_->hide();
    QComboBox::hidePopup();
}

void SearchableSelect::choose(const QModelIndex& shown) {
    const QModelIndex source = filter_->mapToSource(shown);
    if (!source.isValid()) return;  // nothing named: the list stays open for more typing
    hidePopup();
    // The list is closed by now, so handlers run without it. setCurrentIndex signals only a
    // changed index and never emits activated, hence the explicit emit, which also reports
    // choosing the same entry again.
    setCurrentIndex(source.row());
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
                // Returning true keeps the key from the search field.
                return true;
            case Qt::Key_Escape:
                hidePopup();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown: {
                // sendEvent delivers before it returns, so a copy on the stack is enough.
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

// Typing on the select searches rather than jumping to an entry by its first letters.
void SearchableSelect::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Shift is left out of the test, so capitals search too, while shortcuts keep their meaning.
    const bool plain = searchable_ && !(event->modifiers() &
                                        (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !text.isEmpty() && text.front().isPrint() && !text.front().isSpace()) {
        // Opening empties the field, so it must come before the insert, and an open popup isn't
        // reopened lest it lose the text typed so far. The insert itself triggers the filtering.
        if (!search_input()) showPopup();
        search_->insert(text);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

}  // namespace velmo::ui::kit
