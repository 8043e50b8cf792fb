#pragma once

// Copy feedback: every copy to the clipboard that the user starts ends in the same success toast,
// "Copied <what>" in the active language.

#include <QByteArray>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lib/utf8.h"

class QTimer;

namespace velmo::ui::kit {

class Button;

// "Copied %{what}" with `what` ("Copied" for an empty one). In exactly "zh-CN" a what that starts
// with an ASCII letter or digit gets one blank before it.
std::string copied_what_text(std::string_view what);
QString copied_what_text(const QString& what);

// Writes `text` to the clipboard; with a `what`, shows the notice in the window of `window` at
// once.
void copy_with_notice_in_window(const QString& text, const std::optional<QString>& what,
                                QWidget* window);
// A UTF-8 text in the bytes the clipboard keeps, as ClipboardText::finish gives them.
class ClipboardBytes {
  public:
    const QByteArray& bytes() const { return bytes_; }
    QByteArray take() && { return std::move(bytes_); }

  private:
    friend class ClipboardText;
    explicit ClipboardBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QByteArray bytes_;
};

// A UTF-8 text gathered piece by piece, never held whole as UTF-16, and checked a piece at a time
// on the thread that gathers it, so a long copy costs the event loop nothing at its end.
class ClipboardText {
  public:
    void append(std::string_view piece);
    // The bytes a QString of the whole would give: a leading byte-order mark dropped, and bytes
    // that are not UTF-8 mended a piece at a time, each bad sequence replaced.
    ClipboardBytes finish() &&;

  private:
    QByteArray bytes_;
    lib::Utf8Check check_;
};

// The same for a text already in the clipboard's bytes, which this hands over and returns.
QByteArray copy_utf8_with_notice_in_window(ClipboardBytes text, const std::optional<QString>& what,
                                           QWidget* window);
// The same, the notice pushed after the current event (and dropped when the window is gone).
void copy_with_notice(const std::string& text, const std::optional<QString>& what,
                      const QPointer<QWidget>& window);

// An element id: a fixed text or a name with an index.
using ElementId = std::variant<std::string, std::pair<std::string, std::size_t>>;
// "name" or "name-index".
std::string element_id_text(const ElementId& id);
// The id of a part of an element: "<id>-<part>".
std::string element_id_text(const ElementId& id, std::string_view part);

// Open and close delays of the hover card, in milliseconds.
inline constexpr int kHoverCardOpenMs = 600;
inline constexpr int kHoverCardCloseMs = 300;

// A wrapper that shows `trigger` unchanged and, once the pointer rests on it, a card with the full
// text and a copy button that copies it with the notice "Copied text". An empty text opens no card.
class CopyButton : public QWidget {
    Q_OBJECT

  public:
    CopyButton(ElementId id, QWidget* trigger, QString text, QWidget* parent = nullptr);
    ~CopyButton() override;

    void set_text(QString text);
    const QString& text() const { return text_; }
    QWidget* trigger() const { return trigger_; }
    // The card (null until first opened) and its copy button.
    QFrame* card() const { return card_; }
    Button* card_copy_button() const { return copy_; }
    void open_card();
    void close_card();
    bool card_open() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ensure_card();
    void pointer_in();
    void pointer_out();

    ElementId id_;
    QWidget* trigger_ = nullptr;
    QString text_;
    QPointer<QFrame> card_;
    // What the card's events name: the last of them come from its own ~QWidget, when reading
    // card_ would cast an object that is no longer a frame.
    const QObject* card_object_ = nullptr;
    Button* copy_ = nullptr;
    QTimer* open_timer_ = nullptr;
    QTimer* close_timer_ = nullptr;
};

inline CopyButton* copy_button(ElementId id, QWidget* trigger, QString text,
                               QWidget* parent = nullptr) {
    return new CopyButton(std::move(id), trigger, std::move(text), parent);
}

}  // namespace velmo::ui::kit
