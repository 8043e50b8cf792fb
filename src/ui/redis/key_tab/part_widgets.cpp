/*
 * Builds the small widgets shared by a key tab's parts and applies their theme colours and type
 * sizes. Each builder hands back a widget parented to the caller's, so Qt deletes it with that
 * parent. A chip takes three calls that belong together: chip_label makes a rich-text label,
 * chip_html makes the markup for it, and style_chip paints it with the theme's current colours.
 */
#include "ui/redis/key_tab/part_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "lib/i18n.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/large_text_view.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::key_tab {

kit::Button* tab_button(QWidget* parent, const char* id, const char* label, const char* icon) {
    auto* b = new kit::Button(QString(), parent);
    // Without a label the button keeps its empty text and shows only the icon.
    if (label) kit::set_text_following_language(b, label);
    b->setObjectName(id);
    b->set_size(kit::ButtonSize::Small);
    b->set_compact(true);
    if (icon) b->set_icon_path(icon);
    return b;
}

QString refresh_tooltip() {
    return shortcuts::text_naming_key("redis.key_tab.refresh_shortcut", "data.refresh");
}

QLabel* chip_label(QWidget* parent, const char* id) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Both parts are escaped because the label renders rich text: a value such as "<b>" appears
// literally. The three-argument arg() fills all places in one pass, so a "%2" inside a value is
// not substituted again.
QString chip_html(const QString& label, const QString& value) {
    const auto& theme = kit::Theme::global();
    return QStringLiteral("<span style='color:%1'>%2</span>&nbsp;%3")
        .arg(theme.color("muted.foreground").name(), label.toHtmlEscaped(), value.toHtmlEscaped());
}

void style_chip(QLabel* label) {
    const auto& theme = kit::Theme::global();
    // The background keeps its alpha channel through HexArgb; the plain name() would drop it.
    label->setStyleSheet(QStringLiteral("QLabel { border-radius: 9px; padding: 1px 8px; font-size: "
                                        "%3px; background: %1; color: %2; }")
                             .arg(theme.color("secondary.background").name(QColor::HexArgb),
                                  theme.color("foreground").name())
                             .arg(kit::rem_px(0.75)));
}

void use_small_type(QWidget* widget) {
    // Starts from the widget's own font so that family and weight stay as they are.
    QFont font = widget->font();
    font.setPixelSize(kit::rem_px(0.75));
    widget->setFont(font);
}

kit::ChoiceStrip* choice_row(QWidget* parent, QHBoxLayout* row, const QString& id,
                             std::vector<const char*> labels,
                             std::function<void(std::size_t)> on_change) {
    auto* strip = new kit::ChoiceStrip(id, std::move(labels), std::move(on_change), parent);
    row->addWidget(strip);
    return strip;
}

void use_face_for(kit::LazyTextEditor* editor, ValueViewMode mode) {
    // QFont() is the application's default font, so leaving Hex undoes the fixed-width face.
    const QFont face = mode == ValueViewMode::Hex ? kit::mono_font() : QFont();
    // Set on the view too: the application's style sheet matches it and would not pass the
    // container's font down.
    editor->setFont(face);
    editor->view()->setFont(face);
}

}  // namespace velmo::ui::redis::key_tab
