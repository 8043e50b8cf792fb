/*
 * Lets the user narrow a choice step by step and turns it into a privilege scope or a
 * default-privilege key. A category choice runs load_containers, whose answer reaches
 * apply_containers; where the category needs objects, load_objects and apply_objects follow. Both
 * loads share one generation counter, so an answer that a later load has overtaken is dropped.
 * Steps that change the choice end in update_state, which enables the confirm button exactly when
 * current() has a value. The flags containers_ok_ and objects_ok_ must be lowered before a list is
 * emptied and raised only after it is filled again.
 */
#include "ui/content/users_tab/scope_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "db/sql/mysql_grants.h"
#include "ui/kit/background_task.h"
#include "ui/kit/searchable_select.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::DbResult;

// Gives the text key of a category's label. Only category 0 depends on the dialect, and numbers
// above 3 fall to the function label.
const char* category_key(std::uint8_t category, const UserDialect& dialect) {
    switch (category) {
        case 0:
            return is_postgres(dialect) ? "admin.picker.kind_database"
                                        : "admin.picker.kind_database_whole";
        case 1:
            return "admin.picker.schema";
        case 2:
            return "admin.picker.kind_table_view";
        case 3:
            return "admin.picker.kind_sequence";
        default:
            return "admin.picker.kind_function";
    }
}

// Only PostgreSQL's databases differ from its schemas; the other engines list their databases as
// schemas.
bool lists_databases(const UserDialect& dialect, std::uint8_t category) {
    return category == 0 && is_postgres(dialect);
}

// Stacks a small label over an input in a box of their own. The label's parent is that box, which
// load_containers relies on to hide label and input together. `label_out` may be null when the
// caller never changes the label.
QWidget* field(const QString& label_text, QWidget* input, QLabel** label_out) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.25));
    auto* label = new QLabel(label_text, box);
    QFont small = label->font();
    small.setPixelSize(kit::rem_px(0.875));
    label->setFont(small);
    column->addWidget(label);
    column->addWidget(input);
    if (label_out) *label_out = label;
    return box;
}

// Reads one container's objects as labels paired with finished scopes. It is run as background
// work, so it uses its arguments only and touches no widget. The first failed listing ends it with
// that error, so a category 2 read never returns tables without their views; categories 0 and 1
// give an empty list.
DbResult<std::vector<PickerObject>> read_objects(const db::driver::Driver& driver,
                                                 std::uint8_t category,
                                                 const std::string& container) {
    std::vector<PickerObject> out;
    if (category == 2) {
        auto tables = driver.list_tables(container);
        if (!tables) return std::unexpected(std::move(tables.error()));
        auto views = driver.list_views(container);
        if (!views) return std::unexpected(std::move(views.error()));
        std::vector<std::pair<std::string, int>> named;
        for (auto& t : *tables) named.emplace_back(std::move(t), 0);
        for (auto& v : *views) named.emplace_back(std::move(v), 1);
        // Pairs compare by name, then by number: a table "a" is ("a", 0) and sorts ahead of a view
        // "a", which is ("a", 1).
        std::stable_sort(named.begin(), named.end());  // by name; tables before views of one name
        for (auto& [name, kind] : named)
            out.push_back({name, PrivilegeScope{PrivilegeScope::Table{container, name}}});
    } else if (category == 3) {
        auto objects =
            driver.list_schema_objects(container, db::driver::SchemaObjectKind::Sequence);
        if (!objects) return std::unexpected(std::move(objects.error()));
        for (auto& o : *objects)
            out.push_back({o.name, PrivilegeScope{PrivilegeScope::Sequence{container, o.name}}});
    } else if (category == 4) {
        auto routines = driver.list_routines(container);
        if (!routines) return std::unexpected(std::move(routines.error()));
        for (auto& r : *routines) {
            // The arguments are part of both label and scope, which keeps overloads apart: "f"
            // with "integer" is listed as "f(integer)", and a routine without recorded arguments
            // as "f()".
            const std::string args = r.arguments.value_or("");
            out.push_back({r.name + "(" + args + ")",
                           PrivilegeScope{PrivilegeScope::Function{container, r.name, args}}});
        }
    }
    return out;
}

}  // namespace

