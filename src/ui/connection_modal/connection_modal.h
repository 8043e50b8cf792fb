#pragma once

// The connection dialog: the Form tab with the identity, file or server, MongoDB, Redis, SQL
// Server and security-and-tunnel inputs, the Connection URL tab, the message line, the connection
// test and Save and Connect. Every decision is made on `FormInputs` (build_connection.h,
// kind_defaults.h) or on the dialog's `Operation` and `Feedback` (dialog_status.h); the view copies
// its widgets into them and back.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection_url/parsed_address.h"
#include "storage/connection_manager.h"
#include "ui/connection_modal/build_connection.h"
#include "ui/connection_modal/dialog_status.h"
#include "ui/connection_modal/status_boxes.h"
#include "ui/connection_window/connection_window.h"
#include "ui/kit/busy_focus.h"
#include "ui/kit/segmented.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velmo::ui::approval {
class LevelPicker;
}
namespace velmo::ui::url_import {
class UrlImportForm;
}

namespace velmo::ui::connection_modal {

class FileCard;
class IdentityCard;
class MongoCard;
class SecurityCard;
class ServerCard;

class ConnectionModal : public QWidget {
    Q_OBJECT

  public:
    ConnectionModal(std::optional<storage::StoredConnectionConfig> existing,
                    std::optional<storage::DbKind> kind,
                    std::shared_ptr<storage::ConnectionManager> manager, QWidget* parent = nullptr);

    QString title() const;
    FormInputs inputs() const;
    storage::DbKind kind() const { return kind_; }
    void set_kind(storage::DbKind kind);
    void fill_in(const connection_url::ParsedConnectionAddress& address);
    // On the URL tab: parses its text and fills the form; false (focus on the URL) when it fails.
    bool apply_url_tab();
    void save(bool connect);
    void start_test();
    // "Trust and Connect": records the pending host key in known_hosts, then tests again.
    void trust_and_retest();
    bool busy() const { return operation_.busy(); }

    QLineEdit* input(const char* name) const;  // by object name, for tests
    QLabel* password_label() const;
    // The tag menu as it opens now; choosing an entry sets the tag (and may propose a protection).
    QMenu* tag_menu();
    void set_tag(const std::optional<std::string>& tag);
    void set_known_tags(std::vector<std::string> tags) { known_tags_ = std::move(tags); }
    // The handlers of the protection, deployment, Sentinel sign-in and SQL Server sign-in choices.
    void set_write_protection(storage::WriteProtection level);
    void set_redis_mode(storage::RedisMode mode);
    void set_sentinel_auth(storage::SentinelAuth choice);
    // The SSH sign-in method: the fields of that method show.
    void set_ssh_auth_method(SshAuthMethod method);
    void set_sqlserver_auth(storage::SqlServerAuth auth);
    // The SQL Server sign-in menu as it opens now.
    QMenu* sqlserver_auth_menu();
    // Shows the banner offering a text that parses as a connection address (the clipboard's).
    void offer_address(std::string_view text);
    QWidget* clipboard_banner() const { return clipboard_banner_; }
    QLabel* error_label() const { return error_; }
    QWidget* error_box() const { return error_box_; }
    QLabel* test_label() const { return test_result_; }
    QWidget* trust_prompt() const { return trust_box_; }
    const std::optional<storage::UnknownSshHost>& pending_host_key() const {
        return feedback_.pending_host_key;
    }
    QPushButton* save_button() const { return save_; }
    QPushButton* connect_button() const { return connect_; }
    QPushButton* test_button() const { return test_; }
    QComboBox* kind_select() const;
    QComboBox* password_storage() const;
    QCheckBox* ssh_switch() const;
    QCheckBox* ssh_ask() const;
    // The page strip: 0 the form, 1 the connection URL.
    kit::SegmentedStrip* tabs() const { return tabs_; }
    std::uint8_t page() const { return page_; }
    void set_page(std::uint8_t page);
    QLineEdit* url_input() const { return url_input_; }

  signals:
    void connection_saved(const velmo::storage::StoredConnectionConfig& record, bool connect);
    void changed();

  private:
    QWidget* build_form_page();
    QWidget* build_url_page();
    QWidget* build_clipboard_banner();
    void build_feedback(QVBoxLayout* root);
    QHBoxLayout* build_footer();
    void write_inputs(const FormInputs& in);
    void render_choices();
    void render_page();
    void show_ai_access();
    // What a changed choice also does: the test's result goes, a running test is dropped.
    void reset_feedback();
    // A chosen SSL mode; ClickHouse's port follows it while it holds the old mode's default.
    void set_ssl_mode(storage::SslMode mode);
    void apply_placeholders();
    void update_visibility();
    void set_error(std::optional<QString> text);
    // Shows `feedback_`: the status box under the cards and the test's summary line.
    void render_feedback();
    void show_test_failure(std::string text);
    void choose_file(QLineEdit* target, bool save);
    std::uint64_t begin_busy(BusyAction action);
    // The test of operation `seq`: validates the form anew, then connects in the background.
    void run_test(std::uint64_t seq);
    // Applies an outcome of operation `seq` unless it was abandoned, after the indicator's minimum.
    void deliver(std::uint64_t seq, std::function<void()> apply);
    void end_busy();

    std::optional<storage::StoredConnectionConfig> existing_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    storage::DbKind kind_ = storage::DbKind::MySql;
    storage::SslMode ssl_mode_ = storage::SslMode::Preferred;  // the mode last applied
    Operation operation_;
    Feedback feedback_;
    bool writing_ = false;
    bool write_protection_manual_ = false;  // a level picked by hand: tags no longer change it
    bool ssh_enabled_ = false;              // the tunnel as chosen, also while the switch shows off
    std::vector<std::string> known_tags_;

    kit::SegmentedStrip* tabs_ = nullptr;
    std::uint8_t page_ = 0;
    QStackedWidget* pages_ = nullptr;
    IdentityCard* identity_card_ = nullptr;
    FileCard* file_card_ = nullptr;
    ServerCard* server_card_ = nullptr;
    MongoCard* mongo_card_ = nullptr;
    SecurityCard* security_card_ = nullptr;
    approval::LevelPicker* ai_access_picker_ = nullptr;
    // The choices shown as segmented strips or a menu button; the widgets show these.
    storage::AiAccess ai_access_ = storage::AiAccess::Off;
    storage::WriteProtection write_protection_ = storage::WriteProtection::Off;
    storage::RedisMode redis_mode_ = storage::RedisMode::Standalone;
    storage::SentinelAuth sentinel_auth_ = storage::SentinelAuth::None;
    SshAuthMethod ssh_auth_method_ = SshAuthMethod::Password;
    storage::SqlServerAuth sqlserver_auth_ = storage::SqlServerAuth::Sql;
    QLineEdit* url_input_ = nullptr;
    ClipboardBanner* clipboard_banner_ = nullptr;
    std::optional<connection_url::ParsedConnectionAddress> clipboard_url_;
    url_import::UrlImportForm* url_form_ = nullptr;
    ErrorBox* error_box_ = nullptr;
    QLabel* error_ = nullptr;  // the error box's message
    TrustPrompt* trust_box_ = nullptr;
    QLabel* test_result_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* cancel_ = nullptr;
    kit::BusyFocus busy_focus_;
};

// The New Connection window's services with this dialog and the address parser.
connection_window::ConnectionWindowServices connection_window_services();

}  // namespace velmo::ui::connection_modal
