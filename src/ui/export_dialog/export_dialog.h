#pragma once

// The export dialog of a table or a query result: what is exported, the format cards (CSV, JSON,
// SQL), the options of the chosen format, where the file goes, and while the export runs its row
// count and Stop. A result's rows are shared with the dialog when it opens; a table is streamed
// from its driver when the export runs. The export runs in the background and the dialog redraws
// its progress ten times a second.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "transfer/export_file.h"
#include "ui/export_dialog/export_source.h"
#include "ui/kit/dialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo::ui::kit {
class ElidedLabel;
}

namespace velmo::ui::export_dialog {

class ExportDialog : public kit::Dialog {
    Q_OBJECT

  public:
    ExportDialog(ExportSource source, QWidget* window);
    ~ExportDialog() override;

    const transfer::ExportFormat& format() const { return format_; }
    bool include_create_table() const { return include_create_table_; }
    // Only the rows the table tab's filter selects, in its sort; set when the source has a filter.
    bool filtered_scope() const { return filtered_scope_; }
    std::string default_file_name() const;
    bool running() const { return progress_ != nullptr; }
    const std::optional<std::string>& error() const { return error_; }
    // The formats the cards offer, in order.
    std::vector<transfer::FormatKind> offered_formats() const;

    // Writes the export to `path` (as chosen, extension unchanged); nothing while one runs.
    void start_export(const std::string& path);
    // Stop while running; otherwise nothing.
    void request_cancel();

    kit::ElidedLabel* status_label() const { return status_; }
    // The footer's buttons: Stop while running ("export-cancel"), else Cancel ("export-close")
    // and Export… ("export-ok").
    QPushButton* footer_button(const char* id) const;
    kit::ElidedLabel* scope_label() const { return scope_; }

  private:
    void redraw();
    void redraw_status();
    void redraw_footer();
    void build_options(QVBoxLayout* column);
    void choose_target();
    void finish(transfer::ExportOutcome outcome, const std::string& path);

    ExportSource source_;
    transfer::ExportFormat format_;
    bool include_create_table_ = true;  // SQL of a table: its definition first
    bool filtered_scope_ = false;
    std::optional<std::string> error_;
    std::shared_ptr<std::atomic<std::uint64_t>> progress_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<bool>> done_;
    QPointer<QWidget> window_;

    kit::ElidedLabel* scope_ = nullptr;
    QWidget* cards_ = nullptr;
    QWidget* options_ = nullptr;
    QLabel* note_ = nullptr;
    kit::ElidedLabel* status_ = nullptr;
    QWidget* status_row_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* footer_area_ = nullptr;
    QPointer<QWidget> footer_;
    std::optional<bool> footer_running_;  // the run state the footer was built for
    bool footer_error_ = false;           // and whether it showed a failed run's error
};

// Opens the dialog over `window`, titled with the source's name.
ExportDialog* open_for_object(ExportSource source, QWidget* window);
// A whole table of the connection, streamed from `opener`'s driver when the export runs.
ExportDialog* open_for_object(const std::string& schema, const std::string& table,
                              std::uint8_t dialect, storage::DriverOpener opener, QWidget* window);
ExportDialog* open_for_rows(RowsSource source, QWidget* window);

}  // namespace velmo::ui::export_dialog
