// A CSV file of any bytes, read as the import reads it: decoded from the chosen encoding (a byte
// order mark overriding it) into valid UTF-8 only, UTF-8 text given back byte for byte until the
// first invalid sequence, which is an error; and split into records that start on lines in order,
// until the end or a file error, with a header or without. Input: the encoding, the delimiter,
// whether the file has a header, then the file's bytes.

#include <cstdio>
#include <memory>
#include <string>

#include "lib/utf8.h"
#include "support/fuzz_check.h"
#include "transfer/csv_import/decode.h"

namespace {

using namespace velmo;
using namespace velmo::transfer::csv_import;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_memory(std::string& bytes) {
    // fmemopen refuses an empty buffer: an empty file is a file of its own.
    return File(bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb"));
}

void check_decoding(std::string bytes, CsvEncoding encoding) {
    File file = open_memory(bytes);
    if (!file) return;
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The reader owns the file from here on.
    DecodingReader reader(file.release(), encoding, counter);
    std::string text;
    bool failed = false;
    for (std::size_t turn = 0;; ++turn) {
        VELMO_FUZZ_CHECK(turn <= bytes.size() + 2);
        auto piece = reader.next();
        if (!piece) {
            failed = true;
            break;
        }
        if (piece->empty()) break;
        VELMO_FUZZ_CHECK(lib::is_valid_utf8(*piece));
        text.append(*piece);
    }
    VELMO_FUZZ_CHECK(counter->load() <= bytes.size());
    const std::string_view raw = bytes;
    const bool utf16_mark = raw.starts_with("\xFE\xFF") || raw.starts_with("\xFF\xFE");
    if (encoding != 0 || utf16_mark) return;
    const std::string_view body = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
    if (lib::is_valid_utf8(body)) {
        VELMO_FUZZ_CHECK(!failed && text == body);
    } else {
        VELMO_FUZZ_CHECK(failed && body.starts_with(text));
    }
}

void check_records(std::string bytes, CsvEncoding encoding, char delimiter, bool has_header) {
    File file = open_memory(bytes);
    if (!file) return;
    CsvReader reader(std::make_unique<DecodingReader>(file.release(), encoding, nullptr), delimiter,
                     encoding, has_header);
    CsvRecord record;
    std::uint64_t line = 0;
    for (std::size_t turn = 0; turn <= bytes.size() + 2; ++turn) {
        auto more = reader.read(record);
        if (!more) {
            VELMO_FUZZ_CHECK(!more.error().message.empty());
            if (!more.error().record_level) return;
            continue;
        }
        if (!*more) return;
        VELMO_FUZZ_CHECK(record.line >= line && record.line >= 1);
        VELMO_FUZZ_CHECK(record.quoted.size() == record.fields.size());
        line = record.line;
    }
    fuzz::fail("the reader did not end", __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const CsvEncoding encoding = input.byte() % (kEncodingCount + 1);
    constexpr char kDelimiters[] = {',', ';', '\t', '|'};
    const char delimiter = kDelimiters[input.byte() % 4];
    const bool has_header = input.byte() % 2 == 0;
    const std::string bytes(input.rest());
    check_decoding(bytes, encoding);
    check_records(bytes, encoding, delimiter, has_header);
    return 0;
}
