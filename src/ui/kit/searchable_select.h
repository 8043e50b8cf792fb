#pragma once

// A select whose drop-down carries a search field: the typed text keeps the entries that hold it
// in any letter case, and Enter or a click on a listed entry confirms it as a plain select's choice
// would (`activated`, `currentIndexChanged`). Enter confirms the highlighted entry, which typing
// sets to the entry the text names (or the only one it leaves); a text that names no entry is
// never taken. Escape or a click outside closes the list and keeps the confirmed choice. The list
// is as wide as its longest entry however narrow the select. Typing on the closed select opens the
// list with that text in the search field.
//
//   auto* tables = new kit::SearchableSelect(parent);
//   tables->set_choices({"customers", "orders"});
//   tables->set_search_placeholder(kit::tr("admin.picker.search"));
//   connect(tables, &QComboBox::activated, owner, [tables](int i) { use(tables->itemText(i)); });

#include <QComboBox>
#include <QStringList>

class QAbstractItemDelegate;
class QFrame;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;

namespace velmo::ui::kit {

class SearchableSelect : public QComboBox {
    Q_OBJECT

  public:
    explicit SearchableSelect(QWidget* parent = nullptr);

    // Replaces the choices; the current choice stays when it is still offered, else none.
    void set_choices(const QStringList& choices);
    // The confirmed choice, empty when there is none.
    QString choice() const;
    // Chooses the entry equal to `text`; none when no entry is (returns whether one was found).
    bool set_choice(const QString& text);
    // The entries the search text leaves, in order (all of them while the list is closed).
    QStringList matching_choices() const;
    void set_search_placeholder(const QString& text);
    // Off: the drop-down is a plain select's list, without the search field (on by default).
    void set_searchable(bool searchable);
    bool searchable() const { return searchable_; }
    // Draws the entries of either drop-down (the combo's own delegate stays otherwise).
    void set_entry_delegate(QAbstractItemDelegate* delegate);

    void showPopup() override;
    void hidePopup() override;
    // The open drop-down's parts; null while it is closed.
    QLineEdit* search_input() const;
    QListView* entry_view() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build_popup();
    void highlight_named(const QString& typed);
    void choose(const QModelIndex& shown);
    int list_width() const;

    QFrame* popup_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* entries_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    QString placeholder_;
    QAbstractItemDelegate* entry_delegate_ = nullptr;
    bool searchable_ = true;
};

}  // namespace velmo::ui::kit
