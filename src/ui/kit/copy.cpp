/*
 * Puts text on the clipboard, announces it with a toast and runs the hover card of CopyButton.
 * Ordinary texts go through a QString; long ones are gathered as UTF-8 in ClipboardText, whose
 * finish yields the ClipboardBytes that copy_utf8_with_notice_in_window takes. For the card, enter
 * and leave events of the trigger and of the card itself start and stop two single-shot timers,
 * one opening it and one closing it.
 */
#include "ui/kit/copy.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/i18n.h"
#include "lib/utf8.h"
#include "ui/kit/button.h"
#include "ui/kit/popup_place.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::kit {
namespace {

bool ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void write_clipboard(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

Notification copy_notice(const QString& what) {
    return make_notification(ToastKind::Success, copied_what_text(what));
}

constexpr double kCardMaxWidthRem = 28.0;

// Bytes mended a piece of about this size at a time, so a long text is never whole in UTF-16.
constexpr qsizetype kMendPiece = qsizetype{1} << 20;

// A piece may start at any byte but a continuation byte, where no sequence is left open, and
// not at EF, where a QString of the piece would drop a byte-order mark the whole text keeps.
bool mend_may_cut_before(char byte) {
    // Where char is signed, bytes from 0x80 up are negative and would all pass the first test
    // below without this cast.
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 || (b >= 0xC0 && b != 0xEF);
}

// Through resize, which grows the buffer in place where the allocator can: append may move the
// whole text at each growth.
void append_in_place(QByteArray& bytes, const char* data, qsizetype size) {
    // The old size is read before resize, as it is where the new bytes go. `data` must not point
    // into `bytes`, whose buffer may move.
    const qsizetype at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, static_cast<std::size_t>(size));
}

// What a QString of `bytes` gives back as UTF-8, each bad sequence replaced.
QByteArray mended_utf8(const QByteArray& bytes) {
    QByteArray out;
    // An estimate, not a limit: a single stray FF byte comes back as the three bytes of the
    // replacement character.
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        // The cut only moves forward from here. If it falls on the second byte of a three-byte
        // sequence, the loop passes two bytes and the piece ends after the whole character, two
        // bytes longer than kMendPiece.
        qsizetype end = std::min(at + kMendPiece, bytes.size());
        while (end < bytes.size() && !mend_may_cut_before(bytes.at(end))) ++end;
        const QByteArray piece = QString::fromUtf8(bytes.constData() + at, end - at).toUtf8();
        append_in_place(out, piece.constData(), piece.size());
        at = end;
    }
    return out;
}

}  // namespace

std::string copied_what_text(std::string_view what) {
    if (what.empty()) return lib::i18n::translate("common.copied");
    std::string value(what);
    // The blank travels inside the value, so "JSON" is filled in as " JSON". front() relies on the
    // empty case having returned above.
    if (lib::i18n::locale() == "zh-CN" && ascii_alnum(what.front())) value = " " + value;
    return lib::i18n::translate("common.copied_what", {{"what", value}});
}

QString copied_what_text(const QString& what) {
    return QString::fromStdString(copied_what_text(what.toStdString()));
}

void copy_with_notice_in_window(const QString& text, const std::optional<QString>& what,
                                QWidget* window) {
    write_clipboard(text);
    if (!what) return;
    push_notification(window, copy_notice(*what));
}

void ClipboardText::append(std::string_view piece) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (piece.empty()) return;
    // The check and the buffer must get the same pieces in the same order, since finish applies
    // the verdict to bytes_.
    check_.add(piece);
    append_in_place(bytes_, piece.data(), static_cast<qsizetype>(piece.size()));
}

// Callable only on an rvalue, because the valid path moves the buffer out. Both paths drop a
// leading byte-order mark: the mended one when its first piece passes through a QString, the valid
// one by removing three bytes.
ClipboardBytes ClipboardText::finish() && {
    // The bytes a QString of the text would give as UTF-8, which every paste of it reads.
    if (!check_.valid()) return ClipboardBytes(mended_utf8(bytes_));
    // A QString of the text drops a leading byte-order mark, so its paste never had one.
    if (bytes_.startsWith("\xef\xbb\xbf")) bytes_.remove(0, 3);
    return ClipboardBytes(std::move(bytes_));
}

QByteArray copy_utf8_with_notice_in_window(ClipboardBytes text, const std::optional<QString>& what,
                                           QWidget* window) {
    QByteArray utf8 = std::move(text).take();
    if (auto* clipboard = QGuiApplication::clipboard()) {
        // The clipboard takes ownership of this object. The QByteArray in it shares its buffer
        // with the one returned, so a long text is not copied.
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), utf8);
        clipboard->setMimeData(data);
    }
    if (what) push_notification(window, copy_notice(*what));
    return utf8;
}

void copy_with_notice(const std::string& text, const std::optional<QString>& what,
                      const QPointer<QWidget>& window) {
    // The text is written before this returns; only the notice waits.
    write_clipboard(QString::fromStdString(text));
    if (!what) return;
    notify_window_deferred(window, copy_notice(*what));
}

