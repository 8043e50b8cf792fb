/*
 * Reads a delimited text file in one of several encodings as records of UTF-8 fields. open_reader
 * checks and opens the file, DecodingReader turns its raw blocks into pieces of valid UTF-8, and
 * CsvReader cuts those pieces into records, with read_preview as a small consumer on top. Each
 * piece is a view into buffers that the next call overwrites, and an empty piece means the end.
 * Text before a bad sequence is delivered first and the error comes on the following call, which
 * lets CsvReader name the right line.
 */
#include "transfer/csv_import/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "transfer/csv_import/big5_index.h"

namespace velmo::transfer::csv_import {

using lib::i18n::t;

namespace {

constexpr std::size_t kBlock = 65536;

// These values are positions in kPages and match the cases of encoding_label, so the three have to
// change together.
constexpr CsvEncoding kGb18030 = 3;
constexpr CsvEncoding kBig5 = 4;
constexpr CsvEncoding kEucKr = 7;

// ICU's converter for each code page, chosen to read as the WHATWG Encoding Standard does: EUC-KR
// is its windows-949, and ICU's gb18030 differs only where `adjust` mends it. Big5 (with the Hong
// Kong supplement) has no ICU match and is decoded here.
const char* code_page(CsvEncoding encoding) {
    static constexpr std::array<const char*, kEncodingCount> kPages = {
        "UTF-8",  "UTF-16LE",         "UTF-16BE",     "gb18030",      "Big5",        "Shift_JIS",
        "EUC-JP", "windows-949-2000", "windows-1250", "windows-1251", "windows-1252"};
    return encoding < kEncodingCount ? kPages[encoding] : kPages[0];
}

// The byte 0x80 alone is the euro sign in GB18030 as the web reads it; every other bad sequence
// stops the conversion.
void gb18030_euro(const void*, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                  UConverterCallbackReason reason, UErrorCode* error) {
    // Returning with *error untouched leaves ICU's failure in place, which is what stops the
    // conversion. The length test keeps a longer bad sequence that merely begins with 0x80 from
    // becoming a euro sign.
    if ((reason != UCNV_ILLEGAL && reason != UCNV_UNASSIGNED) || length != 1 ||
        static_cast<unsigned char>(units[0]) != 0x80)
        return;
    static constexpr UChar kEuro = 0x20AC;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kEuro, 1, 0, error);
}

// ICU's gb18030 keeps the private-use mappings that GB18030-2022 and the web replaced: one
// ideographic space and eighteen vertical forms and radicals.
UChar gb18030_code_point(UChar unit) {
    // The second and third entries are not in numeric order, so a fixed offset would not do:
    // 0xE78E is entry 1 and gives 0xFE12, 0xE78F is entry 2 and gives 0xFE11.
    static constexpr std::array<UChar, 10> kVertical = {0xFE10, 0xFE12, 0xFE11, 0xFE13, 0xFE14,
                                                        0xFE15, 0xFE16, 0xFE17, 0xFE18, 0xFE19};
    if (unit >= 0xE78D && unit <= 0xE796) return kVertical[unit - 0xE78D];
    switch (unit) {
        case 0xE5E5:
            return 0x3000;
        case 0xE81E:
            return 0x9FB4;
        case 0xE826:
            return 0x9FB5;
        case 0xE82B:
            return 0x9FB6;
        case 0xE82C:
            return 0x9FB7;
        case 0xE832:
            return 0x9FB8;
        case 0xE843:
            return 0x9FB9;
        case 0xE854:
            return 0x9FBA;
        case 0xE864:
            return 0x9FBB;
        default:
            return unit;
    }
}

// What windows-949 reads and EUC-KR on the web refuses: the single bytes 0x80 and 0xFF and the
// user-defined rows of leads 0xC9 and 0xFE, which ICU gives as these code points and nothing else.
bool refused_by_euc_kr(UChar unit) {
    // The test is on the converted UTF-16 unit, not on the byte read. 0xE000 to 0xE0BB is 188 code
    // points, two rows of 94.
    return unit == 0x80 || unit == 0xF8F7 || (unit >= 0xE000 && unit <= 0xE0BB);
}

// The length of the valid UTF-8 prefix of `bytes`; `incomplete` tells whether what follows is only
// the start of a sequence cut by the block's end.
std::size_t valid_utf8_prefix(const unsigned char* bytes, std::size_t size, bool& incomplete) {
    incomplete = false;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Only the first continuation byte has a narrower range. After E0 and F0 it shuts out
        // overlong forms, after ED the surrogates, after F4 what lies above U+10FFFF. ED A0 80,
        // for example, fails at its second byte because A0 is above 9F.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Bytes present are checked before the end is noticed, so E2 82 at the end of a block
            // is incomplete while E0 80 there is already invalid. Either way the result is the
            // index of the lead byte.
            if (i + k >= size) {
                incomplete = true;
                return i;
            }
            const unsigned char next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
        }
        i += length;
    }
    return i;
}

