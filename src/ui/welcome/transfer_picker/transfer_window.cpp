/*
 * Shows the picker and, below it, the pane that carries out the backup or restore.
 * TransferSourceView passes the user's picks to TransferSource and redraws itself from that object
 * on changed. TransferHost listens to source_changed, lets pane_for name the kind of pane and asks
 * the factory registered for that kind to build it. A factory has to be registered before its pair
 * is chosen; without one the placeholder text and the picker's own footer stay visible.
 */
#include "ui/welcome/transfer_picker/transfer_window.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "ui/app_state/windows.h"
#include "ui/brand/brand_assets.h"
#include "ui/brand/engine_icon.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/item_frame.h"
#include "ui/kit/searchable_select.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

using storage::DbKind;

// One factory per pane kind, so each transfer area registers its own pane.
std::map<PaneKind, TransferHost::PaneFactory>& pane_factories() {
    // Created on the first call, so a factory can be registered from another file's static
    // initialisation whatever order the files start in.
    static std::map<PaneKind, TransferHost::PaneFactory> factories;
    return factories;
}

// Reads the colour at the time of the call. The text it returns doesn't follow the theme, so
// callers must build it again after a change.
QString color_css(std::string_view key) {
    return QStringLiteral("color: %1;").arg(kit::css_color(kit::Theme::global().color(key)));
}

// An entry of a picker's list: the engine's icon at 1.5 rem, then, 0.75 rem after it, the label
// at 0.875 rem and under it the description smaller and muted. The style draws only the row's
// background and selection: its own icon and text places follow its spacing, not the entry's.
class ChoiceDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the row in two steps: the frame from a copy of the option without its icon, then icon
    // and texts at places worked out here. sizeHint measures with the same fonts and gaps, so a
    // change to one needs the same change in the other.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString label = item.text;
        const QString description = index.data(kDescriptionRole).toString();
        const QIcon icon = item.icon;
        const bool has_icon = item.features & QStyleOptionViewItem::HasDecoration;
        // The icon and its flag were saved above. Both are removed before the frame is drawn, so
        // that the icon appears once, at the place chosen below.
        item.icon = QIcon();
        item.features &= ~QStyleOptionViewItem::HasDecoration;
        kit::paint_item_frame(painter, item);
        QRect text = content_rect(item.rect);
        const bool selected = item.state & QStyle::State_Selected;
        if (has_icon) {
            const int size = kit::rem_px(1.5);
            const QRect place(text.left(), text.center().y() - size / 2, size, size);
            icon.paint(painter, place, Qt::AlignCenter,
                       item.state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled);
            // QRect::right() is the last pixel inside, hence the 1. With 16 px to the rem and a
            // row starting at 0, the icon covers 8 to 31 and the text starts at 31 + 1 + 12 = 44.
            text.setLeft(place.right() + 1 + kit::rem_px(0.75));
        }
        // A selected row draws both lines in the highlight's text colour; the muted colour is
        // meant for the normal background.
        const QColor colour =
            item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QFont label_font = entry_font(0.875);
        const QFont description_font = entry_font(0.75);
        const QFontMetrics label_metrics(label_font);
        const QFontMetrics description_metrics(description_font);
        const int height =
            label_metrics.height() + (description.isEmpty() ? 0 : description_metrics.height());
        // Centres the two lines as one block. In a 40 px row starting at 0 the centre is 19; lines
        // of 17 and 15 px make 32, so the label starts at 19 - 16 = 3 and the description at 20.
        int top = text.center().y() - height / 2;
        // The view paints its other rows with the same painter, so font and pen are put back at
        // the end.
        painter->save();
        painter->setFont(label_font);
        painter->setPen(colour);
        painter->drawText(QRect(text.left(), top, text.width(), label_metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          label_metrics.elidedText(label, Qt::ElideRight, text.width()));
        if (!description.isEmpty()) {
            top += label_metrics.height();
            painter->setFont(description_font);
            painter->setPen(selected ? colour : kit::Theme::global().color("muted.foreground"));
            painter->drawText(
                QRect(text.left(), top, text.width(), description_metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                description_metrics.elidedText(description, Qt::ElideRight, text.width()));
        }
        painter->restore();
    }

    // Gives the room paint needs to show both texts unshortened. With 16 px to the rem, lines of
    // 17 and 15 px and an icon of 24 px give a height of 32 + 8 = 40; a widest text of 120 px
    // gives a width of 120 + 24 + 12 + 16 = 172.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString description = index.data(kDescriptionRole).toString();
        const QFontMetrics label_metrics(entry_font(0.875));
        const QFontMetrics description_metrics(entry_font(0.75));
        int height = label_metrics.height();
        int width = label_metrics.horizontalAdvance(item.text);
        if (!description.isEmpty()) {
            height += description_metrics.height();
            width = std::max(width, description_metrics.horizontalAdvance(description));
        }
        if (item.features & QStyleOptionViewItem::HasDecoration) {
            // The icon stands beside the text, so it raises the height only when it is taller than
            // the lines.
            height = std::max(height, kit::rem_px(1.5));
            width += kit::rem_px(1.5) + kit::rem_px(0.75);
        }
        return {width + 2 * kit::rem_px(0.5), height + kit::rem_px(0.5)};
    }

  private:
    // The side padding of half a rem, which sizeHint adds twice to the width.
    static QRect content_rect(const QRect& row) {
        return row.adjusted(kit::rem_px(0.5), 0, -kit::rem_px(0.5), 0);
    }
    // Starts from the application's default font and not from the option's, so painting and
    // measuring agree whatever font the view has.
    static QFont entry_font(double rem) {
        QFont font;
        font.setPixelSize(kit::rem_px(rem));
        return font;
    }
};