std::string element_id_text(const ElementId& id) {
    if (const auto* fixed = std::get_if<std::string>(&id)) return *fixed;
    // The pair {"row", 3} gives "row-3", and the overload below with the part "copy" gives
    // "row-3-copy".
    const auto& [name, index] = std::get<std::pair<std::string, std::size_t>>(id);
    return name + "-" + std::to_string(index);
}

std::string element_id_text(const ElementId& id, std::string_view part) {
    return element_id_text(id) + "-" + std::string(part);
}

CopyButton::CopyButton(ElementId id, QWidget* trigger, QString text, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), trigger_(trigger), text_(std::move(text)) {
    setObjectName(QString::fromStdString(element_id_text(id_)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (trigger_) {
        layout->addWidget(trigger_);
        trigger_->installEventFilter(this);
    }
    open_timer_ = new QTimer(this);
    open_timer_->setSingleShot(true);
    open_timer_->setInterval(kHoverCardOpenMs);
    connect(open_timer_, &QTimer::timeout, this, &CopyButton::open_card);
    close_timer_ = new QTimer(this);
    close_timer_->setSingleShot(true);
    close_timer_->setInterval(kHoverCardCloseMs);
    connect(close_timer_, &QTimer::timeout, this, &CopyButton::close_card);
}

CopyButton::~CopyButton() {
    // The card is a window without a parent, so Qt would not delete it with this widget. Done
    // here, its last events still find the members that eventFilter reads.
    delete card_.data();
}

void CopyButton::set_text(QString text) {
    text_ = std::move(text);
    // The copy button reads text_ at the click, so only the label needs the new text.
    if (card_) card_->findChild<QLabel*>()->setText(text_);
}

void CopyButton::ensure_card() {
    if (card_) return;
    const auto& theme = Theme::global();
    // A tool-tip window: it floats over the trigger and never takes the focus.
    card_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    card_->setObjectName(QString::fromStdString(element_id_text(id_, "card")));
    card_->setAttribute(Qt::WA_ShowWithoutActivating);
    card_->setMaximumWidth(rem_px(kCardMaxWidthRem));
    // A QLabel is a QFrame too: without the object name in the selector the border would also be
    // drawn around the text.
    card_->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3;"
                                        " border-radius: %4px; }")
                             .arg(card_->objectName(), css_color(theme.color("background")),
                                  css_color(theme.color("border")))
                             .arg(theme.radius()));
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(rem_px(0.5));
    auto* label = new QLabel(text_, card_);
    label->setWordWrap(true);
    // Text that contains markup is shown as it is written, the same as it is copied.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(0);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(css_color(theme.color("foreground")))
                             .arg(rem_px(0.875)));
    row->addWidget(label, 1, Qt::AlignTop);
    copy_ = new Button(ButtonStyle::Ghost, QString(), card_);
    copy_->setObjectName(QString::fromStdString(element_id_text(id_, "copy")));
    copy_->set_size(ButtonSize::Small);
    copy_->set_compact(true);
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    // Without its icon the button would be blank, so it shows the word instead.
    if (copy_->icon().isNull()) copy_->setText(kit::tr("common.copy"));
    copy_->setToolTip(kit::tr("common.copy"));
    row->addWidget(copy_, 0, Qt::AlignTop);
    connect(copy_, &QPushButton::clicked, this,
            [this] { copy_with_notice_in_window(text_, kit::tr("common.text_label"), window()); });
    // Set together with the filter, so eventFilter can compare the pointer without touching card_.
    card_object_ = card_;
    card_->installEventFilter(this);
}

void CopyButton::open_card() {
    ensure_card();
    close_timer_->stop();
    const int width =
        std::min(card_->maximumWidth(), std::max(trigger_ ? trigger_->width() : 0, 240));
    // Fixed before adjustSize, because the height of the wrapped label depends on its width.
    card_->setFixedWidth(width);
    card_->adjustSize();
    const QWidget* anchor = trigger_ ? trigger_ : this;
    place_popup(card_, anchor, 4);
    card_->show();
}

void CopyButton::close_card() {
    // A pending opening is dropped too, or the card would come up again after being closed.
    open_timer_->stop();
    if (card_) card_->hide();
}

bool CopyButton::card_open() const {
    return card_ && card_->isVisible();
}

void CopyButton::pointer_in() {
    // Moving from the trigger to the card leaves one and enters the other: the entry stops the 300
    // ms countdown that the leave began, so the card stays up across the gap between them.
    close_timer_->stop();
    // No text, no card.
    if (!card_open() && !text_.isEmpty()) open_timer_->start();
}

void CopyButton::pointer_out() {
    open_timer_->stop();
    // When the card is not up, stopping the open timer was enough: a pointer that leaves after 200
    // of the 600 ms shows nothing.
    if (card_open()) close_timer_->start();
}

bool CopyButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trigger_ || watched == card_object_) {
        if (event->type() == QEvent::Enter) pointer_in();
        if (event->type() == QEvent::Leave) pointer_out();
    }
    // Events are only observed here, so the trigger still gets its own hover and clicks.
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo::ui::kit
