#include "ui/redis/tab_views.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::redis::tabs {

TabViews& tab_views() {
    // Built on the first call and shared by every later one; the reference lets installers write
    // into it.
    static TabViews views;
    return views;
}

std::string_view server_page_name(ServerPage page) {
    switch (page) {
        case ServerPage::Clients:
            return "clients";
        case ServerPage::Slowlog:
            return "slowlog";
        case ServerPage::Config:
            return "config";
        case ServerPage::Info:
            break;
    }
    return "overview";
}

// Inverse of server_page_name, so a changed name must change in both; "Clients" with a capital
// gives Info.
ServerPage server_page_of(std::string_view name) {
    if (name == "clients") return ServerPage::Clients;
    if (name == "slowlog") return ServerPage::Slowlog;
    if (name == "config") return ServerPage::Config;
    return ServerPage::Info;
}

QWidget* standin_page(const QString& what, const QString& id, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(id);
    auto* column = new QVBoxLayout(page);
    auto* label =
        new QLabel(kit::tr("redis.tabs.view_not_available", {{"what", kit::to_utf8(what)}}), page);
    label->setObjectName("redis-standin-text");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    kit::use_text_color(label, "muted.foreground");
    column->addWidget(label);
    return page;
}

}  // namespace velmo::ui::redis::tabs
