#pragma once

// A select whose drop-down carries a search field: typed text keeps the entries that contain it
// (case-insensitive) and Enter or a click chooses one, as a plain select's choice would
// (`activated` and `currentIndexChanged`). Long lists of databases, schemas and objects stay
// usable.

#include <QComboBox>

class QFrame;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;

namespace velmo::ui::content::users_tab {

class SearchableSelect : public QComboBox {
    Q_OBJECT

  public:
    explicit SearchableSelect(QWidget* parent = nullptr);

    void set_search_placeholder(const QString& text);
    void showPopup() override;
    void hidePopup() override;
    // The open drop-down's parts (tests type into them); null while it is closed.
    QLineEdit* search_input() const;
    QListView* entry_view() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void choose(const QModelIndex& shown);

    QFrame* popup_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* entries_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    QString placeholder_;
};

}  // namespace velmo::ui::content::users_tab
