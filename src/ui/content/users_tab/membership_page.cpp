/*
 * Shows the roles an account belongs to, one row each with a change marker, the options its
 * dialect has and a remove button, above a button for adding a role. Each render clears the rows
 * and builds them again from the edited account. The page changes no membership itself: ticks and
 * clicks go out as signals carrying the role and host, and the rows show the account as it was at
 * the last render.
 */
#include "ui/content/users_tab/membership_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/content/users_tab/page_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::users_tab {

MembershipPage::MembershipPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-page-membership"));
    auto* column = new QVBoxLayout(this);
    members_ = new QWidget;
    members_->setObjectName(QStringLiteral("user-members"));
    // The rows have a layout of their own, so a render can clear them and leave the add button
    // below in place.
    member_rows_ = new QVBoxLayout(members_);
    member_rows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(members_);
    add_role_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.add_role"));
    add_role_->setObjectName(QStringLiteral("member-add"));
    auto* line = new QHBoxLayout;
    line->addWidget(add_role_);
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    connect(add_role_, &QPushButton::clicked, this, [this] { emit add_role_requested(); });
}

// Without a loaded account no row is marked as changed. Object names end in the row's position, so
// after a removal the rows below it take new names at the next render.
void MembershipPage::render(const UserDialect& dialect, const std::optional<UserState>& loaded,
                            const UserState& edited, bool editable, bool has_candidates) {
    clear_layout(member_rows_);
    // Set before the early return below, since an account with no roles still needs the add button
    // in its right state.
    add_role_->setEnabled(editable && has_candidates);
    if (edited.memberships.empty()) {
        member_rows_->addWidget(muted(kit::tr("admin.pages.no_roles_yet")));
        return;
    }
    // These defaults stand for a dialect that is neither MySql nor Postgres: the admin box alone.
    // MySql adds the default box and drops admin at flavor 3; Postgres keeps admin and may add
    // inherit and set together.
    bool show_admin = true, show_inherit = false, show_set = false, show_default = false;
    if (const auto* my = std::get_if<UserDialect::MySql>(&dialect.value)) {
        show_admin = my->flavor != 3;
        show_default = true;
    } else if (const auto* pg = std::get_if<UserDialect::Postgres>(&dialect.value)) {
        // CockroachDB has no INHERIT or SET on a membership, whatever version it reports.
        show_inherit = show_set = pg->membership_options && !pg->cockroach;
    }
    int index = 0;
    for (const RoleMembership& m : edited.memberships) {
        auto* row = new QWidget;
        // A copy per row, because the `option` lambda below captures by reference and the index
        // has already moved on.
        const int position = index++;
        row->setObjectName(QStringLiteral("member-row-%1").arg(position));
        row->setAttribute(Qt::WA_StyledBackground);
        const bool changed = loaded && membership_changed(loaded->memberships, m);
        row->setProperty("changed", changed);
        row->setStyleSheet(changed_style(changed));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, kit::rem_px(0.25), 0, kit::rem_px(0.25));
        line->setSpacing(kit::rem_px(0.75));
        auto* dot = marker();
        set_marker(dot, changed);
        line->addWidget(dot);
        // A long name is cut in its box and never pushes the options.
        auto* label = new kit::ElidedLabel(q(account_label(m.role, m.host)), row);
        label->setFixedWidth(kit::rem_px(14));
        label->setObjectName(QStringLiteral("member-label-%1").arg(position));
        QFont small = label->font();
        small.setPixelSize(kit::rem_px(0.875));
        label->setFont(small);
        // Its own width in the row too: an elided label asks for none, and the options were laid
        // over it.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        line->addWidget(label);
        // Adds one tick box to the current row. It captures the row's locals by reference, so it
        // may only be called within this pass of the loop; the slots it connects hold their own
        // copies.
        auto option = [&](const char* id, const char* key, bool value, MembershipFlag flag) {
            auto* box = new QCheckBox(kit::tr(key), row);
            box->setObjectName(QStringLiteral("%1-%2").arg(QString::fromLatin1(id)).arg(position));
            // Set before the connection is made, so filling the box from the account does not send
            // `flag_set` as if the user had ticked it.
            box->setChecked(value);
            box->setEnabled(editable);
            line->addWidget(box);
            connect(box, &QCheckBox::toggled, this,
                    [this, role = m.role, host = m.host, flag](bool checked) {
                        // Queued, so the signal goes out from the event loop after the box has
                        // finished its own toggle. A receiver may then render again, which clears
                        // the very row the box sits in. With the page as context, a call still
                        // waiting when the page is destroyed is dropped.
                        QMetaObject::invokeMethod(
                            this,
                            [this, role, host, flag, checked] {
                                emit flag_set(role, host, flag, checked);
                            },
                            Qt::QueuedConnection);
                    });
        };
        if (show_admin)
            option("member-admin", "admin.pages.member_admin", m.admin, MembershipFlag::Admin);
        if (show_inherit)
            option("member-inherit", "admin.pages.member_inherit", m.inherit,
                   MembershipFlag::Inherit);
        if (show_set) option("member-set", "admin.pages.member_set", m.set, MembershipFlag::Set);
        if (show_default)
            option("member-default", "admin.pages.member_default", m.is_default,
                   MembershipFlag::Default);
        line->addStretch(1);
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.pages.remove"), row);
        remove->setObjectName(QStringLiteral("member-remove-%1").arg(position));
        remove->set_size(kit::ButtonSize::Small);
        // Every row's button reads "Remove"; its name says which role it takes away.
        remove->setAccessibleName(
            kit::tr("admin.pages.remove_role_named", {{"role", account_label(m.role, m.host)}}));
        remove->setEnabled(editable);
        line->addWidget(remove);
        // Role and host are copied, as `m` refers into the caller's account, which may have
        // changed by the time of the click. The signal is queued for the same reason as the tick
        // boxes' one: removing the membership can lead to a render that clears this button's row.
        connect(remove, &QPushButton::clicked, this, [this, role = m.role, host = m.host] {
            QMetaObject::invokeMethod(
                this, [this, role, host] { emit remove_requested(role, host); },
                Qt::QueuedConnection);
        });
        member_rows_->addWidget(row);
    }
}

}  // namespace velmo::ui::content::users_tab
