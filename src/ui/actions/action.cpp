#include "ui/actions/action.h"

#include <QApplication>

#include "ui/actions/catalogue.h"

namespace velmo::ui::actions {
namespace {

// Holds one widget's handlers as a child object, so they end with the widget.
class WidgetHandlers : public QObject {
  public:
    explicit WidgetHandlers(QWidget* owner) : QObject(owner) {
        setObjectName(QStringLiteral("velmo-action-handlers"));
    }
    std::map<std::string, Handler, std::less<>> handlers;
};

WidgetHandlers* handlers_of(const QWidget* widget) {
    if (!widget) return nullptr;
    return widget->findChild<WidgetHandlers*>(QStringLiteral("velmo-action-handlers"),
                                              Qt::FindDirectChildrenOnly);
}

std::map<std::string, Handler, std::less<>>& app_handlers() {
    static std::map<std::string, Handler, std::less<>> handlers;
    return handlers;
}

}  // namespace

ActionRegistry& ActionRegistry::global() {
    static ActionRegistry registry = [] {
        ActionRegistry filled;
        register_catalogue(filled);
        return filled;
    }();
    return registry;
}

void ActionRegistry::register_type(std::string name, std::string documentation, bool carries_data) {
    if (index_.contains(name)) return;
    index_.emplace(name, types_.size());
    types_.push_back({std::move(name), std::move(documentation), carries_data});
}

bool ActionRegistry::known(std::string_view name) const {
    return index_.find(name) != index_.end();
}

const ActionType* ActionRegistry::find(std::string_view name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &types_[it->second];
}

std::optional<Action> ActionRegistry::build(std::string_view name, nlohmann::json payload) const {
    const auto* type = find(name);
    if (!type) return std::nullopt;
    if (!type->carries_data) payload = nullptr;
    return Action{std::string(name), std::move(payload)};
}

void on_action(QWidget* widget, std::string name, Handler handler) {
    if (!widget) return;
    auto* holder = handlers_of(widget);
    if (!holder) holder = new WidgetHandlers(widget);
    holder->handlers[std::move(name)] = std::move(handler);
}

void remove_action(QWidget* widget, std::string_view name) {
    if (auto* holder = handlers_of(widget)) {
        const auto it = holder->handlers.find(name);
        if (it != holder->handlers.end()) holder->handlers.erase(it);
    }
}

bool handles(const QWidget* widget, std::string_view name) {
    const auto* holder = handlers_of(widget);
    return holder && holder->handlers.find(name) != holder->handlers.end();
}

void on_app_action(std::string name, Handler handler) {
    app_handlers()[std::move(name)] = std::move(handler);
}

void clear_app_actions() {
    app_handlers().clear();
}

QWidget* dispatch_origin() {
    if (auto* focus = QApplication::focusWidget()) return focus;
    return QApplication::activeWindow();
}

bool dispatch(const Action& action, QWidget* from) {
    QPointer<QWidget> widget = from ? from : dispatch_origin();
    for (; widget; widget = widget->parentWidget()) {
        if (auto* holder = handlers_of(widget)) {
            const auto it = holder->handlers.find(action.name);
            if (it != holder->handlers.end()) {
                // A copy: the handler may replace itself or close its widget.
                const Handler handler = it->second;
                handler(action);
                return true;
            }
        }
    }
    const auto it = app_handlers().find(action.name);
    if (it == app_handlers().end()) return false;
    const Handler handler = it->second;
    handler(action);
    return true;
}

bool reachable(std::string_view name, const QWidget* from) {
    for (const QWidget* widget = from; widget; widget = widget->parentWidget())
        if (handles(widget, name)) return true;
    return app_handlers().find(name) != app_handlers().end();
}

bool dispatch(std::string_view name, QWidget* from) {
    return dispatch(Action{std::string(name), nullptr}, from);
}

}  // namespace velmo::ui::actions
