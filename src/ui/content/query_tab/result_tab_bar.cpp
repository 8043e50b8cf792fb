/*
 * Serves Qt's size queries for tabs from two per-tab stores, one for normal and one for least
 * sizes, and lets QTabBar measure only when an entry does not fit. Both overrides share one
 * lookup, which first empties the stores if the bar's form differs from the last one seen. The
 * stores change inside const calls, hence the mutable members.
 */
#include "ui/content/query_tab/result_tab_bar.h"

#include <QEvent>

namespace velmo::ui::content::query_tab {

void ResultTabBar::check_form() const {
    const Form now{static_cast<int>(shape()), static_cast<int>(elideMode()), documentMode()};
    if (now == form_) return;
    form_ = now;
    sizes_.clear();
    minimum_.clear();
}

QSize ResultTabBar::kept(int index, bool minimum) const {
    check_form();
    auto& sizes = minimum ? minimum_ : sizes_;
    const auto at = static_cast<std::size_t>(index);
    // A new entry holds a default QSize, which is invalid, so its first query is measured.
    if (at >= sizes.size()) sizes.resize(at + 1);
    Kept& entry = sizes[at];
    // Measured again only for another text or icon (the bar measures its least size on a
    // shortened text).
    QString text = tabText(index);
    const bool icon = !tabIcon(index).isNull();
    if (entry.size.isValid() && entry.icon == icon && entry.text == text) return entry.size;
    // The qualified calls reach the base class directly; unqualified ones would come back here and
    // recurse.
    entry.size = minimum ? QTabBar::minimumTabSizeHint(index) : QTabBar::tabSizeHint(index);
    entry.text = std::move(text);
    entry.icon = icon;
    return entry.size;
}

QSize ResultTabBar::tabSizeHint(int index) const {
    return kept(index, false);
}

QSize ResultTabBar::minimumTabSizeHint(int index) const {
    return kept(index, true);
}

void ResultTabBar::changeEvent(QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange ||
        type == QEvent::LanguageChange) {
        sizes_.clear();
        minimum_.clear();
    }
    QTabBar::changeEvent(event);
}

}  // namespace velmo::ui::content::query_tab
