/*
 * Draws an account's privileges as a list of scopes beside a grid of check boxes, and reports
 * clicks as signals without changing any grant itself. render brings the scope list up to date,
 * settles the selected scope and passes it to render_grid, which fills the grid for it. Both keep
 * what they built along with the key it was built from, rebuild when that key differs, and
 * otherwise touch the rows in place. Rows and boxes set by code are kept silent, through
 * pushing_rows_ and QSignalBlocker, so a render is not mistaken for the user's own action.
 */
#include "ui/content/users_tab/privileges_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "lib/i18n.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/content/users_tab/scope_row_delegate.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

PrivilegesPage::PrivilegesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-page-privileges"));
    // The body takes this layout as its own; the scope list goes in first, at the left, and the
    // grid's column follows at the end of the constructor.
    auto* row = new QHBoxLayout(split_page_body(this));
    add_scope_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_object"));
    add_scope_->setObjectName(QStringLiteral("user-add-scope"));
    scopes_ = side_list(QStringLiteral("user-scope-list"), add_scope_, row);
    use_side_rows(scopes_, new ScopeRowDelegate(scopes_));
    // The index is -1 when no row is current, hence the check before the cast to an unsigned type.
    // The scope goes out as a reference into shown_scopes_, good until the list is next rebuilt.
    connect(scopes_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (pushing_rows_ || index < 0 || static_cast<std::size_t>(index) >= shown_scopes_.size())
            return;
        emit scope_selected(shown_scopes_[static_cast<std::size_t>(index)]);
    });
    connect(add_scope_, &QPushButton::clicked, this, [this] { emit add_scope_requested(); });

    auto* right_box = new QWidget;
    right_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QVBoxLayout(right_box);
    right->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    // A long table name is cut rather than push the column over the scope list.
    grid_header_ = new kit::ElidedLabel;
    grid_header_->setObjectName(QStringLiteral("user-priv-header"));
    QFont bold = grid_header_->font();
    bold.setWeight(QFont::DemiBold);
    grid_header_->setFont(bold);
    // Measured again once a new text size's font is in.
    kit::follow_text_size(grid_header_, [this] { fit_grid_header(); });
    select_all_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.select_all"));
    select_all_->setObjectName(QStringLiteral("user-priv-all"));
    select_all_->set_size(kit::ButtonSize::Small);
    clear_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.clear"));
    clear_->setObjectName(QStringLiteral("user-priv-none"));
    clear_->set_size(kit::ButtonSize::Small);
    head->addWidget(grid_header_, 1);
    head->addWidget(select_all_);
    head->addWidget(clear_);
    right->addLayout(head);
    grid_note_ = muted(QString());
    right->addWidget(grid_note_);
    no_scope_ = muted(kit::tr("admin.pages.no_object_grants"));
    right->addWidget(no_scope_);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("user-priv-grid"));
    // Cells of 17 rem, as many to a line as the page is wide.
    grid_rows_ = new kit::FlowLayout(grid_);
    kit::follow_rem_gaps(grid_rows_, 0.375);
    // A server scope offers some forty privileges: the grid scrolls rather than grow the page.
    auto* grid_scroll = new QScrollArea;
    grid_scroll->setWidgetResizable(true);
    grid_scroll->setFrameShape(QFrame::NoFrame);
    grid_scroll->setWidget(grid_);
    // Never narrower than one cell: the page scrolls sideways before a cell is cut.
    kit::follow_text_size(grid_scroll, [grid_scroll] {
        // The bar takes its width from the viewport, so it is added to the cell's: at a 16 px rem,
        // 17 * 16 = 272 px plus the bar.
        grid_scroll->setMinimumWidth(kit::rem_px(17) +
                                     grid_scroll->verticalScrollBar()->sizeHint().width());
    });
    right->addWidget(grid_scroll, 1);
    row->addWidget(right_box, 1);
    connect(select_all_, &QPushButton::clicked, this, [this] { emit select_all_requested(); });
    connect(clear_, &QPushButton::clicked, this, [this] { emit clear_requested(); });
}

