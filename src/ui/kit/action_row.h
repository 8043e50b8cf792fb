#pragma once

// A clickable quick-action row: an icon and a label at the left, an optional key hint at the right.
// The caller connects `clicked`.

#include <QPushButton>
#include <QString>
#include <optional>

namespace velmo::ui::kit {

class ElidedLabel;
class IconLabel;
class ThemedLabel;

class ActionRow : public QPushButton {
    Q_OBJECT

  public:
    ActionRow(QString id, QString icon, QString label, std::optional<QString> hint,
              QWidget* parent = nullptr);
    ElidedLabel* label() const { return label_; }
    IconLabel* icon_label() const { return icon_; }
    ThemedLabel* hint() const { return hint_; }  // null without a hint
    bool hovered() const { return hovered_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void restyle();

    IconLabel* icon_;
    ElidedLabel* label_;
    ThemedLabel* hint_ = nullptr;
    bool hovered_ = false;
};

ActionRow* action_row(QString id, QString icon, QString label, std::optional<QString> hint,
                      QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