// The engine's tile at 1.5 rem, as the connection lists show it.
QIcon kind_icon(DbKind kind) {
    // The application's ratio is the highest among its screens, so the tile has enough pixels for
    // whichever one the window is on.
    return QIcon(brand::engine_tile_pixmap(kind, 1.5, qGuiApp->devicePixelRatio()));
}

}  // namespace

// Read-only protection is tested before the kind, so it rules out a restore for every engine,
// while a backup stays possible. Redis, Valkey and MongoDB use one pane for both directions; the
// other kinds have a separate pane for each.
PaneKind pane_for(TransferMode mode, const storage::StoredConnectionConfig& record) {
    if (mode == TransferMode::Restore &&
        record.write_protection == storage::WriteProtection::ReadOnly)
        return PaneKind::None;
    switch (record.kind) {
        case DbKind::Redis:
        case DbKind::Valkey:
            return PaneKind::RedisTransfer;
        case DbKind::MongoDb:
            return PaneKind::MongoTransfer;
        default:
            return mode == TransferMode::Restore ? PaneKind::SqlRestore : PaneKind::SqlBackup;
    }
}

// Only a DuckDB restore in the SQL pane asks for a folder; the other combinations ask for a file.
BackupPathPrompt restore_path_prompt(PaneKind pane, DbKind kind) {
    return {pane == PaneKind::SqlRestore && kind == DbKind::DuckDb,
            kit::tr("connection.transfer_picker.restore")};
}

