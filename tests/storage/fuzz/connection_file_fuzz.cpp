// The two files that hold connections, of any bytes: "connections.json" as the program reads it
// at start and at every lookup, and a connection file brought in through Import. Each is read or
// refused with a message; what was read, written back by the program's own writer, reads back
// the same, the entries it cannot read kept unchanged. The first byte chooses the file.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "storage/connection_file.h"
#include "storage/export_import/connection_files.h"
#include "storage/fuzz/fuzz_folder.h"
#include "support/fuzz_check.h"

using namespace velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const bool stored = (input.byte() & 1) == 0;
    const std::string_view bytes = input.rest();
    if (!stored) {
        auto records = storage::export_import::read_connection_file(bytes);
        if (!records) {
            VELMO_FUZZ_CHECK(!records.error().empty());
            return 0;
        }
        const std::string written = storage::export_import::write_connection_file(*records);
        auto again = storage::export_import::read_connection_file(written);
        VELMO_FUZZ_CHECK(again && *again == *records);
        return 0;
    }
    const auto path = fuzz::write_scratch("connections.json", bytes);
    auto file = storage::read_connection_file(path);
    if (!file) {
        VELMO_FUZZ_CHECK(!file.error().display().empty());
        return 0;
    }
    // A save over the same file keeps what it could not read behind the records.
    const auto copy = fuzz::write_scratch("connections-copy.json", bytes);
    if (auto saved = storage::save_connections(copy, file->records); !saved) {
        std::fprintf(stderr, "save refused: %s\n", saved.error().display().c_str());
        fuzz::fail("what was read can be saved", __FILE__, __LINE__);
    }
    auto again = storage::read_connection_file(copy);
    VELMO_FUZZ_CHECK(again && again->records == file->records &&
                     again->kept_entries == file->kept_entries);
    return 0;
}