// The lead byte carries the top bits and each further byte six more: U+20AC becomes E2 82 AC, from
// 2, 2 and 0x2C.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character between apostrophes, control characters escaped.
std::string quoted_char(char32_t c) {
    std::string out = "'";
    if (c == '\t') {
        out += "\\t";
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\r') {
        out += "\\r";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
        out += buffer;
    } else if (c == '\'') {
        out += "\\'";
    } else {
        append_utf8(out, c);
    }
    out += '\'';
    return out;
}

std::string system_text(int error) {
    return std::strerror(error);
}

// `consumed` counts the bytes whose text is already in `out`. When `invalid` is set, the offending
// sequence begins right there.
struct Big5Step {
    std::size_t consumed = 0;
    bool invalid = false;
};

// Decodes Big5 as the WHATWG Encoding Standard does, appending UTF-8 to `out`: whole sequences
// only, a lead byte cut by the block's end left for the next block (invalid when `last`), and a
// stop before the first invalid sequence.
Big5Step decode_big5(const unsigned char* bytes, std::size_t size, bool last, std::string& out) {
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF) return {i, true};
        if (i + 1 == size) return {i, last};
        const unsigned char trail = bytes[i + 1];
        const bool low = trail >= 0x40 && trail <= 0x7E;
        if (!low && (trail < 0xA1 || trail > 0xFE)) return {i, true};
        // Each lead has 157 pointers: trails 0x40 to 0x7E give 0 to 62 and trails 0xA1 to 0xFE
        // give 63 to 156. The highest, lead 0xFE with trail 0xFE, is 125 * 157 + 156 = 19781, one
        // below kBig5Pointers, so the lookup stays in range.
        const std::size_t pointer =
            static_cast<std::size_t>(lead - 0x81) * 157 + (trail - (low ? 0x40 : 0x62));
        // Four pointers stand for a letter with a combining mark.
        if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) {
            // The first line picks the letter and the second the mark, which has to follow it:
            // 1133 gives U+00CA U+0304 and 1166 gives U+00EA U+030C.
            append_utf8(out, pointer < 1164 ? U'\u00CA' : U'\u00EA');
            append_utf8(out, pointer == 1133 || pointer == 1164 ? U'\u0304' : U'\u030C');
        } else {
            const char32_t c = big5_code_point(pointer);
            if (c == 0) return {i, true};
            append_utf8(out, c);
        }
        i += 2;
    }
    return {i, false};
}

}  // namespace

std::string encoding_label(CsvEncoding encoding) {
    // An encoding out of range is shown as UTF-8, as code_page and the DecodingReader constructor
    // also treat it.
    switch (encoding < kEncodingCount ? encoding : 0) {
        case 1:
            return "UTF-16 LE";
        case 2:
            return "UTF-16 BE";
        case 3:
            return t("transfer.csv_import.encoding_gb18030");
        case 4:
            return t("transfer.csv_import.encoding_big5");
        case 5:
            return t("transfer.csv_import.encoding_shift_jis");
        case 6:
            return t("transfer.csv_import.encoding_euc_jp");
        case 7:
            return t("transfer.csv_import.encoding_euc_kr");
        case 8:
            return t("transfer.csv_import.encoding_windows_1250");
        case 9:
            return t("transfer.csv_import.encoding_windows_1251");
        case 10:
            return t("transfer.csv_import.encoding_windows_1252");
        default:
            return "UTF-8";
    }
}

std::vector<std::string> encoding_choices() {
    std::vector<std::string> labels;
    labels.reserve(kEncodingCount);
    // The labels are in the order of the CsvEncoding values, so the index of a choice is its
    // encoding.
    for (CsvEncoding i = 0; i < kEncodingCount; ++i) labels.push_back(encoding_label(i));
    return labels;
}