// Blocks in the dialog's own event loop until the user answers, so other events of the program are
// handled meanwhile. Cancelling gives nullopt. The mode accepts only something that already
// exists, since the path is to be read.
std::optional<QString> prompt_backup_path(QWidget* window, const BackupPathPrompt& prompt) {
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(prompt.folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (prompt.folder) dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt.confirm_label);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

// Builds the widgets once; their contents, visibility and colours come from apply, which the
// constructor calls at the end.
TransferSourceView::TransferSourceView(TransferSource* source, QWidget* parent)
    : QWidget(parent), source_(source) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    // Every line of the picker but the selects is in the small size.
    const QFont small = kit::rem_font(font(), 0.875);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("transfer-picker-hint"));
    hint_->setWordWrap(true);
    hint_->setFont(small);
    column->addWidget(hint_);
    auto* row = new QHBoxLayout;
    row->setSpacing(kit::rem_px(0.75));
    // Builds one captioned select and stores both widgets in the members passed by reference. The
    // returned layout has no parent yet, so the caller must put it somewhere.
    auto field = [&](const char* key, kit::SearchableSelect*& select, QLabel*& label,
                     const char* name) {
        auto* box = new QVBoxLayout;
        box->setSpacing(kit::rem_px(0.25));
        label = new QLabel(kit::tr(key), this);
        QFont font = small;
        font.setWeight(QFont::Medium);
        label->setFont(font);
        box->addWidget(label);
        select = new kit::SearchableSelect(this);
        select->setObjectName(QString::fromLatin1(name));
        // The select owns its delegate, so the two are destroyed together.
        select->set_entry_delegate(new ChoiceDelegate(select));
        box->addWidget(select);
        return box;
    };
    row->addLayout(field("connection.transfer_picker.connection_field", connections_,
                         connection_label_, "transfer-connection"),
                   1);
    auto* database_box = field("connection.transfer_picker.database_field", databases_,
                               database_label_, "transfer-database");
    // A layout can't be given a fixed width, so the database column gets a widget around it. The
    // connection column has the stretch and takes the rest of the row.
    auto* database_widget = new QWidget(this);
    database_widget->setLayout(database_box);
    // A layout set on a widget gets the style's margins; without this the database field would sit
    // lower than the connection field beside it.
    database_box->setContentsMargins(0, 0, 0, 0);
    database_widget->setFixedWidth(200);
    row->addWidget(database_widget);
    column->addLayout(row);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("transfer-picker-failure"));
    failure_->setWordWrap(true);
    failure_->setFont(small);
    column->addWidget(failure_);
    warning_row_ = new QWidget(this);
    auto* warning_layout = new QHBoxLayout(warning_row_);
    warning_layout->setContentsMargins(0, 0, 0, 0);
    warning_layout->setSpacing(kit::rem_px(0.5));
    warning_layout->addWidget(new kit::IconLabel(QStringLiteral("icons/triangle-alert.svg"),
                                                 "warning.background", kit::rem_px(0.875),
                                                 warning_row_));
    warning_ =
        new QLabel(kit::tr("connection.transfer_picker.readonly_restore_warning"), warning_row_);
    warning_->setWordWrap(true);
    warning_->setFont(small);
    warning_layout->addWidget(warning_, 1);
    column->addWidget(warning_row_);

    // activated reports a choice by the user, not a setCurrentIndex from code. The applying_ test
    // also covers whatever a refill in apply might set off. The item data holds Choice::value,
    // here the id of the record.
    connect(connections_, &QComboBox::activated, this, [this](int index) {
        if (applying_ || index < 0) return;
        source_->connection_selected(connections_->itemData(index).toString().toStdString());
    });
    connect(databases_, &QComboBox::activated, this, [this](int index) {
        if (applying_ || index < 0) return;
        source_->database_selected(databases_->itemData(index).toString().toStdString());
    });
    connect(source_, &TransferSource::changed, this, &TransferSourceView::apply);
    // The engine icons and the lines hold theme colours. Queued: a tile is grabbed on the
    // application's palette, which the look renews in a queued call of its own.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &TransferSourceView::apply,
            Qt::QueuedConnection);
    // The source may have chosen a connection in its constructor, before the connections above
    // existed, so the first state has to be fetched.
    apply();
}

