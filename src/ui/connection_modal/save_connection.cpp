#include "ui/connection_modal/save_connection.h"

#include <fmt/format.h>

#include <algorithm>

#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/driver_opening.h"
#include "storage/export_import/list_store.h"
#include "storage/secrets.h"

namespace velmo::ui::connection_modal {
namespace {

namespace i18n = lib::i18n;
using storage::SecretKind;

// The error of the change; a secret given up that no keyring answered to remove joins `left`.
std::optional<std::string> apply_change(storage::ConnectionManager& manager,
                                        const std::string& entry, const SecretChange& change,
                                        std::string_view label, std::vector<std::string>& left) {
    if (const auto* set = std::get_if<SecretChange::Set>(&change.change)) {
        if (auto done = manager.store_secret(entry, set->text); !done)
            return done.error().display();
    } else if (std::holds_alternative<SecretChange::Delete>(change.change)) {
        auto done = manager.give_up_secret(entry);
        if (!done) return done.error().display();
        if (!*done) left.emplace_back(label);
    }
    return std::nullopt;
}

// The typed secret, else the stored one of the edited connection. A keyring that cannot be read
// fails the test, as it fails connecting, where the tested connection keeps that secret there;
// with no keyring at all the test goes without one, as connecting does.
std::expected<std::optional<std::string>, storage::StorageError> typed_or_stored(
    storage::ConnectionManager& manager, const std::string& typed,
    const std::optional<storage::StoredConnectionConfig>& existing,
    const storage::StoredConnectionConfig& tested, SecretKind kind) {
    if (!typed.empty()) return typed;
    if (!existing || existing->id.empty()) return std::nullopt;
    auto stored = manager.stored_secret(storage::secret_entry_name(existing->id, kind));
    if (!stored && !stored.error().keyring_unavailable() && storage::secret_applies(tested, kind) &&
        !storage::secret_asked_each_time(tested, kind))
        return stored;
    return stored.value_or(std::nullopt);
}

}  // namespace

std::string new_connection_id(const std::vector<std::string>& taken, std::int64_t micros,
                              const std::function<bool(const std::string&)>& secret_left) {
    std::int64_t n = std::max<std::int64_t>(micros, 0);
    while (true) {
        auto id = fmt::format("conn_{}", n);
        if (std::find(taken.begin(), taken.end(), id) == taken.end() &&
            !(secret_left && secret_left(id)))
            return id;
        ++n;
    }
}

SaveOutcome save_in_background(storage::ConnectionManager& manager, BuiltConnection built) {
    SaveOutcome out;
    auto& record = built.config;
    // Nothing can be stored yet under a fresh id: there is nothing to delete.
    const bool fresh = record.id.empty();
    if (fresh) {
        if (std::holds_alternative<SecretChange::Delete>(built.ssh_secret.change))
            built.ssh_secret = SecretChange::keep();
        if (std::holds_alternative<SecretChange::Delete>(built.sentinel_secret.change))
            built.sentinel_secret = SecretChange::keep();
        std::vector<std::string> taken;
        if (auto stored = storage::load_connections(manager.path())) {
            for (const auto& r : *stored) taken.push_back(r.id);
        } else {
            out.record = record;
            out.record_error = stored.error().display();
            return out;
        }
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        record.id = new_connection_id(taken, micros, [&](const std::string& id) {
            return storage::export_import::secret_left_under(manager, id);
        });
    }
    out.record = record;
    // The record as stored until now; one that cannot be read may hold every secret.
    std::expected<std::optional<storage::StoredConnectionConfig>, storage::StorageError> before =
        std::nullopt;
    if (!fresh) before = storage::find_connection(manager, record.id);
    // The record alone first: the secrets follow one by one, so each failure is known.
    auto saved = manager.save_connection(record, std::nullopt);
    auto on_disk = storage::find_connection(manager, record.id);
    out.record_saved = saved || (on_disk && *on_disk == record);
    if (!out.record_saved) {
        out.record_error =
            saved ? std::string(i18n::t("connection.connection_modal.record_not_stored"))
                  : saved.error().display();
        return out;
    }
    if (!saved)
        out.secret_failures.emplace_back(i18n::t("connection.connection_modal.secret_password"),
                                         saved.error().display());
    if (saved && saved->password)
        out.secrets_left.push_back(i18n::t("connection.connection_modal.secret_password"));
    if (saved && saved->entra_token)
        out.secrets_left.push_back(i18n::t("connection.connection_modal.secret_entra_token"));
    // Only a secret that may be stored is deleted.
    const auto settle = [&](SecretChange& change, SecretKind kind) {
        if (std::holds_alternative<SecretChange::Delete>(change.change) && before &&
            !manager.may_hold_secret(record.id, *before, kind))
            change = SecretChange::keep();
    };
    settle(built.ssh_secret, SecretKind::SshSecret);
    settle(built.sentinel_secret, SecretKind::SentinelPassword);
    // A secret stored nowhere leaves the connection asking for it instead of signing in with
    // none, which a blank field leaves it to do; the message says which it now does.
    const auto ask_instead = [&](std::string_view label, bool& mark, std::string error) {
        mark = true;
        auto resaved = manager.save_connection(record, std::nullopt);
        auto on_disk = storage::find_connection(manager, record.id);
        const bool asks_now = resaved || (on_disk && *on_disk == record);
        if (asks_now) out.record = record;
        out.secret_failures.emplace_back(
            std::string(label),
            asks_now
                ? i18n::t("connection.connection_modal.password_asked_instead", {{"err", error}})
                : std::move(error));
    };
    if (!built.password.empty() && !record.ask_password) {
        if (auto done = manager.store_secret(record.id, built.password); !done)
            ask_instead(i18n::t("connection.connection_modal.secret_password"), record.ask_password,
                        done.error().display());
    }
    if (auto failed = apply_change(
            manager, storage::secret_entry_name(record.id, SecretKind::SshSecret), built.ssh_secret,
            i18n::t("connection.connection_modal.secret_ssh"), out.secrets_left)) {
        if (std::holds_alternative<SecretChange::Set>(built.ssh_secret.change) && record.ssh)
            ask_instead(i18n::t("connection.connection_modal.secret_ssh"), record.ssh->ask_secret,
                        *failed);
        else
            out.secret_failures.emplace_back(i18n::t("connection.connection_modal.secret_ssh"),
                                             *failed);
    }
    // The Sentinel password is asked for with the database password.
    if (auto failed = apply_change(
            manager, storage::secret_entry_name(record.id, SecretKind::SentinelPassword),
            built.sentinel_secret, i18n::t("connection.connection_modal.secret_sentinel"),
            out.secrets_left)) {
        if (std::holds_alternative<SecretChange::Set>(built.sentinel_secret.change))
            ask_instead(i18n::t("connection.connection_modal.secret_sentinel"), record.ask_password,
                        *failed);
        else
            out.secret_failures.emplace_back(i18n::t("connection.connection_modal.secret_sentinel"),
                                             *failed);
    }
    return out;
}

std::expected<void, storage::StorageError> test_in_background(
    storage::ConnectionManager& manager, const BuiltConnection& built, const FormInputs& inputs,
    const std::optional<storage::StoredConnectionConfig>& existing,
    std::chrono::nanoseconds* elapsed) {
    const auto& tested = built.config;
    const auto password =
        typed_or_stored(manager, built.password, existing, tested, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(password.error());
    // A value typed for the test is used even when it is asked for at each connection. A blank
    // field falls back to the stored secret only where Save would keep it: after a change of the
    // SSH sign-in the old method's secret is no secret of the new one.
    const bool keeps_ssh = std::holds_alternative<SecretChange::Keep>(built.ssh_secret.change);
    const auto ssh =
        !inputs.ssh_secret.empty() || keeps_ssh
            ? typed_or_stored(manager, inputs.ssh_secret, existing, tested, SecretKind::SshSecret)
            : std::nullopt;
    if (!ssh) return std::unexpected(ssh.error());
    const auto sentinel = typed_or_stored(manager, inputs.sentinel_password, existing, tested,
                                          SecretKind::SentinelPassword);
    if (!sentinel) return std::unexpected(sentinel.error());
    const auto started = std::chrono::steady_clock::now();
    auto result = manager.test_connection(built.config, *password, *ssh, *sentinel);
    if (elapsed) *elapsed = std::chrono::steady_clock::now() - started;
    // A blank field stands for the stored password: refused without it, the test says that no
    // keyring entry was found rather than the server's words for none.
    const auto* failed =
        result ? nullptr : std::get_if<storage::StorageError::Database>(&result.error().value);
    if (failed && existing && !existing->ask_password) {
        if (const auto refused = storage::refused_secret(built.config, failed->error)) {
            const auto& used = *refused == SecretKind::SentinelPassword ? *sentinel : *password;
            if (auto lost = manager.missing_secret(built.config, *refused, used))
                return std::unexpected(std::move(*lost));
        }
    }
    return result;
}

std::optional<std::string> save_outcome_message(const SaveOutcome& outcome) {
    if (!outcome.record_saved)
        return lib::i18n::t("connection.connection_modal.failed_save_connection",
                            {{"err", outcome.record_error.value_or("")}});
    if (outcome.secret_failures.empty() && outcome.secrets_left.empty()) return std::nullopt;
    std::string message;
    if (!outcome.secret_failures.empty()) {
        std::string parts;
        for (const auto& [label, error] : outcome.secret_failures)
            parts.append(parts.empty() ? "" : "; ").append(label).append(": ").append(error);
        message =
            lib::i18n::t("connection.connection_modal.saved_without_secrets", {{"err", parts}});
    }
    if (!outcome.secrets_left.empty()) {
        std::string labels;
        for (const auto& label : outcome.secrets_left)
            labels.append(labels.empty() ? "" : ", ").append(label);
        message.append(message.empty() ? "" : " ")
            .append(lib::i18n::t("connection.connection_modal.secrets_left_in_keyring",
                                 {{"secrets", labels}}));
    }
    return message;
}

}  // namespace velmo::ui::connection_modal
