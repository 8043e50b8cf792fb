/*
 * Converts favourites and history entries to and from JSON and supplies the clock values used for
 * their times and ids. Reading opens a value against its record shape, takes the fields one by one
 * through the storage readers and closes with finish(), so the caller gets either a whole record
 * or one error text. Values the writers leave out are read back as defaults, so a writer and its
 * reader have to change together.
 */
#include "library/records.h"

#include <array>
#include <chrono>

#include "storage/record_reader.h"

namespace velmo::library {

namespace {

using storage::Json;

// An absent text is written as an explicit null, so a favourite's JSON has the same eight keys
// whether or not its optional fields are set.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

std::string_view approval_name(ChangeApproval approval) {
    return approval == ChangeApproval::Approved ? "approved" : "auto";
}

// A missing or null value means that no approval was recorded. The text "auto", the number 1 and
// an object are all accepted forms; fractions, booleans and arrays fall through to the type error
// at the end.
std::expected<std::optional<ChangeApproval>, std::string> read_change(const Json* value) {
    if (value == nullptr || value->is_null()) return std::optional<ChangeApproval>{};
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        if (text == "approved") return ChangeApproval::Approved;
        if (text == "auto") return ChangeApproval::Auto;
        return std::unexpected("unknown variant `" + text + "`, expected `approved` or `auto`");
    }
    // Older writers stored the value by its number or as a map with the one key.
    if (value->is_number_integer()) {
        // The sign is tested before the conversion, because a negative number read as unsigned
        // would turn into a huge one. So 0 and 1 pass, and -1 and 2 get the range error.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() <= 1)
            return value->get<std::uint64_t>() == 0 ? ChangeApproval::Approved
                                                    : ChangeApproval::Auto;
        return std::unexpected("invalid value: integer `" + value->dump() +
                               "`, expected variant index 0 <= i < 2");
    }
    if (value->is_object()) {
        static constexpr std::array<std::string_view, 2> kNames = {"approved", "auto"};
        auto approval = storage::read_enum<ChangeApproval>(*value, kNames);
        if (!approval) return std::unexpected(approval.error());
        return *approval;
    }
    return std::unexpected(storage::invalid_type(*value, "a ChangeApproval"));
}

// Goes through the members once instead of looking keys up, because the parsed value can still
// hold the same key twice and a lookup would not show the second. Unknown keys are passed over. A
// repeated known key is refused whatever its value, null included, since the slot pointer is
// already set.
std::expected<QueryOrigin, std::string> read_origin(const Json& value) {
    if (!value.is_object())
        return std::unexpected(storage::invalid_type(value, "internally tagged enum QueryOrigin"));
    const Json* kind = nullptr;
    const Json* client = nullptr;
    const Json* change = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json** slot = it.key() == "kind"     ? &kind
                            : it.key() == "client" ? &client
                            : it.key() == "change" ? &change
                                                   : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return std::unexpected("duplicate field `" + it.key() + "`");
        *slot = &it.value();
    }
    if (kind == nullptr) return std::unexpected(std::string("missing field `kind`"));
    auto kind_text = storage::read_string(*kind);
    if (!kind_text) return std::unexpected(kind_text.error());
    // For the user's own run `client` and `change` are not looked at, so even a badly typed
    // `change` does not fail here.
    if (*kind_text == "user") return UserOrigin{};
    if (*kind_text != "ai") {
        return std::unexpected("unknown variant `" + *kind_text + "`, expected `user` or `ai`");
    }
    if (client == nullptr) return std::unexpected(std::string("missing field `client`"));
    auto client_text = storage::read_string(*client);
    if (!client_text) return std::unexpected(client_text.error());
    // `change` is still null when the key was absent; read_change takes that as no approval.
    auto approval = read_change(change);
    if (!approval) return std::unexpected(approval.error());
    return AiOrigin{std::move(*client_text), *approval};
}

// The second list is the first without connection_id, keyword and folder, the fields read with
// get_optional below. Keep both lists in step with favorite_to_json and favorite_from_json.
const storage::RecordShape kFavoriteShape{
    "SavedQuery",
    {"id", "name", "sql", "connection_id", "created_at", "updated_at", "keyword", "folder"},
    {"id", "name", "sql", "created_at", "updated_at"}};

// Here the second list leaves out only `origin`, which the writer omits for the user's own
// statements.
const storage::RecordShape kHistoryShape{
    "HistoryEntry",
    {"connection_id", "database", "sql", "executed_at", "elapsed_ms", "ok", "origin"},
    {"connection_id", "database", "sql", "executed_at", "elapsed_ms", "ok"}};

}  // namespace

