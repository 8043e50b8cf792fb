/*
 * Shows the backup file a task will read and lets the user choose another. backup_file_picker
 * draws one of two forms, a prompt with a choose button when there is no file, or the file's name,
 * size, time and folder. The result is a snapshot of its arguments, so a new file or running state
 * calls for a new picker. The time helpers turn a file's timestamp into the kind of text the
 * picker can display.
 */
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <chrono>

#include "lib/decimal_text.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/task_dialog/elided_label.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::task_dialog {

using detail::ElidedLabel;

namespace {

// A path piece as text; invalid characters become replacement characters.
QString path_text(const std::filesystem::path& path) {
    // u8string gives UTF-8 whatever the platform's own path encoding is. The cast is needed
    // because fromUtf8 reads char, not char8_t.
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<qsizetype>(utf8.size()));
}

ElidedLabel* elided(const QString& text, const QString& css, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setStyleSheet(css);
    // Replaces the Preferred policy set by ElidedLabel, whose size hint is the width of the whole
    // text. With Ignored, a long path cannot widen the picker.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The button is also the context of the connection, so the callback goes away with it. An empty
// on_choose makes a click do nothing.
kit::Button* picker_button(const char* id, const QString& text, std::function<void()> on_choose,
                           QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Secondary, kit::plain_label(text), parent);
    button->setObjectName(id);
    QObject::connect(button, &QPushButton::clicked, button, [on_choose = std::move(on_choose)] {
        if (on_choose) on_choose();
    });
    return button;
}

}  // namespace

QString local_minute_text(std::filesystem::file_time_type time) {
    // The file clock may count from another epoch than 1970, so the time is moved to the system
    // clock before it is read as Unix milliseconds.
    const auto system = std::chrono::file_clock::to_sys(time);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    // Times before 1970 read as 1970-01-01 00:00 UTC.
    return QDateTime::fromMSecsSinceEpoch(std::max<qint64>(ms, 0))
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Uses the overload that reports through an error code, so a missing or unreadable file gives an
// empty result and no exception.
std::optional<QString> file_modified_text(const std::filesystem::path& path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return local_minute_text(time);
}

// on_choose goes to one button at most, choose or change, so moving it in both branches is fine:
// the first branch returns before the second is reached. With a file set and show_change false it
// is not used. empty_id and name_id may be null, and the label then gets no object name.
QWidget* backup_file_picker(const std::optional<ChosenFile>& file, const PickerIds& ids,
                            bool show_change, bool running, std::function<void()> on_choose,
                            QWidget* parent) {
    auto* picker = new QWidget(parent);
    picker->setObjectName("backup-file-picker");
    picker->setMinimumWidth(0);
    if (!file) {
        auto* column = new QVBoxLayout(picker);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kit::rem_px(0.5));
        auto* none = new QLabel(kit::tr("admin.restore_dialog.no_file_selected"), picker);
        none->setStyleSheet(text_css(0.875, "muted.foreground"));
        if (ids.empty_id) none->setObjectName(ids.empty_id);
        column->addWidget(none);
        // Always enabled: no task can run before a file is chosen.
        column->addWidget(
            picker_button(ids.choose_id, kit::tr("connection.transfer_picker.choose_backup_file"),
                          std::move(on_choose), picker),
            0, Qt::AlignLeft);
        return picker;
    }

    auto* details = new QWidget(picker);
    details->setMinimumWidth(0);
    // The details take whatever width the change button leaves over, and the labels inside are cut
    // to fit.
    details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.125));

    auto* name_row = new QWidget(details);
    name_row->setMinimumWidth(0);
    auto* name_line = new QHBoxLayout(name_row);
    name_line->setContentsMargins(0, 0, 0, 0);
    name_line->setSpacing(kit::rem_px(0.5));
    auto* name = elided(path_text(file->path.filename()), text_css(0.875, {}, 500), name_row);
    if (ids.name_id) name->setObjectName(ids.name_id);
    // The name takes the spare width and is cut first, so the size beside it stays readable.
    name_line->addWidget(name, 1, Qt::AlignVCenter);
    if (file->size) {
        auto* size =
            new QLabel(QString::fromStdString(lib::format_byte_size(*file->size)), name_row);
        size->setObjectName("backup-file-size");
        size->setStyleSheet(text_css(0.75, "muted.foreground"));
        name_line->addWidget(size, 0, Qt::AlignVCenter);
    }
    column->addWidget(name_row);

    if (file->modified) {
        auto* modified = elided(*file->modified, text_css(0.75, "muted.foreground"), details);
        modified->setObjectName("backup-file-modified");
        column->addWidget(modified);
    }

    // For /data/dumps/shop.sql the name above is "shop.sql" and the folder "/data/dumps". A path
    // without a directory gives an empty folder.
    const QString folder = path_text(file->path.parent_path());
    auto* folder_label = elided(folder, text_css(0.75, "muted.foreground"), details);
    folder_label->setObjectName("backup-file-folder");
    // Copies the whole folder path even when the label shows it cut.
    column->addWidget(kit::copy_button(std::string(ids.dir_id), folder_label, folder, details));

    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    row->addWidget(details, 1, Qt::AlignTop);
    if (show_change) {
        auto* change = picker_button(ids.change_id, kit::tr("admin.restore_dialog.change_file"),
                                     std::move(on_choose), picker);
        // The button stays in place during a task but is disabled, so the file cannot be switched
        // under a running one.
        change->setEnabled(!running);
        row->addWidget(change, 0, Qt::AlignTop);
    }
    return picker;
}

}  // namespace velmo::ui::task_dialog
