#include "ui/preferences_window/theme_mode_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/follow_font.h"
#include "ui/kit/segmented.h"
#include "ui/kit/text.h"
#include "ui/preferences_window/settings_page.h"

namespace velmo::ui::preferences_window {

using app_state::ThemePreference;

ThemeModeRow::ThemeModeRow(ThemePreference current, std::function<void(ThemePreference)> on_choose,
                           QWidget* parent)
    : QWidget(parent), current_(current), on_choose_(std::move(on_choose)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // The texts wrap so that the control keeps its room in a narrow window.
    auto* title = new QLabel(kit::tr("prefs.theme.mode"));
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* description = new QLabel(kit::tr("prefs.theme.mode_description_windows"));
    description->setWordWrap(true);
    mute(description);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    strip_ = new kit::SegmentedStrip();
    row->addWidget(strip_);
    set_current(current);
    // 240 px, or wider where a large text size needs it for each mode's name to read whole.
    kit::follow_text_size(
        strip_, [strip = strip_] { strip->setMinimumWidth(std::max(240, strip->whole_width())); });
}

void ThemeModeRow::set_current(ThemePreference current) {
    current_ = current;
    strip_->build<ThemePreference>(
        QStringLiteral("theme-appearance"),
        kit::segment_pairs<ThemePreference>(
            {{ThemePreference::System, kit::tr("prefs.theme.system")},
             {ThemePreference::Light, kit::tr("prefs.theme.light")},
             {ThemePreference::Dark, kit::tr("prefs.theme.dark")}}),
        current_,
        [this](const ThemePreference& chosen) {
            if (on_choose_) on_choose_(chosen);
        },
        false);
    // Each button is known by its mode's word rather than its place.
    const char* words[] = {"system", "light", "dark"};
    for (int i = 0; i < 3; ++i)
        if (auto* button =
                strip_->findChild<QWidget*>(QStringLiteral("theme-appearance-%1").arg(i)))
            button->setObjectName(QLatin1String(words[i]));
}

}  // namespace velmo::ui::preferences_window