// Sets the least width from the heading's current text, so it must run after each change of text
// as well as of text size. At a 16 px rem the limit is 192 px: a heading of 120 px gets a minimum
// of 120 and stays whole, one of 500 px gets 192 and may be cut.
void PrivilegesPage::fit_grid_header() {
    // A short heading is drawn whole: the column gives it up to 12 rem before cutting it.
    grid_header_->setMinimumWidth(std::min(grid_header_->sizeHint().width(), kit::rem_px(12)));
}

void PrivilegesPage::render(const PrivilegesView& view, std::optional<PrivilegeScope>& selected) {
    // The scope list is built again only when a scope gained its first grant or lost its last,
    // or one was added; otherwise only the rows whose count or mark moved are touched.
    pushing_rows_ = true;
    // Added scopes are compared on their own because one without grants need not move the version
    // of the grants. The version starts at the largest 64-bit value, so the first render finds a
    // difference and builds the list.
    if (shown_scopes_version_ != view.grants.scopes_version() ||
        shown_added_scopes_ != view.added) {
        shown_scopes_ =
            privilege_scopes(view.dialect, view.loaded, view.edited.privileges, view.added);
        shown_scopes_version_ = view.grants.scopes_version();
        shown_added_scopes_ = view.added;
        scopes_->clear();
        // No real count reaches this maximum, so each new row differs from its stored state and is
        // painted by the loop below. Starting from {0, false} would leave a scope without grants
        // with no count set at all.
        shown_scope_state_.assign(shown_scopes_.size(),
                                  {std::numeric_limits<std::size_t>::max(), false});
        shown_scope_grants_.clear();
        for (std::size_t i = 0; i < shown_scopes_.size(); ++i) {
            const PrivilegeScope& scope = shown_scopes_[i];
            // Null for a scope that has no entry. The pointers are kept until the next rebuild, so
            // view.grants must leave its entries in place for as long as its scopes_version stays
            // the same.
            shown_scope_grants_.push_back(view.grants.find(scope));
            auto* item = new QListWidgetItem(q(scope_label(scope)));
            item->setData(kScopeKindRole, q(scope_kind_label(scope, view.dialect)));
            item->setData(kit::kElementIdRole, kit::painted_element_id("user-scope", i));
            scopes_->addItem(item);
        }
    }
    const std::vector<PrivilegeScope>& scopes = shown_scopes_;
    // `selected` belongs to the caller and is corrected in place. With A and B listed and B
    // selected, B losing its last grant resets it and the next line picks A; with an empty list it
    // stays unset.
    if (selected && std::find(scopes.begin(), scopes.end(), *selected) == scopes.end())
        selected.reset();
    if (!selected && !scopes.empty()) selected = scopes.front();
    const QBrush changed_brush(kit::Theme::global().color(kit::kGridModifiedColorKey));
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        const GrantChanges::Scope* grants = shown_scope_grants_[i];
        // The count is of the edited grants, so it moves before anything is saved. Without a
        // loaded account there is nothing to differ from and no row is marked.
        const std::pair<std::size_t, bool> state{grants ? grants->edited.size() : 0,
                                                 view.loaded && grants && grants->differs};
        if (state == shown_scope_state_[i]) continue;
        shown_scope_state_[i] = state;
        QListWidgetItem* item = scopes_->item(static_cast<int>(i));
        item->setData(kScopeCountRole, static_cast<int>(state.first));
        item->setData(Qt::UserRole, state.second);
        item->setBackground(state.second ? changed_brush : QBrush());
    }
    // An unset selection gives -1, which leaves the list with no current row. A set one was
    // checked against this same list above, so the search finds it.
    const auto at =
        selected ? std::find(scopes.begin(), scopes.end(), *selected) - scopes.begin() : -1;
    scopes_->setCurrentRow(static_cast<int>(at));
    // Lowered only after setCurrentRow, whose currentRowChanged would otherwise go out as a scope
    // picked by the user.
    pushing_rows_ = false;
    add_scope_->setEnabled(view.editable);
    render_grid(view, selected);
}

