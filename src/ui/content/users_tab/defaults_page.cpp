/*
 * Shows the groups of default privileges as a side list and the selected group's privileges as a
 * grid of check boxes. The page edits no account itself: clicks leave as signals, and the result
 * is seen when render is called with the new state. render keeps the list rows while the groups
 * stay the same, but builds the grid anew on each call. shown_groups_ mirrors the list row for
 * row, so a row number is turned into a key through it, and pushing_rows_ keeps the list quiet
 * while render fills it.
 */
#include "ui/content/users_tab/defaults_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/content/users_tab/page_parts.h"
#include "ui/content/users_tab/side_row_delegate.h"
#include "ui/kit/button.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

// Owner, schema (or all schemas) and object type, each apart by a middle dot.
QString group_label(const DefaultPrivilegeKey& key) {
    const QString dot = QStringLiteral(" \u00b7 ");
    return q(key.owner) + dot +
           (key.schema ? q(*key.schema) : kit::tr("admin.users_tab.all_schemas")) + dot +
           q(object_type_label(key.object_type));
}

}  // namespace

DefaultsPage::DefaultsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-page-defaults"));
    auto* row = new QHBoxLayout(split_page_body(this));
    add_group_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_ellipsis"));
    add_group_->setObjectName(QStringLiteral("default-add"));
    groups_ = side_list(QStringLiteral("default-key-list"), add_group_, row);
    use_side_rows(groups_, new SideRowDelegate(groups_));
    connect(groups_, &QListWidget::currentRowChanged, this, [this](int index) {
        // render clears the list and sets the current row too, and both can fire this signal; only
        // a row change made outside render may go out. Index -1 means that no row is current.
        if (pushing_rows_ || index < 0 || static_cast<std::size_t>(index) >= shown_groups_.size())
            return;
        emit group_selected(shown_groups_[static_cast<std::size_t>(index)]);
    });
    connect(add_group_, &QPushButton::clicked, this, [this] { emit add_group_requested(); });
    auto* right_box = new QWidget;
    right_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QVBoxLayout(right_box);
    right->setContentsMargins(0, 0, 0, 0);
    default_header_ = new QLabel;
    QFont bold = default_header_->font();
    bold.setWeight(QFont::DemiBold);
    default_header_->setFont(bold);
    right->addWidget(default_header_);
    explanation_ = muted(QString());
    explanation_->setObjectName(QStringLiteral("default-explanation"));
    right->addWidget(explanation_);
    default_grid_ = new QWidget;
    default_grid_->setObjectName(QStringLiteral("default-grid"));
    // Cells of 17 rem, as many to a line as the page is wide.
    default_rows_ = new kit::FlowLayout(default_grid_);
    kit::follow_rem_gaps(default_rows_, 0.375);
    no_group_ = muted(kit::tr("admin.pages.default_privileges_desc"));
    no_group_->setObjectName(QStringLiteral("default-empty"));
    right->addWidget(no_group_);
    right->addWidget(default_grid_);
    right->addStretch(1);
    row->addWidget(right_box, 1);
}