std::string delimiter_label(char32_t delimiter) {
    if (delimiter == U'\t') return t("admin.import_dialog.delimiter_tab");
    if (delimiter == U',') return t("admin.import_dialog.delimiter_comma");
    if (delimiter == U';') return t("admin.import_dialog.delimiter_semicolon");
    std::string text;
    append_utf8(text, delimiter);
    return text;
}

std::string column_number_name(std::uint64_t number) {
    return t("transfer.csv_import.csv_column_number", {{"i", number}});
}

std::string decode_error_text(std::uint64_t line, CsvEncoding encoding) {
    return t("transfer.csv_import.not_valid_text",
             {{"line", line}, {"encoding", encoding_label(encoding)}});
}

// The bytes still to decode are input[in_start, in_end). next() takes them from the front and
// read_more() adds behind them. The view next() returns points into `input` for UTF-8 and into
// `output` otherwise, so it holds only until the following call.
struct DecodingReader::Impl {
    std::FILE* file = nullptr;
    CsvEncoding encoding = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> counter;
    bool sniffed = false;
    bool utf8 = true;
    bool big5 = false;
    // The chosen code page's mends to ICU's reading (none after a byte order mark).
    CsvEncoding adjust = 0;
    UConverter* converter = nullptr;
    std::vector<unsigned char> input = std::vector<unsigned char>(kBlock);
    std::size_t in_start = 0;
    std::size_t in_end = 0;
    bool eof = false;
    // Set when a bad sequence is met. The text before it may still have to go out, so the error is
    // returned by a later pass through next().
    bool invalid = false;
    bool finished = false;
    // One unit more than a block, so that a held lead surrogate fits in front of a block of
    // single-byte characters.
    std::vector<UChar> units = std::vector<UChar>(kBlock + 1);
    std::string output;
    std::optional<UChar> held_lead;  // a lead surrogate waiting for its trail

    ~Impl() {
        if (converter) ucnv_close(converter);
        if (file) std::fclose(file);
    }

    // Reads more raw bytes behind what is still waiting.
    std::expected<void, ReadError> read_more() {
        // What waits is moved to the front to make room behind it. Both callers come here with
        // fewer than four bytes waiting; with a full buffer fread would be asked for nothing,
        // return 0 and look like the end of the file.
        if (in_start > 0) {
            std::memmove(input.data(), input.data() + in_start, in_end - in_start);
            in_end -= in_start;
            in_start = 0;
        }
        for (;;) {
            const std::size_t got =
                std::fread(input.data() + in_end, 1, input.size() - in_end, file);
            if (got == 0 && std::ferror(file)) {
                // An interrupted read is tried again. The stream's error flag has to be cleared
                // first, or a later read of 0 bytes at the real end would be taken for a failure.
                if (errno == EINTR) {
                    std::clearerr(file);
                    continue;
                }
                return std::unexpected(ReadError{
                    t("transfer.csv_import.failed_read_file", {{"e", system_text(errno)}})});
            }
            // Raw bytes are counted as they are read, before decoding, so the counter compares
            // with the file's size and not with the length of the text.
            if (counter && got > 0) counter->fetch_add(got);
            if (got == 0) eof = true;
            in_end += got;
            return {};
        }
    }

