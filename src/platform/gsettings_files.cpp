#include "platform/gsettings_files.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmo::platform {
namespace {

using gvdb::Read;
using gvdb::Unsure;

const std::unexpected<Unsure> kUnsure{Unsure{}};

std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

// A folder as GLib settles it: the variable when set and not empty, else `under_home` in $HOME.
// A relative folder is unsure, as is a missing $HOME (GLib then asks the password database).
Read<std::string> user_folder(const char* name, std::string_view under_home) {
    if (const auto value = variable(name); value && !value->empty()) {
        if (!value->starts_with('/')) return kUnsure;
        return std::string(*value);
    }
    const auto home = variable("HOME");
    if (!home || !home->starts_with('/')) return kUnsure;
    return std::string(*home) + "/" + std::string(under_home);
}

// GLib's runtime folder: $XDG_RUNTIME_DIR when set and not empty, else the user's cache folder.
Read<std::string> runtime_folder() {
    if (const auto value = variable("XDG_RUNTIME_DIR"); value && !value->empty()) {
        if (!value->starts_with('/')) return kUnsure;
        return std::string(*value);
    }
    return user_folder("XDG_CACHE_HOME", ".cache");
}

// A colon-separated list of folders; an empty or relative entry is unsure.
Read<std::vector<std::string>> folder_list(std::string_view list) {
    std::vector<std::string> folders;
    for (std::size_t start = 0;;) {
        const auto colon = list.find(':', start);
        const auto folder = list.substr(start, colon - start);
        if (!folder.starts_with('/')) return kUnsure;
        folders.emplace_back(folder);
        if (colon == std::string_view::npos) return folders;
        start = colon + 1;
    }
}

Read<std::vector<std::string>> system_data_folders() {
    const auto value = variable("XDG_DATA_DIRS");
    return folder_list(value && !value->empty() ? *value : "/usr/local/share/:/usr/share/");
}

Read<bool> exists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return kUnsure;
}

// --- the dconf profile: which databases a read consults, in order ---

Read<std::string> profile_text(const std::string& path) {
    const auto read = gvdb::read_regular_file(path, 65536);
    if (!read) return kUnsure;
    const auto& bytes = *read;
    if (!bytes) return kUnsure;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The database files of a profile's lines. Only the forms read exactly as dconf reads them are
// taken: one "user-db:NAME", "system-db:NAME" or "file-db:/PATH" a line, blank lines and lines of
// comment. Anything else (service-db, text after a source, a line longer than dconf's buffer) is
// unsure.
Read<std::vector<std::string>> profile_databases(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return kUnsure;
    const auto config = user_folder("XDG_CONFIG_HOME", ".config");
    std::vector<std::string> databases;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > 70) return kUnsure;
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (std::any_of(line.begin(), line.end(), [](char c) { return is_blank(c) || c == '#'; }))
            return kUnsure;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return kUnsure;
        const auto kind = line.substr(0, colon);
        const auto name = line.substr(colon + 1);
        const bool plain_name = !name.empty() && name.find('/') == std::string_view::npos &&
                                name != "." && name != "..";
        if (kind == "user-db" && plain_name) {
            if (!config) return kUnsure;
            databases.push_back(*config + "/dconf/" + std::string(name));
        } else if (kind == "system-db" && plain_name) {
            databases.push_back("/etc/dconf/db/" + std::string(name));
        } else if (kind == "file-db" && name.starts_with('/')) {
            databases.emplace_back(name);
        } else {
            return kUnsure;
        }
    }
    return databases;
}

// The profile dconf follows: $DCONF_PROFILE (a path, or a name under /etc/dconf/profile), else a
// profile in the runtime folder, else /etc/dconf/profile/user, else the user's database alone.
// A profile the session's administrator put in `runtime_profiles` comes before all of them.
Read<std::vector<std::string>> dconf_databases(std::string_view runtime_profiles) {
    // Only its certain absence lets the others count: dconf takes a file there as the profile and
    // a folder as no databases at all.
    struct stat info {};
    const std::string session_profile =
        std::string(runtime_profiles) + "/" + std::to_string(::getuid());
    if (::stat(session_profile.c_str(), &info) == 0 || errno != ENOENT) return kUnsure;
    if (const auto named = variable("DCONF_PROFILE")) {
        if (named->empty()) return kUnsure;
        const std::string path = named->starts_with('/')
                                     ? std::string(*named)
                                     : "/etc/dconf/profile/" + std::string(*named);
        // A named profile that is missing is dconf's "null configuration", not followed here.
        const auto there = exists(path);
        if (!there || !*there) return kUnsure;
        const auto text = profile_text(path);
        if (!text) return kUnsure;
        return profile_databases(*text);
    }
    const auto runtime = runtime_folder();
    if (!runtime) return kUnsure;
    const auto runtime_profile = exists(*runtime + "/dconf/profile");
    if (!runtime_profile || *runtime_profile) return kUnsure;
    const std::string system_profile = "/etc/dconf/profile/user";
    const auto system = exists(system_profile);
    if (!system) return kUnsure;
    if (*system) {
        const auto text = profile_text(system_profile);
        if (!text) return kUnsure;
        return profile_databases(*text);
    }
    const auto data = system_data_folders();
    if (!data) return kUnsure;
    for (const auto& folder : *data) {
        const auto there = exists(folder + "/dconf/profile/user");
        if (!there || *there) return kUnsure;
    }
    return profile_databases("user-db:user");
}

