#pragma once

// The object picker of the users tab. Grant mode: a category, a database or schema and, for
// tables, sequences and functions, an object, giving a `PrivilegeScope`. Default-privilege mode:
// an owner, an object type and a schema or all schemas, giving a `DefaultPrivilegeKey`. Lists load
// in the background; every change of an upper choice empties the lists below it at once, and "Add"
// is enabled only once the loads of the current choice have succeeded, so a scope never mixes an
// old list's entry with a new container.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/driver.h"
#include "ui/content/users_tab/account_model.h"
#include "ui/kit/dialog.h"

class QComboBox;
class QLabel;

namespace velmo::ui::content::users_tab {

// An object of the object list: its label and the scope it gives.
struct PickerObject {
    std::string label;
    PrivilegeScope scope;
};

// Categories: 0 database, 1 schema, 2 table or view, 3 sequence, 4 function.
std::vector<std::uint8_t> picker_categories(const UserDialect& dialect);

class ScopePicker : public kit::Dialog {
    Q_OBJECT

  public:
    using Picked = std::variant<PrivilegeScope, DefaultPrivilegeKey>;
    using OnPick = std::function<void(const Picked&)>;

    // Without owners: grant mode; with them: default-privilege mode. Opens at once.
    static ScopePicker* open(QWidget* window, std::shared_ptr<db::driver::Driver> driver,
                             UserDialect dialect, std::optional<std::vector<std::string>> owners,
                             OnPick on_pick);

    // The record "Add" would give now; none while a needed list is loading, failed or unchosen.
    std::optional<Picked> current() const;

    QComboBox* category_select() const { return category_; }
    QComboBox* container_select() const { return container_; }
    QComboBox* object_select() const { return object_; }
    QLabel* error_label() const { return error_; }
    bool loading() const { return loading_; }
    std::uint64_t generation() const { return generation_; }

    // The continuations of the two loads (public so that a late or failed answer can be replayed).
    void apply_containers(std::uint64_t generation,
                          db::driver::DbResult<std::vector<std::string>> result);
    void apply_objects(std::uint64_t generation,
                       db::driver::DbResult<std::vector<PickerObject>> result);

  signals:
    void lists_changed();

  private:
    ScopePicker(QWidget* window, std::shared_ptr<db::driver::Driver> driver, UserDialect dialect,
                std::optional<std::vector<std::string>> owners, OnPick on_pick);
    bool default_mode() const { return owners_.has_value(); }
    std::optional<std::uint8_t> category() const;
    bool needs_objects() const;
    void load_containers();
    void load_objects();
    // A failed load of the current choice: its objects are gone and the error shows.
    void fail_objects(const db::driver::DbError& error);
    void update_state();

    std::shared_ptr<db::driver::Driver> driver_;
    UserDialect dialect_;
    std::optional<std::vector<std::string>> owners_;
    OnPick on_pick_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    bool containers_ok_ = false;  // the current choice's container list loaded
    bool objects_ok_ = false;
    std::vector<PickerObject> objects_;
    QComboBox* category_ = nullptr;
    QComboBox* container_ = nullptr;
    QComboBox* object_ = nullptr;
    QLabel* container_label_ = nullptr;
    QLabel* object_label_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace velmo::ui::content::users_tab