    // Runs once, before anything is decoded. A byte order mark outweighs the chosen encoding and
    // is skipped: a file opened as GB18030 that begins with FF FE is read as UTF-16LE. `adjust`
    // then stays 0, which keeps the mends for GB18030 and EUC-KR, and the Big5 decoder, away from
    // such text.
    void sniff() {
        sniffed = true;
        const std::size_t size = in_end - in_start;
        const unsigned char* b = input.data() + in_start;
        const char* page = code_page(encoding);
        if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            page = "UTF-8";
            in_start += 3;
        } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
            page = "UTF-16BE";
            in_start += 2;
        } else if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
            page = "UTF-16LE";
            in_start += 2;
        } else {
            adjust = encoding;
        }
        utf8 = std::strcmp(page, "UTF-8") == 0;
        big5 = adjust == kBig5;
        if (utf8 || big5) return;
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(page, &status);
        if (U_FAILURE(status)) {
            converter = nullptr;
            invalid = true;
            return;
        }
        // ICU's default callback would put U+FFFD in place of bad bytes and go on. The stop
        // callback makes them an error, which next() turns into `invalid`.
        ucnv_setToUCallBack(converter, adjust == kGb18030 ? gb18030_euro : UCNV_TO_U_CALLBACK_STOP,
                            nullptr, nullptr, nullptr, &status);
    }

    std::expected<std::string_view, ReadError> next() {
        for (;;) {
            if (finished) return std::string_view();
            if (invalid) {
                // The error is given once and later calls report the end. Its message is empty
                // because the line is not known here; CsvReader::fill sees that and writes the
                // text.
                finished = true;
                return std::unexpected(ReadError{});
            }
            // No UTF-8 sequence is longer than four bytes, so a cut one leaves at most three
            // waiting. Reading on below four always brings its remaining bytes or the end of the
            // file; without that the loop would meet the same cut sequence forever.
            if (!eof && in_end - in_start < 4) {
                if (auto more = read_more(); !more) return std::unexpected(std::move(more.error()));
            }
            if (!sniffed) {
                // A byte order mark needs its first three bytes.
                while (!eof && in_end - in_start < 3) {
                    if (auto more = read_more(); !more)
                        return std::unexpected(std::move(more.error()));
                }
                sniff();
                if (invalid) continue;
            }
            if (utf8) {
                bool incomplete = false;
                const std::size_t waiting = in_end - in_start;
                const std::size_t valid =
                    valid_utf8_prefix(input.data() + in_start, waiting, incomplete);
                const std::string_view text(reinterpret_cast<const char*>(input.data() + in_start),
                                            valid);
                in_start += valid;
                // A cut sequence is an error only once the file has ended; before that its bytes
                // wait for the next block. For the bytes of "ab" followed by FF, this call returns
                // "ab" and the next one the error.
                if (valid < waiting && (!incomplete || eof)) invalid = true;
                if (valid == waiting && eof) finished = true;
                // An empty view would be taken for the end of the text, so a round that yields
                // nothing goes back for more input.
                if (!text.empty()) return text;
                if (finished) return std::string_view();
                continue;
            }
            if (big5) {
                output.clear();
                const Big5Step step =
                    decode_big5(input.data() + in_start, in_end - in_start, eof, output);
                in_start += step.consumed;
                if (step.invalid) {
                    invalid = true;
                } else if (eof && in_start == in_end) {
                    finished = true;
                }
                if (!output.empty()) return std::string_view(output);
                if (finished) return std::string_view();
                continue;
            }
            // Another code page: to UTF-16 through the converter, then to UTF-8.
            const char* source = reinterpret_cast<const char*>(input.data() + in_start);
            const char* source_end = reinterpret_cast<const char*>(input.data() + in_end);
            UChar* target = units.data();
            // The lead surrogate held from the last round goes first, so that the pair stands
            // together in `units` when it is turned into UTF-8.
            if (held_lead) *target++ = *held_lead;
            held_lead.reset();
            UErrorCode status = U_ZERO_ERROR;
            // The converter keeps the start of a cut character itself between calls. Passing `eof`
            // as the flush flag makes it report such a remainder at the end of the file as an
            // error.
            ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, source_end,
                           nullptr, static_cast<UBool>(eof), &status);
            in_start = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(source) -
                                                input.data());
            // A full target is no failure. The input left over stays from in_start on and the next
            // round continues there, without `finished` being set.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                status = U_ZERO_ERROR;
            } else if (U_FAILURE(status)) {
                invalid = true;
            } else if (eof && in_start == in_end) {
                finished = true;
            }
            std::size_t count = static_cast<std::size_t>(target - units.data());
            if (adjust == kGb18030) {
                for (std::size_t i = 0; i < count; ++i) units[i] = gb18030_code_point(units[i]);
            } else if (adjust == kEucKr) {
                // The text before a refused character still reaches the reader.
                for (std::size_t i = 0; i < count; ++i) {
                    if (!refused_by_euc_kr(units[i])) continue;
                    count = i;
                    invalid = true;
                    // next() looks at `finished` before `invalid`. Left true, it would end the
                    // text quietly and the refused character would never be reported.
                    finished = false;
                    break;
                }
            }
            // A lead surrogate at the very end may have its trail in the next block, and
            // u_strToUTF8 fails on an unpaired one. It is held back and put in front of the next
            // round's units.
            if (count > 0 && U16_IS_LEAD(units[count - 1]) && !finished && !invalid) {
                held_lead = units[count - 1];
                --count;
            }
            if (count == 0) {
                if (finished) return std::string_view();
                continue;
            }
            // One UTF-16 unit takes at most three bytes of UTF-8; a surrogate pair takes four for
            // its two units. The buffer is cut to the written length afterwards.
            output.resize(count * 3);
            int32_t written = 0;
            UErrorCode utf8_status = U_ZERO_ERROR;
            u_strToUTF8(output.data(), static_cast<int32_t>(output.size()), &written, units.data(),
                        static_cast<int32_t>(count), &utf8_status);
            if (U_FAILURE(utf8_status)) {
                invalid = true;
                continue;
            }
            output.resize(static_cast<std::size_t>(written));
            return std::string_view(output);
        }
    }
};

