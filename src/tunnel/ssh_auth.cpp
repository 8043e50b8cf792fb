#include "tunnel/ssh_auth.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/file_io.h"
#include "lib/i18n.h"
#include "tunnel/agent_identities.h"
#include "tunnel/known_hosts.h"
#include "tunnel/putty_key.h"

namespace velmo::tunnel {

namespace {

// libssh would otherwise fall back to asking on the terminal.
int refuse_prompt(const char*, char*, size_t, int, int, void*) {
    return -1;
}

std::string armored_body(std::string_view text, std::string_view begin, std::string_view end) {
    const auto start = text.find(begin);
    if (start == std::string_view::npos) return {};
    const auto body_start = text.find('\n', start);
    const auto stop = text.find(end, start);
    if (body_start == std::string_view::npos || stop == std::string_view::npos ||
        stop < body_start) {
        return {};
    }
    std::string body;
    for (char c : text.substr(body_start, stop - body_start)) {
        if (c != '\n' && c != '\r' && c != ' ') body.push_back(c);
    }
    return body;
}

bool openssh_key_is_encrypted(std::string_view text) {
    auto blob = base64_decode(armored_body(text, "-----BEGIN OPENSSH PRIVATE KEY-----",
                                           "-----END OPENSSH PRIVATE KEY-----"));
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    if (!blob || blob->size() < magic.size() + 4 || !blob->starts_with(magic)) return false;
    const auto cipher = key_blob_type(std::string_view(*blob).substr(magic.size()));
    return !cipher.empty() && cipher != "none";
}

std::expected<std::string, TunnelError> read_key_file(const std::filesystem::path& path) {
    auto text = lib::read_existing_file(path);
    if (!text)
        return std::unexpected(
            TunnelError{TunnelError::KeyReadFailed{text.error().describe(path)}});
    return std::move(*text);
}

std::expected<void, TunnelError> auth_outcome(int result, ssh_session session,
                                              const TunnelParams& params) {
    if (result == SSH_AUTH_SUCCESS) return {};
    if (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL) {
        return std::unexpected(TunnelError{TunnelError::AuthFailed{params.ssh_user}});
    }
    // A blocking session answers "again" only when a wait ran out of time.
    if (result == SSH_AUTH_AGAIN) return std::unexpected(TunnelError{TunnelError::Timeout{}});
    return std::unexpected(TunnelError{TunnelError::SshError{ssh_get_error(session)}});
}

std::expected<void, TunnelError> sign_in_with_key(ssh_session session, const TunnelParams& params,
                                                  const std::filesystem::path& key_path) {
    auto text = read_key_file(key_path);
    if (!text) return std::unexpected(std::move(text.error()));
    auto key = import_private_key(*text, params.secret);
    if (!key) return std::unexpected(std::move(key.error()));
    const int result = ssh_userauth_publickey(session, nullptr, *key);
    ssh_key_free(*key);
    return auth_outcome(result, session, params);
}

std::expected<void, TunnelError> sign_in_with_agent(ssh_session session,
                                                    const TunnelParams& params) {
    const auto agent_failed = [](std::string detail) {
        return std::unexpected(TunnelError{TunnelError::AgentFailed{std::move(detail)}});
    };
    const char* socket = std::getenv("SSH_AUTH_SOCK");
    if (socket == nullptr || *socket == '\0')
        return agent_failed(lib::i18n::translate("transfer.tunnel.agent_not_running"));
    auto identities = agent_identity_count(socket);
    if (!identities) return agent_failed(std::move(identities.error()));
    if (*identities == 0)
        return agent_failed(lib::i18n::translate("transfer.tunnel.agent_no_keys"));
    const int result = ssh_userauth_agent(session, params.ssh_user.c_str());
    if (result == SSH_AUTH_SUCCESS) return {};
    if (result == SSH_AUTH_AGAIN) return std::unexpected(TunnelError{TunnelError::Timeout{}});
    // Every key of the agent was offered and refused.
    if (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL)
        return std::unexpected(TunnelError{TunnelError::AuthFailed{params.ssh_user}});
    return agent_failed(ssh_get_error(session));
}

}  // namespace

bool private_key_is_encrypted(std::string_view text) {
    if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos) return true;
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) return true;
    if (is_putty_key(text)) {
        const auto at = text.find("\nEncryption: ");
        return at != std::string_view::npos && text.substr(at + 13, 4) != "none";
    }
    return openssh_key_is_encrypted(text);
}

std::expected<ssh_key, TunnelError> import_private_key(
    std::string_view text, const std::optional<std::string>& passphrase) {
    if (is_putty_key(text)) {
        auto converted = putty_key_to_openssh(text, passphrase);
        if (!converted) return std::unexpected(std::move(converted.error()));
        return import_private_key(*converted, std::nullopt);
    }
    const bool encrypted = private_key_is_encrypted(text);
    if (encrypted && (!passphrase || passphrase->empty())) {
        return std::unexpected(TunnelError{TunnelError::KeyPassphraseRequired{}});
    }
    const std::string owned(text);
    ssh_key key = nullptr;
    const char* phrase = encrypted ? passphrase->c_str() : "";
    if (ssh_pki_import_privkey_base64(owned.c_str(), phrase, refuse_prompt, nullptr, &key) !=
            SSH_OK ||
        key == nullptr) {
        return std::unexpected(TunnelError{TunnelError::KeyReadFailed{
            encrypted ? "the passphrase is wrong, or the key cannot be decrypted"
                      : "the file is not a private key in a supported format"}});
    }
    return key;
}

std::expected<void, TunnelError> authenticate_ssh(ssh_session session, const TunnelParams& params) {
    if (std::holds_alternative<PasswordAuth>(params.auth)) {
        const std::string password = params.secret.value_or("");
        return auth_outcome(ssh_userauth_password(session, nullptr, password.c_str()), session,
                            params);
    }
    if (const auto* key = std::get_if<KeyFileAuth>(&params.auth)) {
        return sign_in_with_key(session, params, key->key_path);
    }
    return sign_in_with_agent(session, params);
}

}  // namespace velmo::tunnel
