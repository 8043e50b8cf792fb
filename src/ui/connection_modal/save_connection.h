#pragma once

// Saving a built connection and testing one: blocking, on the background pool.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_manager.h"
#include "ui/connection_modal/build_connection.h"

namespace velmo::ui::connection_modal {

struct SaveOutcome {
    storage::StoredConnectionConfig record;  // with its id
    bool record_saved = false;               // as read back from the connection file
    std::optional<std::string> record_error;
    // Secrets that could not be written or removed: their label and the error text.
    std::vector<std::pair<std::string, std::string>> secret_failures;
    // Labels of secrets given up that no keyring answered to remove: they may still be kept there.
    std::vector<std::string> secrets_left;
};

// What the dialog says after a save: the failure of the record, else the secrets that could not be
// written ("label: error; label: error"); none when everything was stored.
std::optional<std::string> save_outcome_message(const SaveOutcome& outcome);

// "conn_" and the microseconds since the epoch (0 before it), raised until no stored id has it.
std::string new_connection_id(const std::vector<std::string>& taken, std::int64_t micros,
                              const std::function<bool(const std::string&)>& secret_left = {});

// Writes the record, then the password and the SSH and Sentinel secret changes, each tried even
// when an earlier one failed; a secret is deleted only where one may be stored. A new record first
// gets an id no stored connection has.
SaveOutcome save_in_background(storage::ConnectionManager& manager, BuiltConnection built);

// Opens a throw-away connection with the settings as typed; the typed secrets win, the stored ones
// are used for what was left empty while editing (the SSH one only while its sign-in method stays
// the stored one). `elapsed` gets the time of the attempt alone
// (tunnel, TLS and sign-in), not of the secret reads.
std::expected<void, storage::StorageError> test_in_background(
    storage::ConnectionManager& manager, const BuiltConnection& built, const FormInputs& inputs,
    const std::optional<storage::StoredConnectionConfig>& existing,
    std::chrono::nanoseconds* elapsed = nullptr);

}  // namespace velmo::ui::connection_modal