// Redraws the whole picker from the source and keeps nothing of its own, so it can run after any
// change, in any order.
void TransferSourceView::apply() {
    // Picks are ignored while this is set. It is cleared on the last line, so a return added in
    // between would leave both selects dead.
    applying_ = true;
    auto fill = [](kit::SearchableSelect* select, const std::vector<Choice>& choices,
                   std::optional<std::size_t> selected, const QString& placeholder,
                   bool searchable) {
        select->clear();
        for (const auto& choice : choices) {
            const QString& text = choice.label;
            if (choice.kind) {
                select->setIconSize(QSize(kit::rem_px(1.5), kit::rem_px(1.5)));
                select->addItem(kind_icon(*choice.kind), text,
                                QString::fromStdString(choice.value));
            } else {
                select->addItem(text, QString::fromStdString(choice.value));
            }
            // Attached to the entry just added, the last one, under the role the delegate reads.
            // An empty description is left out and the row is drawn with a single line.
            if (choice.description && !choice.description->isEmpty())
                select->setItemData(select->count() - 1, *choice.description, kDescriptionRole);
        }
        select->setPlaceholderText(placeholder);
        select->set_searchable(searchable);
        // Set after the entries exist, because an index means nothing before that. -1 clears the
        // selection and lets the placeholder show.
        select->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    };
    fill(connections_, source_->connection_choices(), source_->selected_connection_index(),
         kit::tr("connection.transfer_picker.select_connection_title"),
         source_->connection_search());
    connections_->setEnabled(source_->connection_select_enabled());
    // The database list can be searched at any length, the connection list only when it holds more
    // than six.
    fill(databases_, source_->database_choices(), source_->selected_database_index(),
         source_->database_placeholder(), true);
    databases_->setEnabled(source_->database_select_enabled());
    const auto hint = source_->hint_line();
    hint_->setVisible(hint.has_value());
    hint_->setText(hint.value_or(QString()));
    // The colour sheets are set again on each call, which is how a theme change reaches these
    // lines.
    hint_->setStyleSheet(color_css("muted.foreground"));
    const auto failure = source_->failure_message();
    failure_->setVisible(failure.has_value());
    failure_->setText(failure.value_or(QString()));
    failure_->setStyleSheet(color_css("danger.background"));
    warning_row_->setVisible(source_->show_readonly_warning());
    warning_->setStyleSheet(color_css("warning.background"));
    applying_ = false;
}

