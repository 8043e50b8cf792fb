#pragma once

// Every user command is an action named "namespace::Name" with an optional JSON payload. A button,
// a menu item, a key binding and the global search all make the same value; the focused view or
// its nearest ancestor with a handler for the name runs it, else an application-wide handler.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::actions {

struct Action {
    std::string name;
    nlohmann::json payload;

    bool operator==(const Action& other) const = default;
};

using Handler = std::function<void(const Action&)>;

struct ActionType {
    std::string name;
    std::string documentation;
    bool carries_data = false;  // unit actions ignore the JSON they are built from
};

// The process-wide list of action types; global() holds the whole catalogue from its first use.
class ActionRegistry {
  public:
    static ActionRegistry& global();

    // Registers a type once; a second registration of the same name is ignored.
    void register_type(std::string name, std::string documentation = {}, bool carries_data = false);
    bool known(std::string_view name) const;
    const ActionType* find(std::string_view name) const;
    // Builds an action of a known type from a JSON payload, which a unit action drops without
    // reading; nothing for an unknown name.
    std::optional<Action> build(std::string_view name, nlohmann::json payload = {}) const;
    const std::vector<ActionType>& types() const { return types_; }

  private:
    std::vector<ActionType> types_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

// Registers `handler` for `name` on `widget`; it goes when the widget goes. A later registration of
// the same name on the same widget replaces the earlier one.
void on_action(QWidget* widget, std::string name, Handler handler);
// Removes the widget's handler for `name`.
void remove_action(QWidget* widget, std::string_view name);
// True when `widget` itself has a handler for `name`.
bool handles(const QWidget* widget, std::string_view name);

// Application-wide handlers, reached when no widget on the focus path handles the action.
void on_app_action(std::string name, Handler handler);
void clear_app_actions();

// Dispatches from `from` (the focused widget when null) up its parents, then to the application's
// handlers. True when a handler ran.
bool dispatch(const Action& action, QWidget* from = nullptr);
bool dispatch(std::string_view name, QWidget* from = nullptr);
// True when a dispatch of `name` from `from` would find a handler.
bool reachable(std::string_view name, const QWidget* from);

// The widget on whose focus path dispatch starts: the focus widget, else the active window.
QWidget* dispatch_origin();

}  // namespace velmo::ui::actions