// The order matters beyond the display: the first category added to the empty select becomes the
// current one, so PostgreSQL and SQL Server start at tables and views, the others at databases.
std::vector<std::uint8_t> picker_categories(const UserDialect& dialect) {
    if (is_postgres(dialect)) return {2, 1, 3, 4, 0};
    if (std::holds_alternative<UserDialect::SqlServer>(dialect.value)) return {2, 1, 3, 4};
    return {0, 2};  // MySQL family and ClickHouse
}

ScopePicker* ScopePicker::open(QWidget* window, std::shared_ptr<db::driver::Driver> driver,
                               UserDialect dialect, std::optional<std::vector<std::string>> owners,
                               OnPick on_pick) {
    auto* picker =
        new ScopePicker(window, std::move(driver), dialect, std::move(owners), std::move(on_pick));
    // The qualified name is needed because the static open() of this class hides the one inherited
    // from QDialog. The call does not wait for the user; the result arrives through `on_pick`.
    picker->QDialog::open();
    return picker;
}

ScopePicker::ScopePicker(QWidget* window, std::shared_ptr<db::driver::Driver> driver,
                         UserDialect dialect, std::optional<std::vector<std::string>> owners,
                         OnPick on_pick)
    : kit::Dialog(window),
      driver_(std::move(driver)),
      dialect_(dialect),
      owners_(std::move(owners)),
      on_pick_(std::move(on_pick)) {
    setObjectName(QStringLiteral("scope-picker"));
    // default_mode() reads owners_, which the initializer list has already set by now.
    set_title(kit::tr(default_mode() ? "admin.picker.title_add_default_privilege"
                                     : "admin.picker.title_add_grant_object"));
    set_confirm_text(kit::tr("admin.picker.add"));
    confirm_button()->setObjectName(QStringLiteral("scope-picker-ok"));
    cancel_button()->setObjectName(QStringLiteral("scope-picker-cancel"));
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("scope-picker-category"));
    auto* container = new kit::SearchableSelect;
    container->set_search_placeholder(kit::tr("admin.picker.search"));
    container_ = container;
    container_->setObjectName(QStringLiteral("scope-picker-container"));
    auto* object = new kit::SearchableSelect;
    object->set_search_placeholder(kit::tr("admin.picker.search"));
    object_ = object;
    object_->setObjectName(QStringLiteral("scope-picker-object"));
    for (auto* select : {category_, container_, object_}) select->setMinimumWidth(320);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("scope-picker-error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(kit::Theme::global().color("danger.background").name())
                              .arg(kit::rem_px(0.875)));
    error_->hide();

    // In this mode the object select is filled here once and never reloaded, so the load steps
    // must leave it alone.
    if (owners_) {  // default-privilege mode: the object select lists the owners
        for (const std::string& owner : *owners_) object_->addItem(QString::fromStdString(owner));
        for (auto type :
             {DefaultObjectType::Table, DefaultObjectType::Sequence, DefaultObjectType::Function,
              DefaultObjectType::Type, DefaultObjectType::Schema})
            category_->addItem(QString::fromStdString(object_type_label(type)),
                               static_cast<int>(type));
        add_body(field(kit::tr("admin.picker.owner_created_by_role"), object_, &object_label_));
        add_body(field(kit::tr("admin.picker.object_category"), category_, nullptr));
        add_body(field(kit::tr("admin.picker.schema"), container_, &container_label_));
        connect(object_, &QComboBox::currentIndexChanged, this, [this] { update_state(); });
    } else {
        for (std::uint8_t c : picker_categories(dialect_))
            category_->addItem(kit::tr(category_key(c, dialect_)), c);
        add_body(field(kit::tr("admin.picker.type_label"), category_, nullptr));
        add_body(field({}, container_, &container_label_));
        add_body(field(kit::tr("admin.picker.object_label"), object_, &object_label_));
        // `activated` fires for a user's choice only. Filling the container list from code
        // therefore does not start an object load here; apply_containers starts that one itself.
        connect(container_, &QComboBox::activated, this, [this] { load_objects(); });
        connect(object_, &QComboBox::currentIndexChanged, this, [this] { update_state(); });
    }
    add_body(error_);
    // In default-privilege mode a new object type also reloads the schemas, which puts the schema
    // choice back to its first entry.
    connect(category_, &QComboBox::activated, this, [this] { load_containers(); });
    // The pick is computed anew at confirmation, not kept from the last update, and false is
    // returned when there is none. The callback is copied to a local so that the function object
    // lives through its own call even if that call destroys the dialog.
    set_confirm_handler([this] {
        const auto picked = current();
        if (!picked) return false;
        auto callback = on_pick_;
        if (callback) callback(*picked);
        return true;
    });
    // The first load comes last because it uses the selects, labels and error line created above,
    // and setting up the category select emits no `activated` that would start it.
    load_containers();
}

