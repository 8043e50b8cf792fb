/*
 * Builds the widgets a task dialog is put together from, and the short texts that go with a
 * running task. text_css supplies the font and colour declarations for the labels. field_row is
 * the common two-part row, and footer_row and task_footer end in it. The time and percentage
 * helpers are pure functions of their arguments, while the widget builders return a finished
 * widget that the given parent owns. Labels that may hold long names use ElidedLabel, so that a
 * long text is cut and does not widen the dialog.
 */
#include <QClipboard>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/brand/engine_icon.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/task_dialog/elided_label.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::task_dialog {

using detail::ElidedLabel;

namespace {

QLabel* label(const QString& text, const QString& css, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(css);
    return l;
}

}  // namespace

// Returns bare declarations without a selector, so the result can be a widget's whole style sheet
// or go inside the braces of a rule, as error_list_box does. An empty color_key means
// "foreground", and a weight of 0 leaves font-weight out.
QString text_css(double rem_size, std::string_view color_key, int weight) {
    QString css = QStringLiteral("font-size: %1px;").arg(kit::rem_px(rem_size));
    // Always a colour of the theme, so dark mode never draws the palette's dark text.
    const std::string_view key = color_key.empty() ? std::string_view("foreground") : color_key;
    css += QStringLiteral(" color: %1;").arg(kit::css_color(kit::Theme::global().color(key)));
    if (weight) css += QStringLiteral(" font-weight: %1;").arg(weight);
    return css;
}

// Both widgets move into the row, which then owns them. Either may be null: without a left widget
// the empty box still takes the stretch and pushes the right one to the edge.
QWidget* field_row(QWidget* left, QWidget* right, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, kit::rem_px(0.25), 0, 0);
    layout->setSpacing(kit::rem_px(0.5));
    auto* left_box = new QWidget(row);
    left_box->setMinimumWidth(0);
    // Ignoring the size hint lets the left part give way when space is short, while the right
    // widget, with stretch 0, keeps the width it asks for.
    left_box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* left_layout = new QVBoxLayout(left_box);
    left_layout->setContentsMargins(0, 0, 0, 0);
    if (left) {
        left->setParent(left_box);
        left_layout->addWidget(left);
    }
    layout->addWidget(left_box, 1, Qt::AlignVCenter);
    if (right) {
        right->setParent(row);
        layout->addWidget(right, 0, Qt::AlignVCenter);
    }
    return row;
}

QWidget* footer_row(QWidget* left, kit::Button* button, QWidget* parent) {
    return field_row(left, button, parent);
}

QWidget* target_line(storage::DbKind kind, const QString& connection, const QString& database,
                     const std::string& copy_id, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName("task-target-line");
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    layout->addWidget(brand::engine_icon(kind, 2.25, line), 0, Qt::AlignVCenter);
    auto* names = new QWidget(line);
    auto* names_layout = new QHBoxLayout(names);
    names_layout->setContentsMargins(0, 0, 0, 0);
    names_layout->setSpacing(0);
    auto* name = new ElidedLabel(connection, names);
    name->setObjectName("task-connection-name");
    name->setStyleSheet(text_css(0.875));
    names_layout->addWidget(name, 0);
    auto* separator = label(QStringLiteral(" \u00b7 "), text_css(0.875, "muted.foreground"), names);
    // The separator keeps its width. The two names around it have no least width and are cut
    // instead.
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    names_layout->addWidget(separator, 0);
    auto* db = new ElidedLabel(database, names);
    db->setObjectName("task-database-name");
    // The family is set through the font because the style sheet below carries only size and
    // colour, so the two do not compete.
    QFont mono = db->font();
    mono.setFamily(kit::Theme::global().mono_font_family());
    db->setFont(mono);
    db->setStyleSheet(text_css(0.875));
    // The copy text is passed apart from the label, since the label's own text may be cut with an
    // ellipsis.
    names_layout->addWidget(kit::copy_button(copy_id, db, database, names), 1);
    layout->addWidget(names, 1);
    return line;
}

std::string percent_text(float fraction) {
    const float x = std::clamp(fraction, 0.0f, 1.0f);
    const float percent = std::nearbyintf(100.0f * x);  // the default rounding: half to even
    return std::to_string(static_cast<int>(percent)) + "%";
}

// Assumes the rest goes at the average speed so far: elapsed * (1 - x) / x. With a quarter done
// after 30 s the ratio is 3, so 90 s remain. A finished task gives 0, not an empty result.
std::optional<std::uint64_t> remaining_seconds(float fraction, std::chrono::nanoseconds elapsed) {
    const float x = std::clamp(fraction, 0.0f, 1.0f);
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Too early for an estimate: under 5% done, or under two whole seconds (1.9 s counts as 1).
    // This also keeps x away from zero in the division below and limits the ratio to about 19.
    if (x < 0.05f || whole_seconds < 2) return std::nullopt;
    const float ratio = (1.0f - x) / x;
    const double seconds =
        static_cast<double>(ratio) * (static_cast<double>(elapsed.count()) / 1e9);
    // Rounding to nanoseconds before the whole-number division keeps a tiny floating-point error
    // from costing a second: 89.9999999999 becomes 90 and not 89.
    const auto nanos = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
    return nanos / 1'000'000'000u;
}

