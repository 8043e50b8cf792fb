#pragma once

// Which cards and rows of the connection form show for the dialog's choices, and what the rows
// whose meaning changes are called: one pure function, so the view only applies it.

#include <string>
#include <string_view>

#include "ui/connection_modal/form_inputs.h"

namespace velmo::ui::connection_modal {

struct FormRows {
    bool file_card = false;
    bool server_card = false;
    bool mongo_card = false;
    bool security_card = false;

    // The server card, in its order. Labels and hints are text keys; an empty hint is none.
    bool deployment = false;
    std::string address_label;
    std::string address_hint;
    bool port_enabled = true;
    bool other_nodes = false;
    std::string other_nodes_label;
    bool master_name = false;
    bool sign_in = false;
    std::string sign_in_hint;
    bool user = false;
    bool password = false;
    std::string password_label;
    bool tenant = false;
    bool client_id = false;
    bool sentinel_auth = false;
    bool sentinel_user = false;
    bool sentinel_password = false;
    bool database = false;
    std::string database_label;

    // The security card.
    bool ssl_files = false;
    bool ssl_cert = false;
    std::string ssl_cert_label;  // MongoDB's client certificate file holds its key too
    bool ssl_key = false;
    bool ssh_fields = false;  // the tunnel is on and the connection can use one
    bool ssh_switch_enabled = true;
    bool ssh_switch_shows_on = true;  // off for Sentinel and cluster connections, whatever chosen
    std::string ssh_description;      // beside the switch
    bool ssh_distributed_warning = false;
    bool ssh_key_row = false;
    bool ssh_secret_row = false;
    std::string ssh_secret_label;
    std::string ssh_note_hint;  // the key of the hint the target note starts with

    bool operator==(const FormRows&) const = default;
};

FormRows form_rows(const FormInputs& inputs);

// The port text after the Redis deployment changes from `from` to `to`: the standard data port
// becomes the Sentinel port when Sentinel is chosen and back when Standalone is; any other port
// stays.
std::string port_for_redis_mode(std::string_view port, storage::RedisMode from,
                                storage::RedisMode to);

}  // namespace velmo::ui::connection_modal
