#pragma once

// The check that a view built in one theme and switched live to the other looks as one built
// fresh in that other theme, shown at the switch or built hidden and shown later: each part's own
// style sheet and resolved colours, and the drawn image. The application's look must be
// installed, so the switch comes as in the program.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/interface_size.h"
#include "support/qt_application.h"
#include "ui/kit/enter_fade.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/theme.h"

namespace velmo::test {

// Sets the theme's mode for a test and puts the mode and configurations it had back when the
// test ends: views built meanwhile may apply the preferences' theme.
class ThemeMode {
  public:
    ThemeMode() = default;
    ThemeMode(const ThemeMode&) = delete;
    ThemeMode& operator=(const ThemeMode&) = delete;
    ~ThemeMode() {
        theme_.set_configs(light_, dark_config_);
        theme_.set_dark(dark_);
        run_queued_events();
    }

    void set(bool dark) const { theme_.set_dark(dark); }

  private:
    ui::kit::Theme& theme_ = ui::kit::Theme::global();
    bool dark_ = theme_.is_dark();
    ui::kit::SharedThemeConfig light_ = theme_.light_config();
    ui::kit::SharedThemeConfig dark_config_ = theme_.dark_config();
};

// The shown parts of `view`, itself first, in the order they were made.
inline std::vector<QWidget*> shown_parts(QWidget* view) {
    std::vector<QWidget*> parts{view};
    for (QWidget* part : view->findChildren<QWidget*>())
        if (part->isVisibleTo(view)) parts.push_back(part);
    return parts;
}

inline QString part_name(const QWidget* part) {
    return QString::fromLatin1(part->metaObject()->className()) + " " + part->objectName();
}

// What a part shows of the theme: its own sheet and the colours its palette resolved to.
inline std::string part_colors(const QWidget* part) {
    static constexpr std::pair<QPalette::ColorRole, const char*> kRoles[] = {
        {QPalette::Window, "window"},
        {QPalette::WindowText, "window-text"},
        {QPalette::Base, "base"},
        {QPalette::Text, "text"},
        {QPalette::Button, "button"},
        {QPalette::ButtonText, "button-text"},
        {QPalette::Highlight, "highlight"},
        {QPalette::HighlightedText, "highlighted-text"},
        {QPalette::PlaceholderText, "placeholder"}};
    QString line = part_name(part) + " sheet={" + part->styleSheet() + "}";
    for (const auto& [role, name] : kRoles)
        line += QStringLiteral(" %1=%2").arg(QLatin1String(name),
                                             part->palette().color(role).name(QColor::HexArgb));
    return line.toStdString();
}

namespace theme_follow_detail {

struct Built {
    std::unique_ptr<QWidget> host;
    QWidget* part = nullptr;
};

inline Built build(const SizedView& view, bool shown) {
    auto host = std::make_unique<QWidget>();
    host->resize(1200, 700);
    if (shown) host->show();
    QWidget* part = build_shown_with_host(view, host.get());
    return {std::move(host), part};
}

// No fade or slide of the view still moving: a drawing taken mid-way differs for its own reasons.
inline bool motion_settled(const QWidget* view) {
    for (const auto* box : view->findChildren<ui::kit::motion::Animated*>())
        if (box->animating()) return false;
    for (const auto* fade : view->findChildren<ui::kit::motion::EnterFade*>())
        if (fade->animating()) return false;
    for (const auto* animation : view->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) return false;
    return true;
}

inline QImage image_of(QWidget* part) {
    return part->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The innermost parts whose drawing differs: parts none of whose shown children differ too.
inline std::vector<std::string> differing_drawings(QWidget* got, QWidget* want) {
    const std::vector<QWidget*> got_parts = shown_parts(got);
    const std::vector<QWidget*> want_parts = shown_parts(want);
    std::vector<bool> differs(got_parts.size(), false);
    for (std::size_t k = 0; k < got_parts.size(); ++k)
        differs[k] = image_of(got_parts[k]) != image_of(want_parts[k]);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < got_parts.size(); ++k) {
        if (!differs[k]) continue;
        bool inner = true;
        for (std::size_t c = 0; c < got_parts.size() && inner; ++c)
            if (c != k && differs[c] && got_parts[k]->isAncestorOf(got_parts[c])) inner = false;
        if (inner) names.push_back(part_name(got_parts[k]).toStdString());
    }
    return names;
}

}  // namespace theme_follow_detail

inline void expect_views_follow_theme_switch(const std::vector<SizedView>& views) {
    using theme_follow_detail::Built;
    const ThemeMode mode;
    for (const bool to_dark : {true, false}) {
        const char* direction = to_dark ? "light -> dark" : "dark -> light";
        mode.set(!to_dark);
        ASSERT_TRUE(run_queued_events());
        std::vector<Built> shown;
        std::vector<Built> hidden;
        for (const SizedView& view : views) {
            shown.push_back(theme_follow_detail::build(view, true));
            hidden.push_back(theme_follow_detail::build(view, false));
        }
        ASSERT_TRUE(run_queued_events());
        mode.set(to_dark);
        ASSERT_TRUE(run_queued_events());
        for (Built& built : hidden) built.host->show();
        std::vector<Built> fresh;
        for (const SizedView& view : views) fresh.push_back(theme_follow_detail::build(view, true));
        // Both drawn at one size, as a layout would give it; each nested layout takes in its
        // child's new size at a request of its own.
        for (std::size_t i = 0; i < views.size(); ++i) {
            shown[i].part->resize(fresh[i].part->size());
            hidden[i].part->resize(fresh[i].part->size());
        }
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(run_queued_events());
        for (const auto* all : {&shown, &hidden, &fresh})
            for (const Built& built : *all)
                ASSERT_TRUE(process_events_until(
                    [&] { return theme_follow_detail::motion_settled(built.host.get()); }));
        for (std::size_t i = 0; i < views.size(); ++i) {
            const std::vector<QWidget*> want = shown_parts(fresh[i].part);
            for (const auto& [when, built] :
                 {std::pair{"shown", &shown[i]}, std::pair{"built hidden", &hidden[i]}}) {
                const std::vector<QWidget*> got = shown_parts(built->part);
                if (got.size() != want.size()) {
                    std::vector<std::string> got_names;
                    std::vector<std::string> want_names;
                    for (QWidget* part : got) got_names.push_back(part_name(part).toStdString());
                    for (QWidget* part : want) want_names.push_back(part_name(part).toStdString());
                    EXPECT_EQ(got_names, want_names)
                        << views[i].name << " " << when << " " << direction << ": shown parts";
                    continue;
                }
                bool same_colors = true;
                for (std::size_t k = 0; k < want.size(); ++k) {
                    const std::string got_colors = part_colors(got[k]);
                    const std::string want_colors = part_colors(want[k]);
                    same_colors = same_colors && got_colors == want_colors;
                    EXPECT_EQ(got_colors, want_colors)
                        << views[i].name << " " << when << " " << direction;
                }
                // Colours a part paints itself show only in its drawing.
                if (same_colors) {
                    EXPECT_EQ(theme_follow_detail::differing_drawings(built->part, fresh[i].part),
                              std::vector<std::string>{})
                        << views[i].name << " " << when << " " << direction << ": drawn apart";
                }
            }
        }
    }
}

}  // namespace velmo::test
