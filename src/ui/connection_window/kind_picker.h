#pragma once

// The kind picker: a search field over the twelve database kinds in their groups, a footer line and
// two buttons. A click on a card chooses that kind at once; the arrow keys move the highlight and
// Enter confirms it (or the pasted address).

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>

#include "ui/connection_window/kind_picker_model.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmo::ui::connection_window {

class KindCard;

class KindPicker : public QWidget {
    Q_OBJECT

  public:
    explicit KindPicker(AddressParser parse_address, QWidget* parent = nullptr);

    const KindPickerModel& model() const { return model_; }
    QLineEdit* search_input() const { return search_; }
    // The card of a kind, null while the kind is filtered out.
    KindCard* card(storage::DbKind kind) const;
    QLabel* footer_line() const { return footer_; }
    QLabel* empty_text() const { return empty_; }
    QWidget* import_button() const { return import_; }
    QWidget* cancel_button() const { return cancel_; }

    void move_selection(int delta);
    void move_selection_by_row(int delta);
    void confirm();
    void on_search_changed(const QString& text);
    // Texts of the active language again (placeholder, group titles, buttons).
    void retranslate();

  signals:
    void picker_event(const velmo::ui::connection_window::KindPickerEvent& event);
    void cancel_requested();

  private:
    void render();

    KindPickerModel model_;
    QLineEdit* search_;
    QWidget* list_body_;
    QVBoxLayout* list_layout_;
    QScrollArea* list_;
    QLabel* empty_;
    QLabel* footer_;
    QWidget* import_;
    QWidget* cancel_;
    std::map<storage::DbKind, KindCard*> cards_;
    std::vector<QWidget*> sections_;
};

// One kind's card: its logo tile at 2.75 rem and its label.
class KindCard : public QWidget {
    Q_OBJECT

  public:
    KindCard(storage::DbKind kind, std::function<void()> on_click, QWidget* parent = nullptr);
    storage::DbKind kind() const { return kind_; }
    void set_selected(bool selected);
    bool selected() const { return selected_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    storage::DbKind kind_;
    bool selected_ = false;
    bool hovered_ = false;
    std::function<void()> on_click_;
};

}  // namespace velmo::ui::connection_window