// Takes over `file`: Impl closes it when the reader is destroyed.
DecodingReader::DecodingReader(std::FILE* file, CsvEncoding encoding,
                               std::shared_ptr<std::atomic<std::uint64_t>> counter)
    : impl_(std::make_unique<Impl>()) {
    impl_->file = file;
    impl_->encoding = encoding < kEncodingCount ? encoding : 0;
    impl_->counter = std::move(counter);
}

DecodingReader::~DecodingReader() = default;

std::expected<std::string_view, ReadError> DecodingReader::next() {
    return impl_->next();
}

CsvReader::CsvReader(std::unique_ptr<DecodingReader> input, char delimiter, CsvEncoding encoding,
                     bool has_header)
    : input_(std::move(input)),
      delimiter_(delimiter),
      encoding_(encoding),
      has_header_(has_header) {}

void CsvReader::blank_record(CsvRecord& record, std::uint64_t line) {
    record.fields.assign(1, std::string());
    record.quoted.assign(1, false);
    record.line = line;
}

// Whether a blank line is a record depends on the number of columns, known only after the first
// record. Without a header, the blank lines passed on the way are counted. If that record has one
// field they are handed out first, then the held record: "\n\na\nb" gives two empty records, then
// a, then b. With several fields the count is dropped.
std::expected<bool, ReadError> CsvReader::read(CsvRecord& record) {
    // Tests whether the answer is known at all, not whether it is true.
    if (!one_field_) {
        auto got = read_record(record);
        if (!got) return got;
        // A file of only line breaks has no delimiter: one column of empty fields.
        one_field_ = !*got || record.fields.size() == 1;
        if (!*one_field_) leading_blanks_ = 0;
        if (leading_blanks_ == 0) return got;
        if (*got) held_ = std::move(record);
    }
    if (leading_blanks_ > 0) {
        --leading_blanks_;
        blank_record(record, first_blank_line_++);
        return true;
    }
    if (held_) {
        record = std::move(*held_);
        held_.reset();
        return true;
    }
    return read_record(record);
}

std::expected<bool, ReadError> CsvReader::fill() {
    auto next = input_->next();
    if (!next) {
        // Set on an error as well, so that read_record does not ask for more input after one.
        at_end_ = true;
        // line_ is right for the message because the text before the bad sequence was delivered,
        // and its line breaks counted, before the error arrived.
        if (next.error().message.empty())
            return std::unexpected(ReadError{decode_error_text(line_, encoding_)});
        return std::unexpected(std::move(next.error()));
    }
    chunk_ = *next;
    if (chunk_.empty()) at_end_ = true;
    return !chunk_.empty();
}