std::optional<std::uint8_t> ScopePicker::category() const {
    if (category_->currentIndex() < 0) return std::nullopt;
    return static_cast<std::uint8_t>(category_->currentData().toInt());
}

// Only categories 2 to 4 name something inside a container; a database or schema is complete with
// the container alone.
bool ScopePicker::needs_objects() const {
    const auto c = category();
    return !default_mode() && c && *c >= 2;
}

// Checks the choices from the top down and returns nothing at the first one missing. update_state
// calls it while lists are being refilled, so it must cope with half-filled selects: the two flags
// are tested before the entries they vouch for are used.
std::optional<ScopePicker::Picked> ScopePicker::current() const {
    if (!containers_ok_ || container_->currentIndex() < 0) return std::nullopt;
    const std::string container = container_->currentData().toString().toStdString();
    if (default_mode()) {
        if (object_->currentIndex() < 0) return std::nullopt;
        DefaultPrivilegeKey key;
        key.owner = object_->currentText().toStdString();
        key.object_type = static_cast<DefaultObjectType>(category_->currentData().toInt());
        if (container_->currentIndex() > 0) key.schema = container;  // entry 0 is "All schemas"
        return key;
    }
    const auto c = category();
    if (!c) return std::nullopt;
    // Where the server reads "_" and "%" of a database grant as wildcards, the pick is escaped
    // so that the grant reaches the database chosen and no other.
    if (*c == 0 && database_grants_are_patterns(dialect_))
        return PrivilegeScope{
            PrivilegeScope::Database{db::sql::users::mysql::database_grant_pattern(container)}};
    if (*c == 0) return PrivilegeScope{PrivilegeScope::Database{container}};
    if (*c == 1) return PrivilegeScope{PrivilegeScope::Schema{container}};
    if (!objects_ok_) return std::nullopt;
    const int index = object_->currentIndex();
    // objects_ and the object select hold the same entries in the same order, so the select's
    // index finds the scope. The bound check covers moments when the two differ in length.
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return std::nullopt;
    return objects_[static_cast<std::size_t>(index)].scope;
}

void ScopePicker::load_containers() {
    // The lists below the choice belong to the old one: gone at once, whatever the new load gives.
    containers_ok_ = false;
    // Both flags fall before the selects are cleared: clearing the object select can emit
    // currentIndexChanged, which runs update_state and current() at once.
    objects_ok_ = false;
    container_->clear();
    if (!default_mode()) {  // in this mode the object select holds the owners, which stay
        object_->clear();
        objects_.clear();
        const auto c = category().value_or(2);
        container_label_->setText(kit::tr(is_mysql(dialect_) ? "admin.picker.database_short"
                                          : c != 0           ? "admin.picker.schema"
                                                             : "admin.picker.database"));
        QWidget* object_row = object_label_->parentWidget();
        // isVisibleTo() tells whether the row would show once the dialog does. Plain isVisible()
        // is false for each row before the dialog opens, and the constructor already comes through
        // here.
        if (object_row->isVisibleTo(this) != needs_objects()) {
            object_row->setVisible(needs_objects());
            // The dialog fits the rows it shows, with no empty band where the object row was.
            if (isVisible()) fit_contents();
        }
    }
    // Raising the counter retires container and object loads still running. If load 3 is on its
    // way and a new category starts load 4, the answer carrying 3 no longer matches and is
    // ignored.
    const auto generation = ++generation_;
    loading_ = true;
    update_state();
    const bool databases = !default_mode() && lists_databases(dialect_, category().value_or(2));
    // The work captures its own share of the driver and a bool, not the picker, so it reads no
    // member that the user's next choice may change meanwhile.
    kit::run_in_background(
        this,
        [driver = driver_, databases]() -> DbResult<std::vector<std::string>> {
            return databases ? driver->list_databases() : driver->list_schemas();
        },
        [this, generation](DbResult<std::vector<std::string>> result) {
            apply_containers(generation, std::move(result));
        });
}