void DefaultsPage::render(const DefaultsView& view, std::optional<DefaultPrivilegeKey>& selected) {
    const auto groups =
        default_privilege_groups(view.loaded, view.edited.default_privileges, view.added);
    // The key is matched whole, so a group of the same owner and schema but another object type
    // does not keep the selection. The caller's optional is changed in place, and no
    // group_selected is emitted for it, since pushing_rows_ is set before the row is moved.
    if (selected && std::find(groups.begin(), groups.end(), *selected) == groups.end())
        selected.reset();
    if (!selected && !groups.empty()) selected = groups.front();
    pushing_rows_ = true;
    // Equal groups in equal order keep their items, and only texts and marks are refreshed below.
    // On a difference the items and shown_groups_ are replaced together, because the click handler
    // reads one by the index of the other.
    if (groups != shown_groups_) {
        groups_->clear();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            auto* item = new QListWidgetItem;
            item->setData(kit::kElementIdRole, kit::painted_element_id("default-key", i));
            groups_->addItem(item);
        }
        shown_groups_ = groups;
    }
    const QBrush changed_brush(kit::Theme::global().color(kit::kGridModifiedColorKey));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const DefaultPrivilegeKey& key = groups[i];
        QListWidgetItem* item = groups_->item(static_cast<int>(i));
        item->setText(group_label(key));
        // A draft has no loaded state, so its groups are never marked as changed.
        const bool changed =
            view.loaded && default_group_changed(view.loaded->default_privileges,
                                                 view.edited.default_privileges, key);
        item->setData(Qt::UserRole, changed);
        // The items outlive a render, so an unchanged row needs an empty brush to lose the colour
        // of an earlier change.
        item->setBackground(changed ? changed_brush : QBrush());
    }
    const auto at =
        selected ? std::find(groups.begin(), groups.end(), *selected) - groups.begin() : -1;
    // With no selection the row is -1, which leaves the list without a current row.
    groups_->setCurrentRow(static_cast<int>(at));
    pushing_rows_ = false;
    add_group_->setEnabled(view.editable);
    // The old cells go before the early return below, so that a page without a selected group
    // shows no boxes of the last one.
    clear_layout(default_rows_);
    if (!selected) {
        default_header_->setText(QString());
        explanation_->hide();
        no_group_->show();
        return;
    }
    render_grid(view, *selected);
}

void DefaultsPage::render_grid(const DefaultsView& view, const DefaultPrivilegeKey& key) {
    default_header_->setText(group_label(key));
    explanation_->setText(kit::tr("admin.pages.default_privileges_explanation",
                                  {{"p0", key.owner}, {"p1", object_type_label(key.object_type)}}));
    explanation_->show();
    no_group_->hide();
    const auto names = default_grid_privileges(view.dialect, key.object_type);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const GrantState state = default_privilege_state(view.edited.default_privileges, key, name);
        // The loaded state is looked up by the same key and name as the edited one. Going from
        // Granted to Grantable therefore counts as a change although the first box stays ticked.
        const GrantState was =
            view.loaded ? default_privilege_state(view.loaded->default_privileges, key, name)
                        : GrantState::NotGranted;
        const bool changed = view.loaded.has_value() && state != was;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("default-priv-row-%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setFixedWidth(kit::rem_px(17));
        row->setProperty("changed", changed);
        row->setStyleSheet(changed_style(changed));
        auto* line = cell_line(row);
        auto* dot = marker();
        set_marker(dot, changed);
        line->addWidget(dot);
        auto* box = new QCheckBox(q(name), row);
        box->setObjectName(QStringLiteral("default-priv-%1").arg(i));
        // The three states map to two boxes: NotGranted ticks neither, Granted the first,
        // Grantable both. They are ticked before the signals are connected, so building the grid
        // emits no privilege_set.
        box->setChecked(state != GrantState::NotGranted);
        box->setEnabled(view.editable);
        auto* grantable = new QCheckBox(kit::tr("admin.pages.grantable"), row);
        grantable->setObjectName(QStringLiteral("default-priv-grantable-%1").arg(i));
        grantable->setChecked(state == GrantState::Grantable);
        // The grant option belongs to a grant, so its box stays disabled until the privilege
        // itself is granted.
        grantable->setEnabled(view.editable && state != GrantState::NotGranted);
        line->addWidget(box, 1);
        line->addWidget(grantable);
        // The signal is queued because its receiver may call render, which clears this very row;
        // the check box must first finish handling its own click. The name is captured by value,
        // as the list it comes from ends with this method.
        connect(box, &QCheckBox::toggled, this, [this, name](bool checked) {
            QMetaObject::invokeMethod(
                this,
                [this, name, checked] { emit privilege_set(name, granted_box_state(checked)); },
                Qt::QueuedConnection);
        });
        connect(grantable, &QCheckBox::toggled, this, [this, name](bool checked) {
            QMetaObject::invokeMethod(
                this,
                [this, name, checked] { emit privilege_set(name, grantable_box_state(checked)); },
                Qt::QueuedConnection);
        });
        default_rows_->addWidget(row);
    }
}

}  // namespace velmo::ui::content::users_tab
