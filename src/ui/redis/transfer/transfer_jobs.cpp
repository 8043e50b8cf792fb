// The blocking halves of the Redis transfer dialog's runs and file reads.

#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <istream>

#include "lib/file_io.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "transfer/end_mark.h"
#include "transfer/export_file.h"
#include "transfer/redis/backup_file.h"
#include "transfer/redis/export_keys.h"
#include "ui/redis/transfer/transfer_dialog.h"

namespace velmo::ui::redis::transfer_dialog {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Size in bytes of the buffer that each FileStream reads its file through.
constexpr std::size_t kReadBuffer = 8192;

// A buffered reader over a descriptor that owns and closes it.
class FileStream {
  public:
    // The buffer is built on the descriptor first and the stream then points at it, so buffer_ has
    // to stay declared before stream_. Members are destroyed in reverse order, which also means
    // the stream never outlives the buffer it reads from.
    explicit FileStream(int fd) : buffer_(fd, std::ios::in, kReadBuffer), stream_(&buffer_) {}
    std::istream& stream() { return stream_; }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
    std::istream stream_;
};

// Keeps a stopped run apart from a broken one: a cancelled error drops its text and becomes
// Cancelled, and every other error carries its text on as Failed.
RunOutcome from_error(const transfer::redis::TransferRunError& error) {
    if (error.is_cancelled()) return outcome::Cancelled{};
    return outcome::Failed{error.text};
}

}  // namespace

// Runs in three steps: open the temporary output, let the export or backup code write into it,
// then commit. Each early return leaves before the commit, so a failed or cancelled run does not
// replace an existing file at the chosen path.
RunOutcome file_job(const FileJob& job, transfer::redis::RunCounters progress,
                    const std::atomic<bool>& cancel) {
    namespace tr = transfer::redis;
    // Null here means Backup once the check below has passed; the later branches rely on that.
    const auto* exporting = std::get_if<mode::Export>(&job.mode);
    // Import and Restore modes are turned away before any temporary file is created.
    if (!exporting && !std::holds_alternative<mode::Backup>(job.mode))
        return outcome::Failed{lib::i18n::t("redis.transfer_dialog.not_export_task")};
    auto output = transfer::TempOutput::create(job.path);
    if (!output) return outcome::Failed{transfer::write_failed_text(output.error())};
    outcome::Done done;
    if (exporting) {
        std::vector<std::string> keys;
        if (const auto* listed = std::get_if<ExportScope::Keys>(&exporting->scope.what)) {
            // A listed scope is exported as given, with no scan of the database.
            keys = listed->keys;
        } else {
            // Null when the scope is AllKeys, in which case the scan gets no pattern and covers
            // the whole database.
            const auto* pattern = std::get_if<ExportScope::Pattern>(&exporting->scope.what);
            // The names are collected in full before the first one is exported. Both steps share
            // the same counters and stop flag, so a stop works during the scan as well as during
            // the writing.
            auto collected = tr::collect_keys(
                *job.driver, job.db, pattern ? std::optional(pattern->pattern) : std::nullopt,
                progress, cancel);
            if (!collected) return from_error(collected.error());
            keys = std::move(*collected);
        }
        auto summary = tr::export_keys(*job.driver, job.db, keys, job.json, job.include_ttl,
                                       *output, progress, cancel);
        if (!summary) return from_error(summary.error());
        // Skipped module keys do not fail the export. They are only counted in the message, while
        // key_count holds just the exported ones: with 10 exported and 2 skipped the message names
        // both numbers and key_count is 10.
        done.message = summary->skipped_module > 0
                           ? lib::i18n::t("redis.transfer_dialog.exported_with_skipped",
                                          {{"exported", std::to_string(summary->exported)},
                                           {"skipped", std::to_string(summary->skipped_module)}})
                           : lib::i18n::t("redis.transfer_dialog.exported_keys_count",
                                          {{"count", std::to_string(summary->exported)}});
        done.key_count = summary->exported;
    } else {
        auto written =
            tr::backup(*job.driver, job.db, job.server_version, *output, progress, cancel);
        if (!written) return from_error(written.error());
        done.message = lib::i18n::t("redis.transfer_dialog.backed_up_keys_count",
                                    {{"n", std::to_string(*written)}});
        done.key_count = *written;
    }
    // The commit comes after the last write, and its failure fails the whole run even though all
    // keys were read.
    if (auto failed = output->commit())
        return outcome::Failed{transfer::write_failed_text(*failed)};
    // The size is an extra for the done page. If it cannot be read, file_size stays empty and the
    // run still counts as Done, because the file is already in place.
    std::error_code ignored;
    if (const auto size = std::filesystem::file_size(job.path, ignored); !ignored)
        done.file_size = size;
    done.output_path = job.path;
    return done;
}

