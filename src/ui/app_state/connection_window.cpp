/*
 * Shows a frame with Save and Cancel for a connection, chooses its window title and carries out a
 * save. Save leads to on_connection_saved, which updates the shared list, closes the window and
 * then, if asked, opens the connection by its id.
 */
#include "ui/app_state/connection_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "storage/engine_options.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/kit/text.h"

namespace velmo::ui::app_state {

void on_connection_saved(QWidget* connection_window, const storage::StoredConnectionConfig& saved,
                         bool connect_now) {
    // Copied first because `saved` can be the dialog's own record, which may not outlive the close
    // below.
    const std::string id = saved.id;
    if (auto* state = AppState::global()) state->connection_list().upsert(saved.clone());
    if (connection_window) connection_window->close();
    // connect_by_id looks the record up in the shared list, so the upsert has to come before any
    // connecting.
    if (connect_now) windows::open_connection(id, return_window());
}

QString connection_window_title(const storage::StoredConnectionConfig* record,
                                std::optional<storage::DbKind> kind) {
    // A record takes precedence over a kind, so editing shows the record's name even when both are
    // given.
    if (record) return kit::tr("connection.connection_modal.title_edit", {{"name", record->name}});
    if (kind)
        return kit::tr("connection.connection_modal.title_new",
                       {{"kind", std::string(storage::engine_display_name(*kind))}});
    return kit::tr("app_state.connection_window.title_new");
}

ConnectionDialogFrame::ConnectionDialogFrame(std::optional<storage::StoredConnectionConfig> record,
                                             QWidget* parent)
    : QWidget(parent), record_(std::move(record)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* body = new QLabel(kit::tr("app_state.connection_window.pending"), this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    cancel_ = new QPushButton(kit::tr("common.cancel"), this);
    save_ = new QPushButton(kit::tr("app_state.connection_window.save"), this);
    save_->setDefault(true);
    // Nothing can be edited yet: only a stored record can be saved again as it is.
    save_->setEnabled(record_.has_value());
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    layout->addLayout(footer);

    // window() is the top-level widget around this frame, so the whole window closes and not just
    // the frame inside it.
    connect(cancel_, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Passing false means that saving here does not open the connection.
        if (record_) on_connection_saved(window(), *record_, false);
    });
}

}  // namespace velmo::ui::app_state