// The string dconf holds at `path`, from the first database that holds it at or after the last
// one locking it (a lock in the first, the user's own, counts for nothing). Nothing when none
// holds it, or when what it holds is not a string (GSettings then takes the default).
Read<std::optional<std::string>> dconf_string(std::string_view path,
                                              std::string_view runtime_profiles) {
    const auto paths = dconf_databases(runtime_profiles);
    if (!paths) return kUnsure;
    std::vector<std::optional<gvdb::File>> databases;
    databases.reserve(paths->size());
    for (const auto& file : *paths) {
        auto opened = gvdb::File::open(file);
        if (!opened) return kUnsure;
        databases.push_back(std::move(*opened));
    }
    std::size_t from = 0;
    for (std::size_t i = databases.size(); i-- > 1;) {
        const auto& database = databases[i];
        if (!database) continue;
        const auto read_locks = database->root().table(".locks");
        if (!read_locks) return kUnsure;
        const auto& locks = *read_locks;
        if (!locks) continue;
        const auto locked = locks->value(path);
        if (!locked) return kUnsure;
        if (*locked) {
            from = i;
            break;
        }
    }
    for (std::size_t i = from; i < databases.size(); ++i) {
        const auto& database = databases[i];
        if (!database) continue;
        const auto read_held = database->root().value(path);
        if (!read_held) return kUnsure;
        const auto& held = *read_held;
        if (!held) continue;
        const auto variant = gvdb::split_variant(*held);
        if (!variant) return kUnsure;
        if (variant->type != "s") return std::nullopt;
        const auto text = gvdb::ascii_string(variant->value);
        if (!text) return kUnsure;
        return std::string(*text);
    }
    return std::nullopt;
}

// --- the compiled schemas: the key's path and default ---

struct StringKey {
    std::string path;           // the schema's path followed by the key's name
    std::string default_value;  // the default with the vendor's overrides compiled in
    std::optional<std::vector<std::string>> choices;  // the names an enumerated key may take
};

// The names of an enumeration or a list of choices: each a 32-bit value, then the name between
// a 0xff byte and zero bytes up to a 0xff that ends a word. An alias (marked 0xfe) is unsure.
Read<std::vector<std::string>> choice_names(gvdb::Bytes words) {
    if (words.size() % 4 != 0) return kUnsure;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < words.size()) {
        at += 4;
        if (at >= words.size() || words[at] != std::byte{0xff}) return kUnsure;
        const std::size_t start = ++at;
        while (at < words.size() && words[at] != std::byte{0}) {
            if (words[at] >= std::byte{0x80}) return kUnsure;
            ++at;
        }
        const std::size_t end = at;
        while (at < words.size() && words[at] == std::byte{0}) ++at;
        if (at == end || at >= words.size() || words[at] != std::byte{0xff} || (at + 1) % 4 != 0)
            return kUnsure;
        ++at;
        names.emplace_back(reinterpret_cast<const char*>(words.data() + start), end - start);
    }
    return names;
}

