/*
 * Decides whether a file's first line is a dump header this code can read. read_dump_header opens
 * the file, collects bytes up to the first line feed and hands them to check_dump_header, which
 * parses the line and tests the format tag, then the version, then picks up the optional fields.
 * Both return either the filled header or a translated message, so a caller has one error path for
 * file and content problems.
 */
#include "transfer/mongo/dump_header.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "lib/file_io.h"
#include "lib/i18n.h"

namespace velmo::transfer::mongo {

namespace i18n = lib::i18n;

// The tests run from general to specific, and the first that fails gives the message. A file with
// a foreign tag is therefore reported as such, whatever its version says.
std::expected<DumpHeader, std::string> check_dump_header(std::string_view line) {
    nlohmann::json value;
    try {
        // An empty line is not valid JSON and ends up in the handler below, as does a line with
        // invalid UTF-8.
        value = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(i18n::t("transfer.mongo.invalid_header_json", {{"e", e.what()}}));
    }
    if (!value.is_object()) return std::unexpected(i18n::t("transfer.mongo.header_not_object"));
    const auto format = value.find("format");
    if (format == value.end() || !format->is_string())
        return std::unexpected(i18n::t("transfer.mongo.missing_format_field"));
    const auto tag = format->get<std::string>();
    if (tag != kDumpFormat)
        return std::unexpected(i18n::t("transfer.mongo.format_mismatch",
                                       {{"expected", kDumpFormat}, {"actual", tag}}));
    // Only a whole non-negative number counts: "1", -1 and 1.5 are not versions.
    const auto version = value.find("version");
    // A parsed 1 is stored as unsigned and passes at once; -1 is stored as signed and is caught by
    // the sign test; 1.5 is a float and fails is_number_integer.
    if (version == value.end() || !version->is_number_integer() ||
        (!version->is_number_unsigned() && version->get<std::int64_t>() < 0))
        return std::unexpected(i18n::t("transfer.mongo.missing_version_field"));
    // Read at 64 bits and compared before any narrowing: 4294967297 would become 1 in 32 bits and
    // pass for a supported version.
    const auto number = version->get<std::uint64_t>();
    if (number != kDumpVersion)
        return std::unexpected(i18n::t("transfer.mongo.unsupported_backup_version",
                                       {{"version", number}, {"supported", kDumpVersion}}));
    DumpHeader header{tag, kDumpVersion, "unknown", ""};
    // The descriptive fields are optional: one that is absent or not a string keeps its default
    // and is no error.
    if (auto it = value.find("mongo_version"); it != value.end() && it->is_string())
        header.mongo_version = it->get<std::string>();
    if (auto it = value.find("database"); it != value.end() && it->is_string())
        header.database = it->get<std::string>();
    return header;
}

std::expected<DumpHeader, std::string> read_dump_header(const std::string& path) {
    // A folder or FIFO picked by mistake is refused here rather than read for ever.
    const auto opened = lib::open_regular_file(path);
    if (!opened) {
        const auto& error = opened.error();
        const std::string why = error.code ? error.code.message() : "not a regular file";
        return std::unexpected(i18n::t("transfer.mongo.failed_open_file", {{"e", why}}));
    }
    // On success the stream owns the descriptor and fclose closes both. If fdopen fails the
    // descriptor is still ours, and a null unique_ptr does not call its deleter, so it is closed
    // by hand below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(*opened, "rb"), &std::fclose);
    if (!file) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(*opened);
        return std::unexpected(
            i18n::t("transfer.mongo.failed_open_file", {{"e", std::strerror(error)}}));
    }
    // Has to come before the first read on the stream.
    std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
    std::string line;
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get()))
        line.push_back(static_cast<char>(c));
    // A read failure midway judges the line as empty.
    if (std::ferror(file.get())) line.clear();
    // Lets a file with CRLF line ends pass.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return check_dump_header(line);
}

}  // namespace velmo::transfer::mongo
