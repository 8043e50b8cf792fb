#include "ui/content/query_tab/result_tab_bar.h"

#include <QEvent>

namespace velmo::ui::content::query_tab {

QString ResultTabBar::key(int index, bool minimum) const {
    QString text = tabText(index);
    text += QChar(tabIcon(index).isNull() ? u'0' : u'1');
    text += QChar(minimum ? u'm' : u's');
    return text;
}

void ResultTabBar::check_form() const {
    const Form now{static_cast<int>(shape()), static_cast<int>(elideMode()), documentMode()};
    if (now == form_) return;
    form_ = now;
    sizes_.clear();
}

QSize ResultTabBar::kept(int index, bool minimum) const {
    check_form();
    const QString name = key(index, minimum);
    if (const auto found = sizes_.constFind(name); found != sizes_.cend()) return *found;
    const QSize size = minimum ? QTabBar::minimumTabSizeHint(index) : QTabBar::tabSizeHint(index);
    sizes_.insert(name, size);
    return size;
}

QSize ResultTabBar::tabSizeHint(int index) const {
    return kept(index, false);
}

QSize ResultTabBar::minimumTabSizeHint(int index) const {
    return kept(index, true);
}

void ResultTabBar::changeEvent(QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::LanguageChange)
        sizes_.clear();
    QTabBar::changeEvent(event);
}

}  // namespace velmo::ui::content::query_tab
