#pragma once

// The ACL users tab of a Redis or Valkey window: the users of the server's access control list,
// the signed-in one marked, and an editor of one user's on/off state, passwords and command, key
// and channel rules. A Sentinel or cluster deployment has an ACL per node: the tab reads from the
// node chosen in its picker and writes every change to every node in turn, naming the nodes that
// failed. Saves and deletes are confirmed with the command they send, passwords masked.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/redis/acl_rules.h"
#include "db/redis/kv_driver.h"
#include "ui/redis/node_choice/node_choice.h"
#include "ui/redis/tab_views.h"

class QLineEdit;
class QPlainTextEdit;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::redis::acl {

using db::redis::acl_rules::AclNodeFailure;
using db::redis::acl_rules::PassMode;

struct NotLoaded {};
struct Loaded {};
struct Failed {
    QString text;
};
using AclListState = std::variant<NotLoaded, Loaded, Failed>;

class FailureView;
class UserEditor;
class UsersPane;

class AclTab : public QWidget {
    Q_OBJECT

  public:
    AclTab(const tabs::TabArgs& args, QWidget* parent = nullptr);
    ~AclTab() override;

    void load_users(std::optional<std::string> select = std::nullopt);
    void select_node(const std::string& addr);
    void load_user(const std::string& name);
    void new_user();
    void confirm_save();
    void confirm_delete();
    void save_user(const std::string& name, bool reset, std::vector<std::string> rules);
    void delete_user(const std::string& name);
    void set_password_mode(PassMode mode);
    void set_enabled(bool enabled);

    // What tests read.
    const std::vector<db::redis::AclUserLine>& users() const { return users_; }
    const AclListState& list_state() const { return list_state_; }
    std::optional<std::string> current_user() const { return current_user_; }
    std::optional<std::string> selected_user() const { return selected_user_; }
    const std::optional<db::redis::AclUser>& loaded_user() const { return loaded_user_; }
    std::optional<QString> user_message() const { return user_message_; }
    const node_choice::NodeChoice& node_choice() const { return node_choice_; }
    bool saving() const { return saving_; }
    bool enabled() const { return enabled_; }
    PassMode password_mode() const { return password_mode_; }
    QLineEdit* new_password_input() const { return new_password_; }
    QLineEdit* confirm_password_input() const { return confirm_password_; }
    QPlainTextEdit* commands_input() const { return commands_; }
    QLineEdit* keys_input() const { return keys_; }
    QLineEdit* channels_input() const { return channels_; }

  private:
    std::shared_ptr<db::redis::KvDriver> read_driver() const;
    bool many_nodes() const { return node_choice_.nodes.size() >= 2; }
    std::vector<std::string> node_addresses() const;
    void apply_users(db::redis::KvResult<
                         std::pair<std::vector<db::redis::AclUserLine>, std::optional<std::string>>>
                         result,
                     std::uint64_t generation, const std::optional<std::string>& select);
    node_choice::NodeHost node_host();
    void on_user_loaded(db::redis::KvResult<std::optional<db::redis::AclUser>> outcome,
                        std::uint64_t generation);
    void on_user_saved(const std::string& name, db::redis::KvResult<void> outcome);
    void on_saved_on_nodes(const std::string& name, std::size_t total,
                           const std::vector<AclNodeFailure>& failures);
    void on_user_deleted(db::redis::KvResult<void> outcome);
    void on_deleted_on_nodes(std::size_t total, const std::vector<AclNodeFailure>& failures);
    void report_node_outcome(std::size_t total, const std::vector<AclNodeFailure>& failures);
    bool create_user(kit::Dialog& dialog, QLineEdit* input,
                     const std::vector<std::string>& existing);

    void build();
    void restyle_node_bar();
    void render();
    void render_nodes();

    std::shared_ptr<db::redis::KvDriver> driver_;
    bool read_only_ = false;
    QPointer<QWidget> window_;
    node_choice::NodeChoice node_choice_;
    AclListState list_state_ = NotLoaded{};
    std::vector<db::redis::AclUserLine> users_;
    std::optional<std::string> current_user_;
    std::optional<std::string> selected_user_;
    std::optional<db::redis::AclUser> loaded_user_;
    std::optional<QString> user_message_;
    std::uint64_t generation_ = 0;
    bool enabled_ = true;
    bool saving_ = false;
    PassMode password_mode_ = PassMode::Keep;

    // The editor's inputs, which the save reads.
    QLineEdit* new_password_ = nullptr;
    QLineEdit* confirm_password_ = nullptr;
    QPlainTextEdit* commands_ = nullptr;
    QLineEdit* keys_ = nullptr;
    QLineEdit* channels_ = nullptr;
    QWidget* node_bar_ = nullptr;
    node_choice::NodePicker* node_picker_ = nullptr;
    node_choice::NodeErrorView* node_error_ = nullptr;
    FailureView* failure_ = nullptr;
    QWidget* panes_ = nullptr;
    UsersPane* users_pane_ = nullptr;
    UserEditor* editor_ = nullptr;
};

void install_acl_view();

}  // namespace velmo::ui::redis::acl
