/*
 * Three plain Qt widgets: a host that shows workspaces one at a time, a workspace that is a
 * centred label, and a list of stored connections. The host keeps the order and the active index
 * in its own vector and uses the stacked widget just to show a page, so adding, selecting and
 * removing all end in show_active, which brings the two into step. The list throws its rows away
 * and builds them again from the global state when that state signals a change. Its buttons hold
 * no logic of their own: they pass a connection id to the functions that open windows or cancel an
 * attempt.
 */
#include "ui/app_state/stand_in_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/app_state/connection_list.h"
#include "ui/app_state/connection_target.h"
#include "ui/app_state/startup_order.h"
#include "ui/app_state/windows.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::app_state {

namespace {

// The colour is baked into the string, so a label keeps it until its style is set again.
QString muted_style() {
    return QStringLiteral("color: %1;").arg(kit::Theme::global().color("text.muted").name());
}

}  // namespace

PlainHost::PlainHost(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
}

std::vector<HostView::Hosted> PlainHost::hosted() const {
    return hosted_;
}

std::optional<std::size_t> PlainHost::active_index() const {
    // active_ is 0 both for the first workspace and for an empty host, so emptiness has to be told
    // apart here.
    if (hosted_.empty()) return std::nullopt;
    return active_;
}

// The added workspace becomes the active one. A position past the end is clamped: with two hosted,
// position 5 becomes 2, which appends.
void PlainHost::add_workspace(Hosted workspace, std::size_t position) {
    // A null workspace gets no page but still takes its place in hosted_. The page order in the
    // stack does not matter, since show_active picks the page by pointer.
    if (workspace.workspace) stack_->addWidget(workspace.workspace);
    active_ = std::min(position, hosted_.size());
    hosted_.insert(hosted_.begin() + static_cast<std::ptrdiff_t>(active_), std::move(workspace));
    show_active();
}

// An unknown id returns false and leaves the active workspace as it was.
bool PlainHost::select_connection(const std::string& connection_id) {
    auto it = std::find_if(hosted_.begin(), hosted_.end(),
                           [&](const Hosted& h) { return h.connection_id == connection_id; });
    if (it == hosted_.end()) return false;
    active_ = static_cast<std::size_t>(it - hosted_.begin());
    show_active();
    return true;
}

void PlainHost::remove_connection(const std::string& connection_id) {
    auto it = std::find_if(hosted_.begin(), hosted_.end(),
                           [&](const Hosted& h) { return h.connection_id == connection_id; });
    if (it == hosted_.end()) return;
    const auto index = static_cast<std::size_t>(it - hosted_.begin());
    // Deleted from the event loop, because the call may come from an event of the workspace
    // itself. The stack drops the page when the widget is destroyed.
    if (it->workspace) it->workspace->deleteLater();
    hosted_.erase(it);
    // Keeps active_ on the same workspace where it can. With A, B, C and C active (2), removing A
    // gives 1, still C; removing C leaves two, so 2 is out of range and becomes 1, B. Removing B
    // while it is active changes nothing here: index 1 is now C.
    if (hosted_.empty()) {
        active_ = 0;
    } else if (index < active_ || active_ >= hosted_.size()) {
        --active_;
    }
    show_active();
}

void PlainHost::show_active() {
    // Emptiness is tested first, as active_ is 0 then and indexes nothing. An entry without a
    // widget leaves page, focus and title alone.
    if (hosted_.empty() || !hosted_[active_].workspace) return;
    stack_->setCurrentWidget(hosted_[active_].workspace);
    hosted_[active_].workspace->setFocus();
    // The title comes from the stored record, so without a state or a record for this id the
    // window keeps its former title.
    if (auto* state = AppState::global()) {
        if (auto record = state->connection_list().find(hosted_[active_].connection_id))
            window()->setWindowTitle(QString::fromStdString(record->name));
    }
}

PlainWorkspace::PlainWorkspace(const WorkspaceRequest& request, QWidget* parent)
    : QWidget(parent), connection_id_(request.connection_id), label_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    // Without a stored record the id stands in for the name.
    const std::string name = request.record ? request.record->name : request.connection_id;
    label_->setText(kit::tr("app_state.workspace.placeholder", {{"name", name}}));
}

std::optional<session_state::WorkspaceSession> PlainWorkspace::session_record() const {
    // What was restored is kept as it was: this workspace cannot change it.
    if (restored_) return restored_;
    // With nothing restored, the record names the connection and leaves the other fields at their
    // defaults.
    session_state::WorkspaceSession record;
    record.connection_id = connection_id_;
    return record;
}