// A state machine over the pieces fill() delivers. Everything that must survive the end of a piece
// is in `field`, `state` and the members, so a field, a quote pair or a CR LF may be split
// anywhere. Returns true with a record and false at the end of the input.
std::expected<bool, ReadError> CsvReader::read_record(CsvRecord& record) {
    enum class State : std::uint8_t { StartField, Unquoted, Quoted, QuoteInQuoted };
    record.fields.clear();
    record.quoted.clear();
    std::string field;
    State state = State::StartField;
    bool started = false;
    // What the record's fields take, so that one too large for memory is refused as it grows.
    std::size_t held = 0;
    const auto finish = [&] {
        // The string object is counted besides its text, so a record of countless empty fields
        // reaches the limit too.
        held += field.size() + sizeof(std::string);
        record.fields.push_back(std::move(field));
        // `state` still describes the field being closed, so callers change it only after
        // finish(). A field with text after its closing quote, such as "a"b, ends as Unquoted and
        // is not marked quoted.
        record.quoted.push_back(state == State::Quoted || state == State::QuoteInQuoted);
        field.clear();
    };
    // A line with nothing on it, ended before `line_`: a record or passed over.
    const auto blank = [&] {
        // line_ has already moved past the break, hence line_ - 1. With one column the blank line
        // becomes a record, with several it is passed over, and while that is still open it is
        // only counted for read().
        if (one_field_.value_or(false)) {
            blank_record(record, line_ - 1);
            return true;
        }
        if (!one_field_ && !has_header_ && leading_blanks_++ == 0) first_blank_line_ = line_ - 1;
        return false;
    };
    // A CR right after a line's CR, outside quotes: a blank line, unless an LF follows. CR CR LF
    // is one line end, as a text-mode write of CRLF on Windows makes it.
    bool second_cr = false;
    for (;;) {
        if (held + field.size() > record_limit_)
            return std::unexpected(ReadError{
                t("transfer.csv_import.record_too_large",
                  {{"line", record.line}, {"size", lib::format_byte_size(record_limit_)}})});
        if (chunk_.empty() && !at_end_) {
            auto filled = fill();
            if (!filled) return std::unexpected(std::move(filled.error()));
            continue;
        }
        if (second_cr) {
            second_cr = false;
            // The piece was refilled above if it had run out, so the next character is known even
            // across a block's edge. In "a\r\r\nb" the LF follows and no blank record appears; in
            // "a\r\rb" with one column there is one between a and b.
            if ((chunk_.empty() || chunk_.front() != '\n') && blank()) return true;
        }
        if (chunk_.empty()) {
            // A last line without a line break is still a record, while an input ending after a
            // break adds none. After "a," the pending empty field is closed as the second one.
            if (!started) return false;
            if (state == State::Quoted)
                return std::unexpected(
                    ReadError{t("transfer.csv_import.unclosed_quote", {{"line", record.line}})});
            finish();
            return true;
        }
        const char c = chunk_.front();
        // Line breaks: LF, CR, and CR LF counted once.
        if (c == '\n') {
            chunk_.remove_prefix(1);
            // after_cr_ is a member because the CR may have ended the previous record. Its LF then
            // arrives in the next call, adds no line and is dropped. Inside quotes both characters
            // are kept as data.
            const bool pair = after_cr_;
            after_cr_ = false;
            if (!pair) ++line_;
            if (state == State::Quoted) {
                field += c;
                continue;
            }
            if (pair && !started) continue;
            if (!started) {
                if (blank()) return true;
                continue;
            }
            finish();
            return true;
        }
        const bool cr_before = after_cr_;
        after_cr_ = false;
        if (c == '\r') {
            chunk_.remove_prefix(1);
            after_cr_ = true;
            ++line_;
            if (state == State::Quoted) {
                field += c;
                continue;
            }
            if (!started) {
                if (cr_before) {
                    second_cr = true;
                } else if (blank()) {
                    return true;
                }
                continue;
            }
            finish();
            return true;
        }
        if (!started) {
            started = true;
            // The line where the record begins. A quoted field may run over many lines, and the
            // errors about size and an unclosed quote name this first one.
            record.line = line_;
        }
        switch (state) {
            case State::StartField:
            case State::Unquoted: {
                if (c == delimiter_) {
                    chunk_.remove_prefix(1);
                    finish();
                    state = State::StartField;
                    break;
                }
                if (c == '"' && state == State::StartField) {
                    chunk_.remove_prefix(1);
                    state = State::Quoted;
                    break;
                }
                // The plain run up to the next special byte in one piece.
                std::size_t end = 1;
                while (end < chunk_.size()) {
                    const char d = chunk_[end];
                    if (d == delimiter_ || d == '\n' || d == '\r') break;
                    ++end;
                }
                field.append(chunk_.substr(0, end));
                chunk_.remove_prefix(end);
                state = State::Unquoted;
                break;
            }
            case State::Quoted: {
                std::size_t end = 0;
                // Line breaks end the run so that the code at the top of the loop sees and counts
                // them.
                while (end < chunk_.size() && chunk_[end] != '"' && chunk_[end] != '\n' &&
                       chunk_[end] != '\r')
                    ++end;
                // LF and CR were handled above, so an empty run can only mean a quote. Whether it
                // closes the field or is the first of a doubled one depends on the next character.
                if (end == 0) {
                    chunk_.remove_prefix(1);
                    state = State::QuoteInQuoted;
                    break;
                }
                field.append(chunk_.substr(0, end));
                chunk_.remove_prefix(end);
                break;
            }
            case State::QuoteInQuoted:
                chunk_.remove_prefix(1);
                if (c == '"') {
                    field += '"';
                    state = State::Quoted;
                } else if (c == delimiter_) {
                    finish();
                    state = State::StartField;
                } else {
                    // Text after the closing quote joins the field, which goes on as unquoted:
                    // "a"b reads as ab, where "a""b" reads as a"b.
                    field += c;
                    state = State::Unquoted;
                }
                break;
        }
    }
}