void ScopePicker::apply_containers(std::uint64_t generation,
                                   DbResult<std::vector<std::string>> result) {
    // A stale answer must return before loading_ is lowered, since a newer load is still running
    // and owns that flag.
    if (generation != generation_) return;
    loading_ = false;
    if (!result) {
        // The current choice has no list: nothing of an earlier one stays selectable.
        containers_ok_ = false;
        container_->clear();
        fail_objects(result.error());
        return;
    }
    error_->hide();
    container_->clear();
    // This entry carries empty data and comes first, so it is the initial choice and the list is
    // never empty in this mode, even on a server that returns no schemas.
    if (default_mode()) container_->addItem(kit::tr("admin.picker.all_schemas"), QString());
    for (const std::string& name : *result)
        container_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    // In grant mode an empty result leaves index -1, and current() then gives nothing although the
    // load succeeded.
    container_->setCurrentIndex(container_->count() > 0 ? 0 : -1);
    containers_ok_ = true;
    // containers_ok_ has to be true before this call, or load_objects would take its early exit
    // and never ask for the objects.
    if (needs_objects()) {
        load_objects();
        return;
    }
    update_state();
}

// Runs after a container is chosen or a container list arrives. For a category without objects it
// merely refreshes the button.
void ScopePicker::load_objects() {
    if (!needs_objects()) {
        update_state();
        return;
    }
    objects_ok_ = false;
    object_->clear();
    objects_.clear();
    const auto generation = ++generation_;
    loading_ = true;
    update_state();
    const auto kind = category();
    // With no container there is nothing to ask for. Lowering loading_ again switches the
    // placeholder from loading to no objects; otherwise it would go on announcing a load that
    // never started.
    if (!kind || !containers_ok_ || container_->currentIndex() < 0) {
        loading_ = false;
        update_state();
        return;
    }
    // The container is read from the select while the closure is built, before the background work
    // starts, because the work itself must not touch widgets.
    kit::run_in_background(
        this,
        [driver = driver_, c = *kind,
         container = container_->currentData().toString().toStdString()] {
            return read_objects(*driver, c, container);
        },
        [this, generation](DbResult<std::vector<PickerObject>> result) {
            apply_objects(generation, std::move(result));
        });
}

void ScopePicker::apply_objects(std::uint64_t generation,
                                DbResult<std::vector<PickerObject>> result) {
    if (generation != generation_) return;
    loading_ = false;
    if (!result) {
        fail_objects(result.error());
        return;
    }
    error_->hide();
    // objects_ok_ is still false during this refill. The first added entry becomes current and
    // triggers update_state, which must not accept a pick yet.
    objects_ = std::move(*result);
    object_->clear();
    for (const PickerObject& each : objects_) object_->addItem(QString::fromStdString(each.label));
    object_->setCurrentIndex(objects_.empty() ? -1 : 0);
    objects_ok_ = true;
    update_state();
}

// Serves failures of both loads. In default-privilege mode the owners stay listed, as nothing
// would load them again; the pick is blocked there by containers_ok_, which apply_containers has
// lowered.
void ScopePicker::fail_objects(const db::driver::DbError& error) {
    objects_ok_ = false;
    if (!default_mode()) {
        object_->clear();
        objects_.clear();
    }
    error_->setText(QString::fromStdString(error.display()));
    error_->show();
    update_state();
}

// Must follow each change of a flag, a list or loading_, since nothing else updates the button.
// lists_changed is emitted on every call, also for the states in between, such as a load that has
// just begun.
void ScopePicker::update_state() {
    if (!default_mode())
        object_->setPlaceholderText(kit::tr(loading_ ? "admin.picker.loading_picker_objects"
                                                     : "admin.picker.no_selectable_objects"));
    confirm_button()->setEnabled(current().has_value());
    emit lists_changed();
}

}  // namespace velmo::ui::content::users_tab