// A key's record: "(s)", its default alone, or "(s(yau))", with an enumeration ('e') or
// choices ('c'). Other records (translated defaults, ranges, per-desktop defaults) are unsure.
Read<StringKey> string_key(gvdb::Bytes record, std::string path) {
    const auto variant = gvdb::split_variant(record);
    if (!variant) return kUnsure;
    const gvdb::Bytes tuple = variant->value;
    if (variant->type == "(s)") {
        const auto value = gvdb::ascii_string(tuple);
        if (!value) return kUnsure;
        return StringKey{std::move(path), std::string(*value), std::nullopt};
    }
    if (variant->type != "(s(yau))") return kUnsure;
    // The string's end is the one framing offset, at the tuple's end, sized by the tuple's size.
    const std::size_t offset_size = tuple.size() <= 0xff ? 1 : tuple.size() <= 0xffff ? 2 : 4;
    if (tuple.size() < offset_size) return kUnsure;
    std::size_t string_end = 0;
    for (std::size_t i = 0; i < offset_size; ++i)
        string_end |= static_cast<std::size_t>(tuple[tuple.size() - offset_size + i]) << (8 * i);
    const std::size_t extra = (string_end + 3) / 4 * 4;
    const std::size_t extra_end = tuple.size() - offset_size;
    if (string_end > extra_end || extra + 4 > extra_end) return kUnsure;
    const auto value = gvdb::ascii_string(tuple.first(string_end));
    const char code = static_cast<char>(tuple[extra]);
    const auto zero = [](std::byte b) { return b == std::byte{0}; };
    const auto padding = tuple.subspan(string_end, extra - string_end);
    const auto gap = tuple.subspan(extra + 1, 3);
    if (!value || (code != 'e' && code != 'c') ||
        !std::all_of(padding.begin(), padding.end(), zero) ||
        !std::all_of(gap.begin(), gap.end(), zero))
        return kUnsure;
    auto names = choice_names(tuple.subspan(extra + 4, extra_end - extra - 4));
    if (!names) return kUnsure;
    return StringKey{std::move(path), std::string(*value), std::move(*names)};
}

// The schema's key from the first folder whose compiled schemas hold the schema:
// $GSETTINGS_SCHEMA_DIR's, then the user's data folder's, then the system's data folders'.
Read<std::optional<StringKey>> schema_key(std::string_view schema_id, std::string_view key) {
    std::vector<std::string> folders;
    if (const auto extra = variable("GSETTINGS_SCHEMA_DIR")) {
        // A setuid program ignores the variable.
        if (::getauxval(AT_SECURE) != 0) return kUnsure;
        auto listed = folder_list(*extra);
        if (!listed) return kUnsure;
        folders = std::move(*listed);
    }
    const auto data_home = user_folder("XDG_DATA_HOME", ".local/share");
    const auto data = system_data_folders();
    if (!data_home || !data) return kUnsure;
    folders.push_back(*data_home + "/glib-2.0/schemas");
    for (const auto& folder : *data) folders.push_back(folder + "/glib-2.0/schemas");
    for (const auto& folder : folders) {
        const auto opened = gvdb::File::open(folder + "/gschemas.compiled");
        if (!opened) return kUnsure;
        const auto& file = *opened;
        if (!file) continue;
        const auto found = file->root().table(schema_id);
        if (!found) return kUnsure;
        const auto& schema = *found;
        if (!schema) continue;
        // A schema that extends another takes keys from it: not followed here.
        const auto extends = schema->value(".extends");
        const auto read_path = schema->value(".path");
        if (!extends || *extends || !read_path) return kUnsure;
        const auto& path = *read_path;
        if (!path) return kUnsure;
        const auto path_variant = gvdb::split_variant(*path);
        if (!path_variant || path_variant->type != "s") return kUnsure;
        const auto path_text = gvdb::ascii_string(path_variant->value);
        if (!path_text || !path_text->starts_with('/') || !path_text->ends_with('/'))
            return kUnsure;
        const auto read_record = schema->value(key);
        if (!read_record) return kUnsure;
        const auto& record = *read_record;
        if (!record) return std::nullopt;
        auto read = string_key(*record, std::string(*path_text) + std::string(key));
        if (!read) return kUnsure;
        return std::move(*read);
    }
    return std::nullopt;
}

// GSettings' store is dconf when nothing names another and GIO's module for it is installed.
bool dconf_is_the_store() {
    const auto backend = variable("GSETTINGS_BACKEND");
    if (backend && *backend != "dconf") return false;
    if (variable("GIO_MODULE_DIR") || variable("GIO_EXTRA_MODULES")) return false;
    struct stat info {};
    return ::stat(VELMO_GIO_MODULE_DIR "/libdconfsettings.so", &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

gvdb::Read<std::optional<std::string>> read_gsettings_string(std::string_view schema_id,
                                                             std::string_view key,
                                                             std::string_view runtime_profiles) {
    if (!dconf_is_the_store()) return kUnsure;
    const auto read_schema = schema_key(schema_id, key);
    if (!read_schema) return kUnsure;
    const auto& schema = *read_schema;
    if (!schema) return std::nullopt;
    const auto read_stored = dconf_string(schema->path, runtime_profiles);
    if (!read_stored) return kUnsure;
    const auto& stored = *read_stored;
    // A value outside an enumeration's names is not taken: the default stands.
    const auto& choices = schema->choices;
    if (stored &&
        (!choices || std::find(choices->begin(), choices->end(), *stored) != choices->end()))
        return *stored;
    return schema->default_value;
}

}  // namespace velmo::platform