std::expected<CsvReader, std::string> open_reader(
    const std::string& path, const CsvParseOptions& options,
    std::shared_ptr<std::atomic<std::uint64_t>> counter) {
    // Non-blocking open, so a FIFO never hangs the job; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(
            t("transfer.csv_import.failed_open_file", {{"e", system_text(errno)}}));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The check is made on the open descriptor, so it concerns the very file that will be
        // read. `info` starts zeroed, so a failed fstat is reported as EINVAL.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return std::unexpected(
            t("transfer.csv_import.failed_open_file", {{"e", system_text(error)}}));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The parser compares single bytes of UTF-8 text with the delimiter, and a character from 128
    // up takes at least two.
    if (options.delimiter >= 128) {
        ::close(fd);
        return std::unexpected(t("transfer.csv_import.unsupported_delimiter",
                                 {{"delimiter", quoted_char(options.delimiter)}}));
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        // errno is saved before close, which may change it. The descriptor has to be closed here
        // because a failed fdopen does not take it over; after a successful one, closing the
        // stream closes it.
        const int error = errno;
        ::close(fd);
        return std::unexpected(
            t("transfer.csv_import.failed_open_file", {{"e", system_text(error)}}));
    }
    return CsvReader(std::make_unique<DecodingReader>(file, options.encoding, std::move(counter)),
                     static_cast<char>(options.delimiter), options.encoding, options.has_header);
}

// Quoting marks a value as text: "" stays an empty string and "NULL" stays the word. Unquoted,
// NULL has to match exactly, so null is not taken.
bool reads_as_null(std::string_view field, bool quoted, const CsvParseOptions& options) {
    if (quoted) return false;
    return (field.empty() && options.empty_as_null) ||
           (field == "NULL" && options.null_text_as_null);
}

std::expected<CsvPreview, std::string> read_preview(const std::string& path,
                                                    const CsvParseOptions& options,
                                                    std::size_t max_rows) {
    auto reader = open_reader(path, options, nullptr);
    if (!reader) return std::unexpected(std::move(reader.error()));
    CsvPreview preview;
    CsvRecord record;
    std::optional<std::vector<std::string>> header;
    if (options.has_header) {
        // The header is read before the loop, so it takes none of the max_rows places. An empty
        // file leaves it unset and the preview has no columns.
        auto got = reader->read(record);
        if (!got) return std::unexpected(std::move(got.error().message));
        if (*got) header = std::move(record.fields);
    }
    std::size_t widest = 0;
    while (preview.rows.size() < max_rows) {
        auto got = reader->read(record);
        if (!got) return std::unexpected(std::move(got.error().message));
        if (!*got) break;
        widest = std::max(widest, record.fields.size());
        // `record` may be emptied by these moves because read() fills it anew each time.
        preview.rows.push_back(std::move(record.fields));
        preview.quoted.push_back(std::move(record.quoted));
    }
    if (header) {
        preview.columns = std::move(*header);
    } else {
        // Without a header the columns are numbered from 1 up to the widest row shown: rows of 2
        // and 3 fields give three names. A header is used as it stands, even when a row is wider.
        for (std::size_t i = 0; i < widest; ++i)
            preview.columns.push_back(column_number_name(i + 1));
    }
    return preview;
}

}  // namespace velmo::transfer::csv_import
