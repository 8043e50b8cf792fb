#pragma once

// Walks a window by Tab as a keyboard user does, and checks the walk reads as the page does.

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "support/qt_application.h"
#include "ui/kit/segmented.h"

namespace velmo::test {

// The widgets `key` reaches from the focus widget, in order, until it comes round to the first.
inline std::vector<QWidget*> tab_walk(QWidget* window, Qt::Key key = Qt::Key_Tab, int most = 150) {
    std::vector<QWidget*> stops;
    for (int i = 0; i < most; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, key);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (!stops.empty() && focus == stops.front())) break;
        stops.push_back(focus);
    }
    return stops;
}

inline QString stop_name(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Each step of a walk that goes back up the page, or leftwards along a row, as "a -> b"; a step up
// to the top of a column on the right is read on. The walk starts from its top-left stop, so the
// step round from the last stop to the first is no fault.
inline QStringList out_of_reading_order(const std::vector<QWidget*>& stops, const QWidget* window) {
    QStringList faults;
    const auto box = [window](const QWidget* w) {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    };
    std::size_t first = 0;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const QRect a = box(stops[i]);
        const QRect b = box(stops[first]);
        if (a.top() < b.top() || (a.top() == b.top() && a.left() < b.left())) first = i;
    }
    for (std::size_t n = 0; n + 1 < stops.size(); ++n) {
        const QWidget* from = stops[(first + n) % stops.size()];
        const QWidget* to = stops[(first + n + 1) % stops.size()];
        const QRect a = box(from);
        const QRect b = box(to);
        const bool above = b.bottom() < a.top() && b.left() <= a.right();
        const bool same_row = b.top() <= a.bottom() && a.top() <= b.bottom();
        if (above || (same_row && b.right() < a.left()))
            faults << stop_name(from) + QStringLiteral(" -> ") + stop_name(to);
    }
    return faults;
}

// A Tab walk round `window`: its steps out of reading order, and each shown strip with an option
// to choose that the walk reaches other than once, on its Tab stop; `strips` counts those strips.
inline QStringList strip_walk_faults(QWidget* window, int* strips = nullptr) {
    const auto stops = tab_walk(window);
    QStringList names;
    for (auto* stop : stops) names << stop_name(stop);
    QStringList faults = out_of_reading_order(stops, window);
    for (auto* strip : window->findChildren<ui::kit::SegmentedStrip*>()) {
        if (!strip->isVisible() || !strip->isEnabled() || strip->tab_stop() < 0) continue;
        if (strips) ++*strips;
        const QStringList reached = names.filter(strip->objectName() + QStringLiteral("-"));
        if (reached != QStringList{strip->segment(strip->tab_stop())->objectName()})
            faults << strip->objectName() + QStringLiteral(" reached at: ") + reached.join(",");
    }
    if (!faults.isEmpty()) faults << QStringLiteral("walk: ") + names.join(", ");
    return faults;
}

// Gives the control `name` of `window` the keys as Tab does and presses `key`; once the window has
// built that control anew, the name of the control with the focus: "none" without one, "gone"
// where the control was not there or was never built again.
inline std::string focus_after_rebuild(QWidget* window, const char* name, Qt::Key key) {
    QPointer<QWidget> control = window->findChild<QWidget*>(name);
    if (!control || !process_events_until([&] { return control && control->isVisible(); }))
        return "gone";
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, key);
    if (!process_events_until([&] { return !control; })) return "gone";
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : "none";
}

}  // namespace velmo::test
