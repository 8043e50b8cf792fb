#include "ui/preferences_window/theme_mode_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::preferences_window {

using app_state::ThemePreference;

ThemeModeRow::ThemeModeRow(ThemePreference current,
                           std::function<void(ThemePreference)> on_choose, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new QLabel(kit::tr("prefs.theme.mode")));
    auto* description = new QLabel(kit::tr("prefs.theme.mode_description_windows"));
    const auto muted = [description] {
        description->setStyleSheet(QStringLiteral("color: %1;").arg(
            kit::Theme::global().color("muted.foreground").name()));
    };
    muted();
    connect(&kit::Theme::global(), &kit::Theme::changed, description, muted);
    texts->addWidget(description);
    row->addLayout(texts, 1);

    choice_ = new QComboBox();
    choice_->setObjectName(QStringLiteral("theme-appearance"));
    const std::pair<ThemePreference, const char*> items[] = {
        {ThemePreference::System, "prefs.theme.system"},
        {ThemePreference::Light, "prefs.theme.light"},
        {ThemePreference::Dark, "prefs.theme.dark"},
    };
    for (const auto& [value, key] : items) {
        choice_->addItem(kit::tr(key), static_cast<int>(value));
        if (value == current) choice_->setCurrentIndex(choice_->count() - 1);
    }
    connect(choice_, &QComboBox::activated, this, [this, on_choose = std::move(on_choose)](int i) {
        if (on_choose) on_choose(static_cast<ThemePreference>(choice_->itemData(i).toInt()));
    });
    row->addWidget(choice_);
}

}  // namespace velmo::ui::preferences_window
