#pragma once

// The shared elements with which views show their state: a busy line, a centred loading
// placeholder, an empty state, the error panel of a failed run and the frame around a segmented
// switch. Each is built from the caller's texts; the caller changes the texts where the element
// stands instead of building it again.

#include <QFrame>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace velmo::ui::kit {
class ErrorPanel;
class IconLabel;
class Spinner;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::status_bar {

// A row: the kit's spinner at its default size, then the text.
class BusyLine : public QWidget {
    Q_OBJECT

  public:
    explicit BusyLine(const QString& text, QWidget* parent = nullptr);
    void set_text(const QString& text);
    QString text() const;
    QLabel* label() const { return label_; }

  private:
    QLabel* label_ = nullptr;
};

// Fills its parent: a larger spinner over the text, centred both ways, in the muted colour.
class LoadingPlaceholder : public QWidget {
    Q_OBJECT

  public:
    explicit LoadingPlaceholder(const QString& text, QWidget* parent = nullptr);
    void set_text(const QString& text);
    QString text() const;
    QLabel* label() const { return label_; }

  private:
    void restyle();

    QLabel* label_ = nullptr;
};

// Fills its parent: the faded icon, the title, the description when there is one and the button
// when there is one, centred one under the other.
class EmptyState : public QWidget {
    Q_OBJECT

  public:
    EmptyState(const QString& icon, const QString& title,
               const std::optional<QString>& description = std::nullopt, QWidget* button = nullptr,
               QWidget* parent = nullptr);
    void set_icon(const QString& icon);
    void set_title(const QString& title);
    void set_description(const std::optional<QString>& description);
    QLabel* title_label() const { return title_; }
    QLabel* description_label() const { return description_; }
    kit::IconLabel* icon() const { return icon_; }
    QWidget* button() const { return button_; }

  private:
    void restyle();

    kit::IconLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* button_ = nullptr;
};

BusyLine* text_item(const QString& text, QWidget* parent = nullptr);
LoadingPlaceholder* label_item(const QString& text, QWidget* parent = nullptr);
EmptyState* icon_item(const QString& icon, const QString& title,
                      const std::optional<QString>& description = std::nullopt,
                      QWidget* button = nullptr, QWidget* parent = nullptr);
// `text_id` names the label of the error's text, for the views that look it up.
kit::ErrorPanel* error_item(const QString& error,
                            const QString& text_id = QStringLiteral("error-text"),
                            QWidget* parent = nullptr);
// Wraps a button group so its buttons read as one segmented control; the frame keeps its
// natural size.
QFrame* segmented_frame(QWidget* group, QWidget* parent = nullptr);

}  // namespace velmo::ui::content::status_bar