Json favorite_to_json(const SavedQuery& favorite) {
    Json out = Json::object();
    out["id"] = favorite.id;
    out["name"] = favorite.name;
    out["sql"] = favorite.sql;
    out["connection_id"] = optional_text(favorite.connection_id);
    out["created_at"] = favorite.created_at;
    out["updated_at"] = favorite.updated_at;
    out["keyword"] = optional_text(favorite.keyword);
    out["folder"] = optional_text(favorite.folder);
    return out;
}

Json history_entry_to_json(const HistoryEntry& entry) {
    Json out = Json::object();
    out["connection_id"] = entry.connection_id;
    out["database"] = entry.database;
    out["sql"] = entry.sql;
    out["executed_at"] = entry.executed_at;
    out["elapsed_ms"] = entry.elapsed_ms;
    out["ok"] = entry.ok;
    // A user origin is not written at all, and its absence reads back as UserOrigin. An AI run
    // that was let through without asking gives {"kind": "ai", "client": "...", "change": "auto"};
    // with no approval recorded, `change` is left out as well.
    if (const auto* ai = std::get_if<AiOrigin>(&entry.origin)) {
        Json origin = Json::object();
        origin["kind"] = "ai";
        origin["client"] = ai->client;
        if (ai->change) origin["change"] = std::string(approval_name(*ai->change));
        out["origin"] = std::move(origin);
    }
    return out;
}

// Fields are read straight through without a test after each one; `err` collects the failures and
// is checked once at the end. `out` may be partly filled by then, but it is returned only when
// nothing failed.
std::expected<SavedQuery, std::string> favorite_from_json(const Json& value) {
    if (!value.is_object())
        return std::unexpected(storage::invalid_type(value, "struct SavedQuery"));
    auto fields = storage::RecordFields::open(value, kFavoriteShape);
    if (!fields) return std::unexpected(fields.error());
    SavedQuery out;
    storage::FirstError err;
    err.take(out.id, fields->get("id", storage::read_string, std::string()));
    err.take(out.name, fields->get("name", storage::read_string, std::string()));
    err.take(out.sql, fields->get("sql", storage::read_string, std::string()));
    err.take(out.connection_id, fields->get_optional("connection_id", storage::read_string));
    err.take(out.created_at,
             fields->get("created_at", storage::read_integer<std::uint64_t>, std::uint64_t{0}));
    err.take(out.updated_at,
             fields->get("updated_at", storage::read_integer<std::uint64_t>, std::uint64_t{0}));
    err.take(out.keyword, fields->get_optional("keyword", storage::read_string));
    err.take(out.folder, fields->get_optional("folder", storage::read_string));
    // Comes after the field reads, so a problem with a field itself is recorded before one found
    // on closing the record.
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return out;
}

std::expected<HistoryEntry, std::string> history_entry_from_json(const Json& value) {
    if (!value.is_object())
        return std::unexpected(storage::invalid_type(value, "struct HistoryEntry"));
    auto fields = storage::RecordFields::open(value, kHistoryShape);
    if (!fields) return std::unexpected(fields.error());
    HistoryEntry out;
    storage::FirstError err;
    err.take(out.connection_id, fields->get("connection_id", storage::read_string, std::string()));
    err.take(out.database, fields->get("database", storage::read_string, std::string()));
    err.take(out.sql, fields->get("sql", storage::read_string, std::string()));
    err.take(out.executed_at,
             fields->get("executed_at", storage::read_integer<std::uint64_t>, std::uint64_t{0}));
    err.take(out.elapsed_ms,
             fields->get("elapsed_ms", storage::read_integer<std::uint64_t>, std::uint64_t{0}));
    err.take(out.ok, fields->get("ok", storage::read_bool, true));
    // Absent reads as the user's own run; null is refused.
    if (const Json* origin = fields->find("origin"); !err && origin != nullptr) {
        err.take(out.origin, read_origin(*origin));
    }
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return out;
}

// A clock set before 1970 gives a negative count, which would become a huge number when cast to
// unsigned, so it is cut to 0.
std::uint64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Follows the system clock, which can be set back, so a later call may return a smaller value.
// LibraryStore builds the ids of new favourites from this number by default.
std::uint64_t now_microseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return micros > 0 ? static_cast<std::uint64_t>(micros) : 0;
}

}  // namespace velmo::library
