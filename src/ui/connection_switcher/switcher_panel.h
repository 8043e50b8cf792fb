#pragma once

// The switcher popover's content: a search input over the sections of databases and schemas, an
// optional error line, and a footer with the Enter hint and the create entry. It closes itself by
// emitting `dismissed`, which its owner answers by dropping it.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ui/connection_switcher/switch_list.h"
#include "ui/connection_switcher/switcher_model.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace velmo::ui::connection_switcher {

class SwitcherPanel : public QFrame {
    Q_OBJECT

  public:
    // `window` is the window the switcher opened in; the callbacks receive it.
    SwitcherPanel(SwitcherModel model, CardWidth card_width, QWidget* window,
                  QWidget* parent = nullptr);

    // The search input: the owner focuses it after opening, the card's popover tracks it.
    QWidget* focus_handle() const;
    QLineEdit* search_input() const { return search_; }

    const SwitchList& list() const { return list_; }
    // A click on the create entry and `switcher::SwitcherCreate`: nothing without an enabled entry.
    void create();
    // Enter and a click on a row: dismisses, then picks the entry unless it is the current one.
    void confirm();
    // Escape: dismisses after the current event.
    void cancel();
    void select_row(std::optional<RowPosition> position);

    // The width the card asks for; the panel is never narrower than its footer needs.
    int panel_width() const;
    // Widgets by element id, for the owner's and tests' look-ups.
    QWidget* row_widget(RowPosition position) const;
    std::vector<QLabel*> section_headers() const;
    QLabel* empty_label() const { return empty_; }
    QLabel* error_label() const { return error_; }
    QWidget* create_entry() const { return create_; }
    QWidget* switch_hint() const { return hint_; }

  signals:
    void dismissed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  public slots:
    void render();

  private:
    void apply_width();
    void render_rows();
    void restyle_rows();
    QWidget* make_row(RowPosition position, const SwitchItem& item);

    SwitchList list_;
    SelectCallback on_select_;
    std::optional<std::string> error_text_;
    std::optional<SwitchCreateEntry> create_entry_;
    CardWidth card_width_;
    QPointer<QWidget> window_;
    bool window_given_ = false;

    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_host_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* hint_ = nullptr;
    QWidget* create_ = nullptr;
    std::vector<std::pair<RowPosition, QWidget*>> row_widgets_;
    std::vector<QLabel*> headers_;
};

}  // namespace velmo::ui::connection_switcher