// Minutes are not split into hours: 65 reads "1:05" and 3725 reads "62:05".
std::string minutes_seconds(std::uint64_t seconds) {
    const std::uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

QWidget* done_stat(const QString& label_text, const QString& value, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName("task-stat");
    const kit::Theme& theme = kit::Theme::global();
    // The rule names the tile's id because QLabel is a QFrame too. Without the id the labels
    // inside would get the background and rounded corners as well.
    tile->setStyleSheet(QStringLiteral("QFrame#task-stat { background: %1; border-radius: %2px; }")
                            .arg(kit::css_color(theme.color("secondary.background")))
                            .arg(std::lround(theme.radius())));
    // The layout alone decides the width, so tiles side by side are not sized by the length of
    // their values.
    tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(tile);
    const int pad = kit::rem_px(0.75);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kit::rem_px(0.125));
    auto* value_label = new ElidedLabel(value, tile);
    value_label->setObjectName("task-stat-value");
    value_label->setStyleSheet(text_css(1.125, {}, 600));
    column->addWidget(value_label);
    auto* caption = label(label_text, text_css(0.75, "muted.foreground"), tile);
    caption->setObjectName("task-stat-label");
    column->addWidget(caption);
    return tile;
}

QWidget* error_box(const QString& message, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName("transfer-error");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMaximumHeight(160);
    auto* text = label(message, text_css(0.875, "danger.background"), area);
    text->setObjectName("transfer-error-text");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    area->setWidget(text);
    area->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // As high as its text, up to the cap.
    text->adjustSize();
    // With the maximum of 160 set above, text measuring 60 gives a least height of 64, and text
    // measuring 400 gives 160 and scrolls. The floor of 200 stands in for a width that has not
    // been laid out yet.
    area->setMinimumHeight(std::min(160, text->heightForWidth(std::max(200, area->width())) + 4));
    return area;
}

QPlainTextEdit* error_list_box(const QString& message, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName("restore-errors");
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; %1 }")
                            .arg(text_css(0.875, "danger.background")));
    view->setPlainText(message);
    // Must come after setPlainText, because the height is worked out from the document's text.
    fit_error_list(view);
    return view;
}

// Starts afresh on each call, so it can be called again once the view's width or text has changed.
void fit_error_list(QPlainTextEdit* view) {
    constexpr int kMaxHeight = 160;
    // Beyond this many characters the text fills the box whatever the width: it is not measured.
    constexpr int kMeasuredChars = 4000;
    int height = kMaxHeight;
    if (view->document()->characterCount() <= kMeasuredChars) {
        // The pixel size repeats the one in error_list_box's style sheet, so the measurement does
        // not depend on whether the view's font has already taken it over. The two have to change
        // together.
        QFont font = view->font();
        font.setPixelSize(kit::rem_px(0.875));
        const int width = std::max(200, view->width()) - 8;
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, width, 100000), Qt::TextWordWrap, view->document()->toPlainText());
        // Text measuring 50 gives a box of 62, and anything from 148 up gives the full 160.
        height = std::min(kMaxHeight, needed.height() + 12);
    }
    view->setFixedHeight(height);
}

// The control must not be null. The form layout makes the label itself and takes the control into
// the field.
QWidget* labelled_field(const QString& label_text, QWidget* control, QWidget* parent) {
    auto* field = new QWidget(parent);
    auto* form = new QFormLayout(field);
    form->setContentsMargins(0, 0, 0, 0);
    control->setMinimumWidth(0);
    form->addRow(label_text, control);
    return field;
}

// While running there is a single Stop button, otherwise Cancel and the action. Stop and Cancel
// both call on_cancel, which is not told which of them was pressed. on_action is not connected
// while running, so the task cannot be started a second time from here.
QWidget* task_footer(const FooterIds& ids, QWidget* left, bool running, const QString& action_label,
                     bool action_disabled, std::function<void()> on_cancel,
                     std::function<void()> on_action, QWidget* parent) {
    // Made without a parent, as field_row takes it over at the end.
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    // The click handler holds a share of the callback, so it lives as long as the connection does.
    // An empty callback makes the click do nothing.
    auto cancel = std::make_shared<std::function<void()>>(std::move(on_cancel));
    if (running) {
        auto* stop = new kit::Button(kit::ButtonStyle::Outline, QString(), buttons);
        stop->setObjectName(ids.stop);
        kit::set_text_following_language(stop, "common.stop");
        QObject::connect(stop, &QPushButton::clicked, stop, [cancel] {
            if (*cancel) (*cancel)();
        });
        row->addWidget(stop);
    } else {
        auto* close = new kit::Button(kit::ButtonStyle::Outline, QString(), buttons);
        close->setObjectName(ids.cancel);
        kit::set_text_following_language(close, "common.cancel");
        QObject::connect(close, &QPushButton::clicked, close, [cancel] {
            if (*cancel) (*cancel)();
        });
        row->addWidget(close);
        auto* action =
            new kit::Button(kit::ButtonStyle::Primary, kit::plain_label(action_label), buttons);
        action->setObjectName(ids.action);
        action->setEnabled(!action_disabled);
        auto act = std::make_shared<std::function<void()>>(std::move(on_action));
        QObject::connect(action, &QPushButton::clicked, action, [act] {
            if (*act) (*act)();
        });
        row->addWidget(action);
    }
    return field_row(left, buttons, parent);
}

}  // namespace velmo::ui::task_dialog
