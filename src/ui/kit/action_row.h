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
    ActionRow(const QString& id, QString icon, QString label, std::optional<QString> hint,
              QWidget* parent = nullptr);
    ElidedLabel* label() const { return label_; }
    IconLabel* icon_label() const { return icon_; }
    ThemedLabel* hint() const { return hint_; }  // null without a hint
    bool hovered() const { return hovered_; }
    // As high and wide as its layout asks, not as an empty button's text would.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void restyle();

    IconLabel* icon_;
    ElidedLabel* label_;
    ThemedLabel* hint_ = nullptr;
    bool hovered_ = false;
};

ActionRow* action_row(const QString& id, QString icon, QString label, std::optional<QString> hint,
                      QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
