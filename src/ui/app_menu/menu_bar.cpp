#include "ui/app_menu/menu_bar.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <vector>

#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_menu/text_input_commands.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::app_menu {
namespace {

// The Edit entries show the keys the text field answers to by itself.
std::string_view text_input_keys(std::string_view action) {
    for (const auto& command : kTextInputCommands)
        if (command.action == action) return command.keys;
    return {};
}

QString shortcut_text(const std::string& action) {
    if (const auto* binding = shortcuts::global_keymap().binding_for_action(action))
        return shortcuts::keystroke_label(binding->keys);
    const auto keys = text_input_keys(action);
    return keys.empty() ? QString() : shortcuts::keystroke_label(keys);
}

QString plain(const std::string& label) {
    return kit::plain_label(QString::fromStdString(label));
}

// Assistive tools read the entries without sending a bar any event: every live bar builds its
// drop-downs when they turn on. Installed as the program loads, so it hears every notice.
class AssistiveTools : public QAccessible::ActivationObserver {
  public:
    AssistiveTools() { QAccessible::installActivationObserver(this); }
    ~AssistiveTools() override { QAccessible::removeActivationObserver(this); }
    AssistiveTools(const AssistiveTools&) = delete;
    AssistiveTools& operator=(const AssistiveTools&) = delete;

    void accessibilityActiveChanged(bool active) override {
        on_ = active;
        if (active)
            for (auto* bar : bars_) bar->build_drop_downs();
    }
    // The platform's answer, or the last notice where the platform keeps no state of its own.
    bool on() const { return on_ || QAccessible::isActive(); }
    void add(AppMenuBar* bar) { bars_.push_back(bar); }
    void remove(AppMenuBar* bar) { std::erase(bars_, bar); }

  private:
    bool on_ = false;
    std::vector<AppMenuBar*> bars_;
};

AssistiveTools assistive_tools;

}  // namespace

AppMenuBar::AppMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("app-menu-bar"));
    assistive_tools.add(this);
    connect(&AppMenus::global(), &AppMenus::revision_changed, this, [this] { reload(); });
    reload();
}

AppMenuBar::~AppMenuBar() {
    assistive_tools.remove(this);
    for (const auto& menu : menus_) delete menu;
}

void AppMenuBar::reload() {
    clear();
    // The last revision's menus go once the event that asked for this one has ended: one of
    // them may be the open menu that asked. A revision made inside a nested loop that one of
    // their entries started would free that menu within the loop; no entry starts one that lets
    // the menus change.
    for (const auto& menu : menus_)
        if (menu) menu->deleteLater();
    menus_.clear();
    for (const auto& menu : AppMenus::global().menus()) addAction(plain(menu.label));
    // Assistive tools and a global menu bar read the entries without sending the bar any event.
    if (assistive_tools.on() || isNativeMenuBar()) build_drop_downs();
}

bool AppMenuBar::event(QEvent* event) {
    // Every way into a drop-down starts with one of these reaching the bar: a click on a title,
    // the keyboard mode's focus and keys.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            build_drop_downs();
            break;
        default:
            break;
    }
    return QMenuBar::event(event);
}

void AppMenuBar::build_drop_downs() {
    if (!menus_.empty()) return;
    const auto titles = actions();
    const auto& menus = AppMenus::global().menus();
    for (std::size_t index = 0; index < menus.size() && index < std::size_t(titles.size());
         ++index) {
        const auto& menu = menus[index];
        // Not the bar's children, and without the styling Qt asks for every new widget at the
        // next turn of the event loop: a menu is styled when it first opens.
        auto* drop_down = new QMenu(plain(menu.label));
        QCoreApplication::removePostedEvents(drop_down, QEvent::PolishRequest);
        menus_.emplace_back(drop_down);
        titles[qsizetype(index)]->setMenu(drop_down);
        for (const auto& entry : menu.entries) {
            if (entry.separator) {
                drop_down->addSeparator();
                continue;
            }
            QString text = plain(entry.label);
            if (const auto keys = shortcut_text(entry.action); !keys.isEmpty())
                text += QLatin1Char('\t') + keys;
            auto* item = drop_down->addAction(text);
            item->setData(QString::fromStdString(entry.action));
            connect(item, &QAction::triggered, this,
                    [this, action = entry.action] { actions::dispatch(action, dispatch_from()); });
            if (entry.needs_handler) {
                connect(drop_down, &QMenu::aboutToShow, item, [this, item, action = entry.action] {
                    item->setEnabled(actions::reachable(action, dispatch_from()));
                });
            }
        }
    }
}

QWidget* AppMenuBar::dispatch_from() const {
    QWidget* from = window() ? window()->focusWidget() : nullptr;
    return from ? from : window();
}

}  // namespace velmo::ui::app_menu