void PlainWorkspace::apply_restored_state(const session_state::WorkspaceSession& record) {
    restored_ = record;
}

// Follows a rename in the label; the id given at construction stays.
void PlainWorkspace::record_saved(const storage::StoredConnectionConfig& record) {
    label_->setText(kit::tr("app_state.workspace.placeholder", {{"name", record.name}}));
}

ConnectionsView::ConnectionsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(kit::tr("app_state.connections.heading"), this);
    QFont font = heading->font();
    // The application font may be sized in pixels or in points.
    if (font.pixelSize() > 0) {
        // Qt reports -1 as the pixel size of a font sized in points, so the check tells the two
        // apart. Whole-number arithmetic drops the half: 13 pixels become 19.
        font.setPixelSize(font.pixelSize() * 3 / 2);
    } else if (font.pointSizeF() > 0) {
        font = kit::scaled_font(font, 1.5);
    }
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch();
    auto* add = new QPushButton(kit::tr("app_state.connections.new"), this);
    add->setObjectName(QStringLiteral("new-connection"));
    // Without a record the window is filed under an empty key, so a second click raises the one
    // already open.
    connect(add, &QPushButton::clicked, this,
            [] { windows::open_connection_window(std::nullopt); });
    header->addWidget(add);
    layout->addLayout(header);

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("store-notice"));
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(notice_);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setStyleSheet(muted_style());
    layout->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    // Lets the list take the width of the scroll area, so the rows stretch with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    if (auto* state = AppState::global()) {
        connect(&state->connection_list(), &ConnectionList::changed, this,
                &ConnectionsView::refresh);
        connect(state, &AppState::open_connections_changed, this, &ConnectionsView::refresh);
    }
    // The signals tell of later changes, so the first fill is done by hand.
    refresh();
}

void ConnectionsView::refresh() {
    // takeAt also removes the stretch left at the end by the last refresh; it has no widget, so
    // just its layout item is deleted.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the view at once; deleted later, since a row's button may be mid-click.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    auto* state = AppState::global();
    if (!state) return;
    // The file is settled at start-up for the whole run, so a notice once shown can stay.
    if (auto notice = connection_store_notice(state->connection_file())) {
        notice_->setText(QString::fromStdString(*notice));
        notice_->show();
    }
    const ConnectionList& list = state->connection_list();
    // Loading wins over an error, and an error over the empty text. The rows below are drawn in
    // all of these cases from whatever records the list holds.
    if (list.loading()) {
        status_->setText(kit::tr("app_state.connections.loading"));
    } else if (const auto& error = list.load_error()) {
        status_->setText(
            kit::tr("app_state.connections.load_failed",
                    {{"path", state->connection_file().path.string()}, {"err", *error}}));
    } else if (list.records().empty()) {
        status_->setText(kit::tr("app_state.connections.empty"));
    } else {
        status_->clear();
    }
    // An empty label would still take up spacing in the layout.
    status_->setVisible(!status_->text().isEmpty());

    for (const auto& record : list.records()) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("connection-row"));
        row->setFrameShape(QFrame::StyledPanel);
        auto* row_layout = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(QString::fromStdString(record.name), row);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto* target = new QLabel(QString::fromStdString(connection_target_label(record)), row);
        target->setStyleSheet(muted_style());
        texts->addWidget(name);
        texts->addWidget(target);
        row_layout->addLayout(texts, 1);

        // Copied, because the lambdas outlive this loop and the record it refers to.
        const std::string id = record.id;
        auto* edit = new QPushButton(kit::tr("app_state.connections.edit"), row);
        // The record is looked up at the click, so the window gets the values of that moment and
        // not those of the last redraw.
        connect(edit, &QPushButton::clicked, this, [id] {
            if (auto* s = AppState::global())
                windows::open_connection_window(s->connection_list().find(id));
        });
        row_layout->addWidget(edit);
        auto* button = new QPushButton(row);
        button->setObjectName(QString::fromStdString("connect-" + id));
        if (is_connecting(id)) {
            button->setText(kit::tr("app_state.connections.cancel"));
            connect(button, &QPushButton::clicked, this, [id] { cancel_opening(id); });
        } else {
            button->setText(kit::tr("app_state.connections.connect"));
            button->setDefault(true);
            // return_window() is likewise read at the click, not when the row is built.
            connect(button, &QPushButton::clicked, this,
                    [id] { windows::open_connection(id, return_window()); });
        }
        row_layout->addWidget(button);
        rows_->addWidget(row);
    }
    // Takes the spare height, so that a few rows stay at the top.
    rows_->addStretch();
}

}  // namespace velmo::ui::app_state
