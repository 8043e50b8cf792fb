#pragma once

// The AI clients part of the MCP page: which of the seven AI tools are installed and whether their
// entry starts this executable, with Add / Re-add / Remove per tool, "Detect again", and the
// command line and JSON snippet for any other tool. Detection and changes run in the background;
// only the latest detection's result is applied, and each tool runs one change at a time.

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcp/clients/registration.h"
#include "platform/known_folders.h"
#include "ui/kit/toast.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::preferences_window {

using mcp::clients::Client;
using mcp::clients::ClientStatus;

// The executable as one command line with " --mcp": bare when made only of ASCII letters, digits
// and / \ . _ - : + = @ , else in double quotes.
std::string quote_command_line(std::string_view executable);

// The toast of a finished change: its text and kind.
struct ChangeToast {
    std::string text;
    kit::ToastKind kind = kit::ToastKind::Success;
};
ChangeToast change_toast(Client client, bool remove,
                         const std::expected<void, mcp::clients::ClientError>& result);

class AiClientsPanel : public QWidget {
    Q_OBJECT

  public:
    // `env` gives the home and configuration folders and the command lines' search path.
    explicit AiClientsPanel(platform::EnvironmentReader env = platform::process_environment(),
                            std::string executable = {}, QWidget* parent = nullptr);

    void detect();
    void start_change(Client client, bool remove);
    void toggle_other();

    const std::vector<ClientStatus>& clients() const { return clients_; }
    bool detecting() const { return detecting_; }
    bool busy(Client client) const { return busy_.contains(client); }
    const std::string& executable() const { return executable_; }
    std::uint64_t generation() const { return generation_; }

  signals:
    // A detection result was applied or a change ended (tests wait on it).
    void settled();

  private:
    void render();
    void build();
    QWidget* client_row(const ClientStatus& status);
    QWidget* copy_field(const QString& id, const QString& title, const QString& body,
                        std::string copied, bool mono);

    platform::EnvironmentReader env_;
    std::string executable_;
    std::vector<ClientStatus> clients_;
    std::shared_ptr<const mcp::clients::CliTools> tools_;
    std::set<Client> busy_;
    std::uint64_t generation_ = 0;
    bool detecting_ = false;
    bool other_open_ = false;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace velmo::ui::preferences_window