// Creates the source, the view, the placeholder and the footer before it handles the first choice,
// because show_pane works on all of them. Panes are added later to pane_area_, which they share
// with the placeholder.
TransferHost::TransferHost(TransferMode mode, std::shared_ptr<storage::ConnectionManager> manager,
                           const std::vector<storage::StoredConnectionConfig>& records,
                           const std::optional<std::string>& preferred_id, DatabaseLister lister,
                           QWidget* parent)
    : QWidget(parent), mode_(mode), manager_(std::move(manager)) {
    setObjectName(QStringLiteral("transfer-host"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kit::rem_px(1.25), kit::rem_px(1), kit::rem_px(1.25),
                               kit::rem_px(1));
    column->setSpacing(kit::rem_px(0.75));
    // Passes the member, as the parameter of the same purpose has been moved from. For a
    // preselected file connection the database is already chosen when this returns.
    source_ = new TransferSource(mode, manager_, records, preferred_id, std::move(lister), this);
    source_view_ = new TransferSourceView(source_, this);
    column->addWidget(source_view_);
    pane_area_ = new QVBoxLayout;
    column->addLayout(pane_area_, 1);
    empty_ =
        new QLabel(kit::tr(mode == TransferMode::Restore ? "connection.transfer_host.restore_empty"
                                                         : "connection.transfer_host.backup_empty"),
                   this);
    empty_->setObjectName(QStringLiteral("transfer-host-empty"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(kit::rem_px(1.5), kit::rem_px(1.5), kit::rem_px(1.5),
                               kit::rem_px(1.5));
    QFont font = empty_->font();
    font.setPixelSize(kit::rem_px(0.875));
    // The sheet first: a font set before it would be lost.
    kit::use_theme_sheet(empty_, [] { return color_css("muted.foreground"); });
    empty_->setFont(font);
    pane_area_->addWidget(empty_);
    // Until a pane brings its own footer: Cancel, and the button of the operation to come (it
    // waits for a source to act on).
    auto* buttons = new QWidget(this);
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->setSpacing(kit::rem_px(0.5));
    auto* cancel = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("common.cancel"), buttons);
    cancel->setObjectName(QStringLiteral("transfer-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // window() returns the host itself when nothing encloses it; then the button closes
        // nothing.
        if (QWidget* shown = window(); shown && shown != this) shown->close();
    });
    button_row->addWidget(cancel);
    auto* ok = new kit::Button(
        kit::ButtonStyle::Primary,
        kit::tr(mode == TransferMode::Restore ? "admin.restore_dialog.start_restore_button"
                                              : "admin.backup_dialog.backup_action"),
        buttons);
    ok->setObjectName(QStringLiteral("transfer-ok"));
    // The pane that replaces this footer brings the working button; until then there is nothing
    // to start.
    ok->setEnabled(false);
    button_row->addWidget(ok);
    picker_footer_ = task_dialog::field_row(nullptr, buttons, this);
    picker_footer_->setObjectName(QStringLiteral("transfer-host-footer"));
    column->addWidget(picker_footer_);
    // Connected only now, so choices made during construction aren't heard here and are replayed
    // below.
    connect(source_, &TransferSource::source_changed, this, &TransferHost::on_source_changed);
    // The first pane is built from what the picker chose while it was made.
    SourceChanged first;
    if (const auto& chosen = source_->chosen_connection()) first.connection = chosen->clone();
    first.database = source_->chosen_database();
    on_source_changed(first);
}

// The registration holds for the whole process. A second one for the same kind replaces the first
// and applies to panes built from then on.
void TransferHost::set_pane_factory(PaneKind kind, PaneFactory factory) {
    pane_factories()[kind] = std::move(factory);
}

// Picking a server connection arrives here twice: first without a database, which removes the old
// pane, then with the one preselected from the list, which builds the new pane.
void TransferHost::on_source_changed(const SourceChanged& event) {
    if (!event.connection || !event.database) {
        connection_id_.reset();
        database_.reset();
        show_pane(PaneKind::None);
        return;
    }
    // The same pair can be announced again, for example when the user picks the current database.
    // Returning here keeps the pane and whatever was entered or is running in it.
    if (connection_id_ == event.connection->id && database_ == event.database) return;
    connection_id_ = event.connection->id;
    database_ = event.database;
    const PaneKind kind = pane_for(mode_, *event.connection);
    // Clears the old pane and brings back the placeholder and footer. They are hidden again only
    // once a factory has returned a widget, so a missing factory or a null result leaves them in
    // place.
    show_pane(kind);
    const auto factory = pane_factories().find(kind);
    if (kind != PaneKind::None && factory != pane_factories().end() && factory->second) {
        pane_widget_ = factory->second(kind, *event.connection, *event.database, this);
        if (pane_widget_) {
            empty_->hide();
            picker_footer_->hide();
            pane_area_->addWidget(pane_widget_);
        }
    }
}

void TransferHost::on_pane_running(bool running) {
    if (running) {
        pane_ran_ = true;
        return;
    }
    // A stop counts only after a start, so a pane that reports not running when it is set up
    // causes no refresh, and one run causes at most one.
    if (!pane_ran_) return;
    pane_ran_ = false;
    // The run may have changed the connection's objects even when it failed halfway.
    if (mode_ == TransferMode::Restore && connection_id_)
        app_state::windows::refresh_workspace_tree(*connection_id_);
}

// Returns the host to its state without a pane and records the new kind; it doesn't build the pane
// itself, which on_source_changed does next.
void TransferHost::show_pane(PaneKind kind) {
    pane_ = kind;
    // A stop that the old pane still reports later must not count as the end of a run in the new
    // one.
    pane_ran_ = false;
    // The widget lives on until the event loop deletes it, so a call still running inside it can
    // finish. The pointer is therefore cleared by hand instead of waiting for that.
    if (pane_widget_) pane_widget_->deleteLater();
    pane_widget_.clear();
    // A pane that goes takes its run with it.
    source_->set_busy(false);
    empty_->show();
    if (picker_footer_) picker_footer_->show();
}

// Returns a window that is already visible and has no parent. It deletes itself, with the host and
// source inside, when it is closed, so a caller must not delete it and should not use the plain
// pointer after that.
QWidget* open_transfer_window(TransferMode mode,
                              std::shared_ptr<storage::ConnectionManager> manager,
                              const std::vector<storage::StoredConnectionConfig>& records,
                              const std::optional<std::string>& preferred_id) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(window_title(mode));
    // Each pane ends in a footer whose Done and Start buttons sit at the bottom right.
    kit::show_toasts_at_top(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new TransferHost(mode, std::move(manager), records, preferred_id, list_databases, window));
    // Escape leaves as the close control does; a select's open list takes its own Escape first.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Goes through close() and not hide(), so that the delete-on-close attribute takes effect here
    // too.
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    window->resize(640, 480);
    window->show();
    return window;
}

}  // namespace velmo::ui::welcome::transfer_picker