// Works in three steps: the heading and the note on privileges held another way, then the rows if
// the scope or its privilege names changed, then the state of each row. The last step runs on each
// render with a scope, so fresh and kept rows get their ticks by the same path.
void PrivilegesPage::render_grid(const PrivilegesView& view,
                                 const std::optional<PrivilegeScope>& selected) {
    const bool has_scope = selected.has_value();
    no_scope_->setVisible(!has_scope);
    grid_header_->setVisible(has_scope);
    select_all_->setVisible(has_scope);
    clear_->setVisible(has_scope);
    grid_note_->hide();
    if (!has_scope) {
        // The three go together: clear_layout schedules the row widgets for deletion, so the
        // pointers to them must go too, and the empty key makes the next selection build its rows
        // even for the same scope.
        clear_layout(grid_rows_);
        privilege_rows_.clear();
        grid_built_for_.reset();
        return;
    }
    const bool can_edit = view.editable;
    select_all_->setEnabled(can_edit);
    clear_->setEnabled(can_edit);
    const PrivilegeScope& scope = *selected;
    // The text goes in before the fit, which measures it.
    grid_header_->set_full_text(q(scope_heading(scope, view.dialect)));
    fit_grid_header();
    const auto names = grid_privileges(view.dialect, scope);
    std::vector<std::string> existing;
    const char* note_key = nullptr;
    bool effective_includes_own = false;
    // For PostgreSQL the list comes from the view's callback, and no answer yet counts as an empty
    // list: no note and no marks until a later render. For MySQL it is worked out from the edited
    // grants, so a tick on a larger scope shows here before it is saved. Other engines get
    // neither.
    if (is_postgres(view.dialect)) {
        existing = view.effective(scope).value_or(std::vector<std::string>{});
        note_key = "admin.pages.obtained_via_role_or_public";
        effective_includes_own = true;
    } else if (is_mysql(view.dialect)) {
        existing = inherited_privileges(view.dialect, view.edited.privileges, scope, names);
        note_key = "admin.pages.inherited_from_larger_scope";
    }
    if (!existing.empty() && note_key) {
        grid_note_->setText(kit::tr("admin.pages.inherited_privileges_note",
                                    {{"inherited_note", lib::i18n::translate(note_key)}}));
        grid_note_->show();
    }
    // MySQL grants the right to pass privileges on for a scope as a whole, so its rows have no
    // Grantable box and `grantable` stays null there.
    const bool per_privilege = !is_mysql(view.dialect);
    // The rows are built once per scope and kept: a tick only changes their states, so nothing
    // is laid out or styled again but the row that changed.
    if (grid_built_for_ != std::pair(scope, names)) {
        // The names are part of the key because the rows are later reached by their position in
        // `names`: both must agree in length and order.
        clear_layout(grid_rows_);
        privilege_rows_.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            PrivilegeRow built;
            built.row = new QWidget;
            built.row->setObjectName(QStringLiteral("user-priv-row-%1").arg(i));
            built.row->setAttribute(Qt::WA_StyledBackground);
            // At least the grid's column width, wider when "(existing)" joins the row: squeezed,
            // its texts were drawn over each other.
            kit::follow_text_size(built.row,
                                  [row = built.row] { row->setMinimumWidth(kit::rem_px(17)); });
            auto* line = cell_line(built.row);
            built.dot = marker();
            line->addWidget(built.dot);
            built.box = new QCheckBox(
                name == "GRANT OPTION" ? kit::tr("admin.pages.grant_option_checkbox") : q(name),
                built.row);
            built.box->setObjectName(QStringLiteral("user-priv-%1").arg(i));
            line->addWidget(built.box, 1);
            // The name is copied, as `names` ends with this call. The signal is queued so that the
            // owner's answer, often a render that may clear these rows, does not run inside the
            // box's own toggled signal; with the page as context, a pending call is dropped if the
            // page is destroyed.
            connect(built.box, &QCheckBox::toggled, this, [this, name](bool checked) {
                QMetaObject::invokeMethod(
                    this,
                    [this, name, checked] { emit privilege_set(name, granted_box_state(checked)); },
                    Qt::QueuedConnection);
            });
            if (per_privilege) {
                built.grantable = new QCheckBox(kit::tr("admin.pages.grantable"), built.row);
                built.grantable->setObjectName(QStringLiteral("user-priv-grantable-%1").arg(i));
                line->addWidget(built.grantable);
                connect(built.grantable, &QCheckBox::toggled, this, [this, name](bool checked) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, name, checked] {
                            // Both boxes of a row report through the same signal, each with a full
                            // GrantState, so the receiver gets one new state rather than two flags
                            // to combine.
                            emit privilege_set(name, grantable_box_state(checked));
                        },
                        Qt::QueuedConnection);
                });
            }
            grid_rows_->addWidget(built.row);
            privilege_rows_.push_back(built);
        }
        grid_built_for_ = std::pair(scope, names);
    }
    // The scope's own grants, not the account's thousands, are looked through per row.
    static const std::vector<PrivilegeGrant> kNone;
    // Null when the scope has no entry, as one just added may have: both lists are then empty and
    // each privilege reads as not granted.
    const GrantChanges::Scope* on_scope = view.grants.find(scope);
    const std::vector<PrivilegeGrant>& edited_here = on_scope ? on_scope->edited : kNone;
    const std::vector<PrivilegeGrant>& loaded_here =
        on_scope && view.loaded ? on_scope->loaded : kNone;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        PrivilegeRow& shown = privilege_rows_[i];
        const GrantState state = grant_state(edited_here, scope, name);
        const GrantState was = grant_state(loaded_here, scope, name);
        // Any move between states counts, so gaining or losing Grantable alone marks the row;
        // setting it back to the loaded state clears the mark.
        const bool changed = view.loaded.has_value() && state != was;
        // `styled` forces the first pass on a new row, whose default `changed` of false would
        // otherwise match an unchanged privilege and leave its dot without a sheet.
        if (!shown.styled || shown.changed != changed) {
            shown.row->setProperty("changed", changed);
            shown.row->setStyleSheet(changed_style(changed));
            set_marker(shown.dot, changed);
            shown.changed = changed;
            shown.styled = true;
        }
        {
            // Without the blocker, setChecked would emit toggled and queue a privilege_set that no
            // one asked for. Grantable implies granted, so that state ticks both boxes.
            const QSignalBlocker quiet(shown.box);
            shown.box->setChecked(state != GrantState::NotGranted);
        }
        shown.box->setEnabled(can_edit);
        if (shown.grantable) {
            const QSignalBlocker quiet(shown.grantable);
            shown.grantable->setChecked(state == GrantState::Grantable);
            // The right to pass a privilege on needs the privilege itself, so this box opens once
            // the first one is ticked.
            shown.grantable->setEnabled(can_edit && state != GrantState::NotGranted);
        }
        // What the server reports the account holding (PostgreSQL) includes the grant being
        // revoked: only a privilege the account was not granted here is known to come another way.
        const bool another_way = !effective_includes_own || was == GrantState::NotGranted;
        // On PostgreSQL, a SELECT loaded as granted here and now unticked gets no mark, though the
        // server still reports it; an UPDATE not granted here but held through a role does.
        const bool mark = state == GrantState::NotGranted && another_way &&
                          std::find(existing.begin(), existing.end(), name) != existing.end();
        // Made the first time it is needed, then kept and only shown or hidden, so most rows need
        // not carry the label. It joins the end of the line that cell_line gave the row.
        if (mark && !shown.existing) {
            shown.existing = muted(kit::tr("admin.pages.existing"), 0.75);
            shown.existing->setObjectName(QStringLiteral("user-priv-existing-%1").arg(i));
            shown.row->layout()->addWidget(shown.existing);
        }
        if (shown.existing) shown.existing->setVisible(mark);
    }
}

}  // namespace velmo::ui::content::users_tab