RunOutcome restore_job(const std::string& path, db::redis::KvDriver& driver, std::uint32_t db,
                       bool overwrite, transfer::redis::RunCounters progress,
                       const std::atomic<bool>& cancel) {
    auto fd = lib::open_regular_file(path);
    if (!fd)
        return outcome::Failed{lib::i18n::t("redis.transfer_dialog.failed_open_file",
                                            {{"e", fd.error().reason(path)}})};
    // Both ends of the file are looked at on the bare descriptor, before the stream takes it over
    // and starts buffering. Only the tail is passed on to the restore; if the ends cannot be read,
    // the restore runs without one.
    const auto ends = transfer::file_ends(*fd);
    const auto file_end = ends ? std::optional(ends->tail) : std::nullopt;
    // From here the stream owns the descriptor and closes it when the function returns, so it must
    // live until the restore has finished reading.
    FileStream file(*fd);
    auto restored =
        transfer::redis::restore(driver, db, file.stream(), overwrite, progress, cancel, file_end);
    if (!restored) return from_error(restored.error());
    // The values follow the field order of outcome::Done. The two empty ones are the file size and
    // the output path, since a restore writes no file.
    return outcome::Done{std::nullopt,
                         lib::i18n::t("redis.transfer_dialog.restored_keys_count",
                                      {{"n", std::to_string(*restored)}}),
                         std::nullopt, *restored};
}

std::expected<std::vector<transfer::redis::ParsedCommand>, std::string> read_command_file(
    const std::string& path) {
    // Puts both kinds of failure, a file that cannot be read and text that is not UTF-8, into the
    // same translated sentence.
    const auto failed = [](const std::string& reason) {
        return std::unexpected(
            lib::i18n::t("redis.transfer_dialog.failed_read_file", {{"e", reason}}));
    };
    auto text = lib::read_existing_file(path);
    if (!text) return failed(text.error().reason(path));
    // The whole text is checked before parsing, so a single bad byte anywhere rejects the file and
    // no part of its commands is returned.
    if (!lib::is_valid_utf8(*text)) return failed("stream did not contain valid UTF-8");
    return transfer::redis::parse_command_file(*text);
}

// Judges a backup by its first line alone; the records after it are not parsed here, so success
// says nothing about them.
std::expected<BackupFileInfo, std::string> read_backup_file_info(const std::string& path) {
    auto fd = lib::open_regular_file(path);
    if (!fd)
        return std::unexpected(lib::i18n::t("redis.transfer_dialog.failed_open_file",
                                            {{"e", fd.error().reason(path)}}));
    std::string line;
    {
        // The inner block ends the stream, and with it the descriptor, as soon as the line has
        // been read. The size and time below are then asked for by path.
        FileStream file(*fd);
        // An empty file, a failed read and a line that is not UTF-8 all end up as an empty line,
        // which leaves read_backup_header as the one place that decides on the error text.
        if (!std::getline(file.stream(), line)) line.clear();
        // getline removes the line feed but keeps the carriage return of a CRLF ending, which
        // would otherwise count as part of the header.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!lib::is_valid_utf8(line)) line.clear();
    }
    auto header = transfer::redis::read_backup_header(line);
    if (!header) return std::unexpected(header.error().display());
    BackupFileInfo info;
    info.path = path;
    info.redis_version = header->redis_version;
    info.db = header->db;
    std::error_code size_error, time_error;
    const auto size = std::filesystem::file_size(path, size_error);
    const auto time = std::filesystem::last_write_time(path, time_error);
    // Size and time are set together or not at all. Missing them does not reject the backup; the
    // two fields just stay empty.
    if (!size_error && !time_error) {
        info.file_size = size;
        // File times run on their own clock, whose epoch may differ from that of system_clock, so
        // the value is converted and not merely cast.
        info.modified = std::chrono::file_clock::to_sys(time);
    }
    return info;
}

std::string import_summary_text(const transfer::redis::ImportSummary& summary) {
    std::string text = lib::i18n::t("redis.transfer_dialog.import_summary",
                                    {{"succeeded", std::to_string(summary.succeeded)},
                                     {"failed", std::to_string(summary.failed)}});
    for (const auto& failure : summary.failures)
        text += lib::i18n::t("redis.transfer_dialog.failure_item",
                             {{"line", std::to_string(failure.line)},
                              {"command", failure.command},
                              {"err", failure.error}});
    // failed counts every failure while failures holds only the kept ones. With 25 failed and 20
    // kept, 20 items are listed and a last line with an ellipsis stands for the other 5.
    if (summary.failures.size() < summary.failed) text += "\n\xE2\x80\xA6";
    return text;
}

}  // namespace velmo::ui::redis::transfer_dialog
