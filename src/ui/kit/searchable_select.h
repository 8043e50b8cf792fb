#pragma once

// A select whose choices narrow as the user types: the typed text keeps the choices that hold it
// in any letter case, a click or Enter on one confirms it (`activated`, as a plain select), and a
// text that names no choice is never taken: leaving the field puts the current choice back. It is
// a QComboBox, so callers fill and read it as any select.
//
//   auto* tables = new kit::SearchableSelect(parent);
//   tables->set_choices({"customers", "orders"});
//   connect(tables, &QComboBox::activated, owner, [tables](int i) { use(tables->itemText(i)); });

#include <QComboBox>
#include <QStringList>

class QCompleter;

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
    // The choices the typed text leaves, in order (what the list under the field shows).
    QStringList matching_choices() const;
    QCompleter* search() const { return search_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void put_back_choice();
    void confirm_typed();

    QCompleter* search_;
};

}  // namespace velmo::ui::kit
