/*
 * Works out which cards and rows of the form show, which controls are enabled and which text keys
 * label them, from one set of inputs. form_rows starts from a default FormRows, first settles the
 * kind, Redis mode and SQL Server sign-in, and builds the server and then the security rows on
 * those. It holds no state and changes nothing, so equal inputs give equal rows.
 * port_for_redis_mode stands apart: it rewrites the port text when the deployment changes and
 * needs both the old and the new mode.
 */
#include "ui/connection_modal/form_rows.h"

#include "storage/text_trim.h"
#include "ui/connection_modal/build_connection.h"

namespace velmo::ui::connection_modal {

using storage::DbKind;
using storage::RedisMode;
using storage::SqlServerAuth;

FormRows form_rows(const FormInputs& in) {
    const std::string k = "connection.connection_modal.";
    FormRows rows;
    const bool file = is_file_kind(in.kind);
    const bool key_value = in.kind == DbKind::Redis || in.kind == DbKind::Valkey;
    const bool sqlserver = in.kind == DbKind::SqlServer;
    // A Redis mode left in the inputs counts only for Redis and Valkey. A MySQL form with Cluster
    // left over reads as Standalone here, so it keeps its database row and its SSH switch.
    const RedisMode mode = key_value ? in.redis_mode : RedisMode::Standalone;
    // Unlike the mode this is not narrowed by kind, so it is paired with sqlserver wherever it
    // decides a row. Otherwise a leftover Kerberos would hide the user and password of a MySQL
    // form.
    const SqlServerAuth auth = in.sqlserver_auth;
    // The rows below are worked out for file kinds too: SQLite still gets user and database as
    // true, and only the card flags tell that they do not show.
    rows.file_card = file;
    rows.server_card = !file;
    rows.security_card = !file;
    rows.mongo_card = in.kind == DbKind::MongoDb;

    rows.deployment = key_value;
    rows.address_label = k + (mode == RedisMode::Sentinel  ? "field_sentinel_address"
                              : mode == RedisMode::Cluster ? "field_seed_node"
                                                           : "field_host_port");
    if (in.kind == DbKind::MongoDb)
        rows.address_hint = k + (in.mongo_srv ? "srv_port_disabled" : "replica_set_members_hint");
    // An SRV record supplies the hosts with their ports, so a typed port has no use. The kind is
    // tested too, because a change of kind leaves mongo_srv as it was.
    rows.port_enabled = !(in.kind == DbKind::MongoDb && in.mongo_srv);
    rows.other_nodes = mode != RedisMode::Standalone;
    if (rows.other_nodes)
        rows.other_nodes_label =
            k + (mode == RedisMode::Sentinel ? "field_other_sentinels" : "field_other_nodes");
    rows.master_name = mode == RedisMode::Sentinel;
    rows.sign_in = sqlserver;
    if (sqlserver && auth == SqlServerAuth::Kerberos)
        rows.sign_in_hint = k + "hint_windows_current_user";
    if (sqlserver && auth == SqlServerAuth::EntraInteractive)
        rows.sign_in_hint = k + "hint_interactive";
    if (sqlserver && auth == SqlServerAuth::EntraToken) rows.sign_in_hint = k + "hint_access_token";
    // Kerberos needs neither, a service principal and a token no user, an interactive sign-in no
    // password; the secret is named for what it is.
    rows.user = !(sqlserver && (auth == SqlServerAuth::Kerberos ||
                                auth == SqlServerAuth::EntraServicePrincipal ||
                                auth == SqlServerAuth::EntraToken));
    rows.password = !(sqlserver &&
                      (auth == SqlServerAuth::Kerberos || auth == SqlServerAuth::EntraInteractive));
    rows.password_label =
        k + (sqlserver && auth == SqlServerAuth::EntraToken              ? "field_access_token"
             : sqlserver && auth == SqlServerAuth::EntraServicePrincipal ? "field_client_secret"
                                                                         : "field_password");
    // An access token has already been issued for an application, so EntraToken asks for neither
    // tenant nor client id. EntraInteractive shows user, tenant and client id, but no password.
    const bool entra_app = auth == SqlServerAuth::EntraServicePrincipal ||
                           auth == SqlServerAuth::EntraInteractive ||
                           auth == SqlServerAuth::EntraPassword;
    rows.tenant = sqlserver && entra_app;
    rows.client_id = sqlserver && entra_app;
    rows.sentinel_auth = mode == RedisMode::Sentinel;
    // The Separate choice can outlast a change of mode, so it counts only while the Sentinel
    // choice itself shows.
    rows.sentinel_user = rows.sentinel_auth && in.sentinel_auth == storage::SentinelAuth::Separate;
    rows.sentinel_password = rows.sentinel_user;
    // Redis Cluster has database 0 only, so there is no number to choose.
    rows.database = mode != RedisMode::Cluster;
    rows.database_label = k + (key_value ? "field_db_number" : "field_database");

    using storage::SslMode;
    // Only this flag follows the SSL mode. With MySQL and SSL Disabled it is false while ssl_cert
    // and ssl_key below are still true.
    rows.ssl_files = in.ssl_mode == SslMode::Required || in.ssl_mode == SslMode::VerifyCa ||
                     in.ssl_mode == SslMode::VerifyIdentity;
    // MongoDB's client certificate file holds its key; SQL Server takes a CA only.
    rows.ssl_cert = !sqlserver;
    rows.ssl_key = !sqlserver && in.kind != DbKind::MongoDb;
    rows.ssl_cert_label =
        k + (in.kind == DbKind::MongoDb ? "btn_client_cert_with_key" : "btn_client_cert");
    // Sentinel and cluster nodes announce addresses a tunnel cannot reach; SRV resolves them.
    const bool distributed = mode != RedisMode::Standalone;
    const bool srv = in.kind == DbKind::MongoDb && in.mongo_srv;
    rows.ssh_fields = in.ssh_enabled && !distributed;
    rows.ssh_switch_enabled = !distributed && !srv;
    // SRV locks the switch but leaves it showing what was chosen; Sentinel and Cluster lock it and
    // show it off.
    rows.ssh_switch_shows_on = !distributed;
    rows.ssh_description = k + (srv ? "srv_ssh_tunnel_unsupported" : "ssh_forward_description");
    rows.ssh_distributed_warning = distributed;
    const auto method = in.ssh_auth_method;
    // PrivateKey shows the key and its passphrase, Password the secret alone, Agent neither.
    rows.ssh_key_row = rows.ssh_fields && method == SshAuthMethod::PrivateKey;
    rows.ssh_secret_row = rows.ssh_fields && method != SshAuthMethod::Agent;
    rows.ssh_secret_label =
        k + (method == SshAuthMethod::PrivateKey ? "field_passphrase" : "field_ssh_password");
    // Agent is tested first, so an ask-each-time tick left from another method does not change its
    // hint.
    rows.ssh_note_hint = k + (method == SshAuthMethod::Agent ? "ssh_agent_hint_windows"
                              : in.ssh_ask_secret            ? "ask_each_time_hint"
                                                             : "keychain_storage_hint_windows");
    return rows;
}

// The comparison ignores surrounding spaces, but a port that is kept goes back exactly as typed.
// From Standalone to Sentinel " 6379 " becomes "26379", while "6380" stays.
std::string port_for_redis_mode(std::string_view port, RedisMode from, RedisMode to) {
    const auto trimmed = storage::trim_white_space(port);
    if (from == to) return std::string(port);
    if (to == RedisMode::Sentinel && trimmed == "6379") return "26379";
    // Only a move straight from Sentinel turns 26379 back; under Cluster it counts as a port the
    // user chose.
    if (to == RedisMode::Standalone && from == RedisMode::Sentinel && trimmed == "26379")
        return "6379";
    return std::string(port);
}

}  // namespace velmo::ui::connection_modal
