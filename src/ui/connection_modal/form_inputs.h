#pragma once

// What the connection dialog holds, without a window: the texts of its inputs and its choices.
// The dialog view copies its widgets into this; every decision is made on it.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/connection_record.h"

namespace velmo::ui::connection_modal {

enum class SshAuthMethod : std::uint8_t { Password = 0, PrivateKey = 1, Agent = 2 };

struct FormInputs {
    storage::DbKind kind = storage::DbKind::MySql;
    std::string file;
    std::string name;
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string database;
    std::string group;
    std::string tag;
    storage::ColorTag color = storage::ColorTag::None;
    storage::WriteProtection write_protection = storage::WriteProtection::Off;
    storage::AiAccess ai_access = storage::AiAccess::Off;
    storage::SslMode ssl_mode = storage::SslMode::Preferred;
    std::string ssl_ca;
    std::string ssl_cert;
    std::string ssl_key;
    bool mongo_srv = false;
    std::string mongo_auth_db;
    std::string mongo_options;
    storage::RedisMode redis_mode = storage::RedisMode::Standalone;
    std::string redis_nodes;
    std::string redis_master_name;
    storage::SentinelAuth sentinel_auth = storage::SentinelAuth::None;
    std::string sentinel_user;
    std::string sentinel_password;
    storage::SqlServerAuth sqlserver_auth = storage::SqlServerAuth::Sql;
    std::string entra_tenant;
    std::string entra_client_id;
    bool ask_password = false;
    bool ssh_enabled = false;
    std::string ssh_host;
    std::string ssh_port;
    std::string ssh_user;
    SshAuthMethod ssh_auth_method = SshAuthMethod::Password;
    std::string ssh_key;
    bool ssh_ask_secret = false;
    std::string ssh_secret;
};

// The inputs a dialog opens with: from the edited record, else from the default record.
FormInputs inputs_from_record(const storage::StoredConnectionConfig& record);

}  // namespace velmo::ui::connection_modal
