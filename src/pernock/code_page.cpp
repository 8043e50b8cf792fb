/*
 * Finds the code page of a collation's non-Unicode text and converts text between that page and
 * UTF-8, mostly through ICU. A collation is matched against one of two range tables, and the name
 * found there is the key that the encode and decode functions take. For an ICU page both open a
 * converter of their own per call, pass through UTF-16 on the way, and stop at the first thing
 * they cannot convert. UTF-16LE pages need no converter. The only shared data are constant tables,
 * so calls do not affect one another.
 */
#include "pernock/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {

// Both ends are inclusive, so a single id has first equal to last. The page must be a string
// literal or live as long as one, because code_page() hands out a view of it without copying.
struct Range {
    std::uint16_t first, last;
    const char* page;
};

// Rows are grouped by page and not sorted by number (183 comes before 80), so a binary search
// would not work on them. Gaps count too: 100 lies in no row, and such a sort id ends as an error
// in code_page().
constexpr Range sort_ids[] = {
    {50, 54, "windows-1252"},   {71, 75, "windows-1252"},   {183, 186, "windows-1252"},
    {210, 217, "windows-1252"}, {80, 98, "windows-1250"},   {104, 108, "windows-1251"},
    {112, 114, "windows-1253"}, {120, 122, "windows-1253"}, {124, 124, "windows-1253"},
    {128, 130, "windows-1254"}, {136, 138, "windows-1255"}, {144, 146, "windows-1256"},
    {152, 160, "windows-1257"}, {192, 193, "Shift_JIS"},    {200, 200, "Shift_JIS"},
    {194, 195, "EUC-KR"},       {196, 197, "Big5"},         {201, 202, "Big5"},
    {198, 199, "gb18030"},      {203, 203, "gb18030"},      {204, 206, "windows-874"},
};

// The whole 16-bit id is the key because variants of one language can differ in page: 0x041A and
// 0x081A give windows-1250, but 0x0C1A gives windows-1251. A range may span only ids that share a
// page, so 0x0409 to 0x040C stops before 0x040D, which is windows-1255. Page names must be spelled
// exactly as the comparisons further down expect.
constexpr Range lcids[] = {
    // windows-1252
    {0x0403, 0x0403, "windows-1252"},
    {0x0406, 0x0407, "windows-1252"},
    {0x0409, 0x040C, "windows-1252"},
    {0x040F, 0x0410, "windows-1252"},
    {0x0413, 0x0414, "windows-1252"},
    {0x0416, 0x0417, "windows-1252"},
    {0x041D, 0x041D, "windows-1252"},
    {0x0421, 0x0421, "windows-1252"},
    {0x042B, 0x042B, "windows-1252"},
    {0x042D, 0x042E, "windows-1252"},
    {0x0432, 0x0432, "windows-1252"},
    {0x0434, 0x0438, "windows-1252"},
    {0x043B, 0x043B, "windows-1252"},
    {0x043E, 0x043E, "windows-1252"},
    {0x0441, 0x0441, "windows-1252"},
    {0x0452, 0x0452, "windows-1252"},
    {0x0456, 0x0456, "windows-1252"},
    {0x045D, 0x045E, "windows-1252"},
    {0x0462, 0x0462, "windows-1252"},
    {0x0464, 0x0464, "windows-1252"},
    {0x0468, 0x0468, "windows-1252"},
    {0x046A, 0x046C, "windows-1252"},
    {0x046E, 0x0470, "windows-1252"},
    {0x0478, 0x0478, "windows-1252"},
    {0x047A, 0x047A, "windows-1252"},
    {0x047C, 0x047C, "windows-1252"},
    {0x047E, 0x047E, "windows-1252"},
    {0x0482, 0x0484, "windows-1252"},
    {0x0486, 0x0488, "windows-1252"},
    {0x0807, 0x0807, "windows-1252"},
    {0x0809, 0x080A, "windows-1252"},
    {0x080C, 0x080C, "windows-1252"},
    {0x0810, 0x0810, "windows-1252"},
    {0x0813, 0x0814, "windows-1252"},
    {0x0816, 0x0816, "windows-1252"},
    {0x081D, 0x081D, "windows-1252"},
    {0x082E, 0x082E, "windows-1252"},
    {0x083B, 0x083C, "windows-1252"},
    {0x083E, 0x083E, "windows-1252"},
    {0x085D, 0x085D, "windows-1252"},
    {0x085F, 0x085F, "windows-1252"},
    {0x086B, 0x086B, "windows-1252"},
    {0x0C07, 0x0C07, "windows-1252"},
    {0x0C09, 0x0C0A, "windows-1252"},
    {0x0C0C, 0x0C0C, "windows-1252"},
    {0x0C3B, 0x0C3B, "windows-1252"},
    {0x0C6B, 0x0C6B, "windows-1252"},
    {0x1007, 0x1007, "windows-1252"},
    {0x1009, 0x100A, "windows-1252"},
    {0x100C, 0x100C, "windows-1252"},
    {0x103B, 0x103B, "windows-1252"},
    {0x1407, 0x1407, "windows-1252"},
    {0x1409, 0x140A, "windows-1252"},
    {0x140C, 0x140C, "windows-1252"},
    {0x143B, 0x143B, "windows-1252"},
    {0x1809, 0x180A, "windows-1252"},
    {0x180C, 0x180C, "windows-1252"},
    {0x183B, 0x183B, "windows-1252"},
    {0x1C09, 0x1C0A, "windows-1252"},
    {0x1C3B, 0x1C3B, "windows-1252"},
    {0x2009, 0x200A, "windows-1252"},
    {0x203B, 0x203B, "windows-1252"},
    {0x2409, 0x240A, "windows-1252"},
    {0x243B, 0x243B, "windows-1252"},
    {0x2809, 0x280A, "windows-1252"},
    {0x2C09, 0x2C0A, "windows-1252"},
    {0x3009, 0x300A, "windows-1252"},
    {0x3409, 0x340A, "windows-1252"},
    {0x380A, 0x380A, "windows-1252"},
    {0x3C0A, 0x3C0A, "windows-1252"},
    {0x4009, 0x400A, "windows-1252"},
    {0x4409, 0x440A, "windows-1252"},
    {0x4809, 0x480A, "windows-1252"},
    {0x4C0A, 0x4C0A, "windows-1252"},
    {0x500A, 0x500A, "windows-1252"},
    {0x540A, 0x540A, "windows-1252"},
    // windows-1250
    {0x0405, 0x0405, "windows-1250"},
    {0x040E, 0x040E, "windows-1250"},
    {0x0415, 0x0415, "windows-1250"},
    {0x0418, 0x0418, "windows-1250"},
    {0x041A, 0x041C, "windows-1250"},
    {0x0424, 0x0424, "windows-1250"},
    {0x0442, 0x0442, "windows-1250"},
    {0x081A, 0x081A, "windows-1250"},
    {0x101A, 0x101A, "windows-1250"},
    {0x141A, 0x141A, "windows-1250"},
    {0x181A, 0x181A, "windows-1250"},
    // windows-1251
    {0x0402, 0x0402, "windows-1251"},
    {0x0419, 0x0419, "windows-1251"},
    {0x0422, 0x0423, "windows-1251"},
    {0x0428, 0x0428, "windows-1251"},
    {0x042F, 0x042F, "windows-1251"},
    {0x043F, 0x0440, "windows-1251"},
    {0x0444, 0x0444, "windows-1251"},
    {0x0450, 0x0450, "windows-1251"},
    {0x046D, 0x046D, "windows-1251"},
    {0x0485, 0x0485, "windows-1251"},
    {0x082C, 0x082C, "windows-1251"},
    {0x0843, 0x0843, "windows-1251"},
    {0x0850, 0x0850, "windows-1251"},
    {0x0C1A, 0x0C1A, "windows-1251"},
    {0x1C1A, 0x1C1A, "windows-1251"},
    {0x201A, 0x201A, "windows-1251"},
    {0x0408, 0x0408, "windows-1253"},
    {0x041F, 0x041F, "windows-1254"},
    {0x042C, 0x042C, "windows-1254"},
    {0x0443, 0x0443, "windows-1254"},
    {0x040D, 0x040D, "windows-1255"},
    // windows-1256
    {0x0401, 0x0401, "windows-1256"},
    {0x0420, 0x0420, "windows-1256"},
    {0x0429, 0x0429, "windows-1256"},
    {0x0480, 0x0480, "windows-1256"},
    {0x048C, 0x048C, "windows-1256"},
    {0x0801, 0x0801, "windows-1256"},
    {0x0C01, 0x0C01, "windows-1256"},
    {0x1001, 0x1001, "windows-1256"},
    {0x1401, 0x1401, "windows-1256"},
    {0x1801, 0x1801, "windows-1256"},
    {0x1C01, 0x1C01, "windows-1256"},
    {0x2001, 0x2001, "windows-1256"},
    {0x2401, 0x2401, "windows-1256"},
    {0x2801, 0x2801, "windows-1256"},
    {0x2C01, 0x2C01, "windows-1256"},
    {0x3001, 0x3001, "windows-1256"},
    {0x3401, 0x3401, "windows-1256"},
    {0x3801, 0x3801, "windows-1256"},
    {0x3C01, 0x3C01, "windows-1256"},
    {0x4001, 0x4001, "windows-1256"},
    {0x0425, 0x0427, "windows-1257"},
    {0x0827, 0x0827, "windows-1257"},
    {0x042A, 0x042A, "windows-1258"},
    {0x041E, 0x041E, "windows-874"},
    {0x0411, 0x0411, "Shift_JIS"},
    {0x0412, 0x0412, "EUC-KR"},
    {0x0404, 0x0404, "Big5"},
    {0x0C04, 0x0C04, "Big5"},
    {0x1404, 0x1404, "Big5"},
    {0x0804, 0x0804, "gb18030"},
    {0x1004, 0x1004, "gb18030"},
    // UTF-16LE
    {0x0439, 0x043A, "UTF-16LE"},
    {0x0445, 0x044F, "UTF-16LE"},
    {0x0451, 0x0451, "UTF-16LE"},
    {0x0453, 0x0454, "UTF-16LE"},
    {0x0457, 0x0457, "UTF-16LE"},
    {0x045A, 0x045B, "UTF-16LE"},
    {0x0461, 0x0461, "UTF-16LE"},
    {0x0463, 0x0463, "UTF-16LE"},
    {0x0465, 0x0465, "UTF-16LE"},
    {0x0481, 0x0481, "UTF-16LE"},
    {0x0845, 0x0845, "UTF-16LE"},
};

// N is deduced from the array, so rows can be added without updating a count. The first row
// holding the key wins, which would matter if two rows overlapped. Key 52 lies between 50 and 54
// and gives windows-1252; a key in no row gives null.
template <std::size_t N>
const char* look_up(const Range (&table)[N], std::uint32_t key) {
    for (const auto& r : table)
        if (key >= r.first && key <= r.last) return r.page;
    return nullptr;
}

// ICU's converter for each WHATWG encoding: the Windows forms the standard's definitions follow.
const char* icu_name(std::string_view page) {
    // The match is exact and case-sensitive. A name that is not listed gets null, and
    // open_converter() then passes it to ICU unchanged.
    if (page == "Shift_JIS") return "windows-31j";
    if (page == "EUC-KR") return "windows-949";
    if (page == "Big5") return "windows-950";
    if (page == "gb18030") return "gb18030";
    if (page == "windows-874") return "windows-874-2000";
    return nullptr;  // the windows-125x names are ICU's own
}

}  // namespace

// A non-zero sort id missing from its table is an error even if the locale is known, as there is
// no second look-up. The returned view points at static text and outlives the collation.
Result<std::string_view> code_page(const Collation& c) {
    // Higher bits must go, since with one of them set no range would match. Info 0x00D00409 leaves
    // 0x0409, which gives windows-1252.
    const std::uint32_t lcid = c.info & 0xFFFF;
    const char* page = c.sort_id != 0 ? look_up(sort_ids, c.sort_id) : look_up(lcids, lcid);
    if (page) return std::string_view(page);
    // The masked id has at most four hex digits, so the text and its terminator take 7 of the 16
    // bytes. Padding is to two digits only: 0x0409 prints as 0x409.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02x", lcid);
    return std::unexpected(TdsError::encoding(std::string("encoding: unspported encoding (LCID: ") +
                                              hex + ", sort ID: " + std::to_string(c.sort_id) +
                                              ")"));
}

// The error is dropped here, so a caller that has to report why there is no page must call
// code_page() itself.
std::string code_page_display(const Collation& c) {
    auto page = code_page(c);
    return page ? std::string(*page) : std::string("None");
}

namespace {
using Converter = std::unique_ptr<UConverter, void (*)(UConverter*)>;

// The result owns the ICU handle and closes it on every path. An ICU converter carries state
// between calls, so each conversion gets a new one.
Result<Converter> open_converter(std::string_view page) {
    UErrorCode status = U_ZERO_ERROR;
    const char* icu = icu_name(page);
    // ICU needs a zero-terminated name, which a string_view does not promise.
    const std::string name(page);
    Converter conv(ucnv_open(icu ? icu : name.c_str(), &status), &ucnv_close);
    // U_FAILURE lets ICU's warnings pass. After a real failure the handle is null, and unique_ptr
    // does not call its deleter for null.
    if (U_FAILURE(status)) return std::unexpected(TdsError::encoding("no converter for " + name));
    return conv;
}
}  // namespace

// For windows-1252, "é" arrives as C3 A9, becomes the single UTF-16 unit 00E9 and leaves as the
// byte E9.
Result<std::vector<std::uint8_t>> encode_code_page(std::string_view page, std::string_view text) {
    if (page == "UTF-16LE") return std::vector<std::uint8_t>(text.begin(), text.end());
    auto conv = open_converter(page);
    if (!conv) return std::unexpected(conv.error());
    UErrorCode status = U_ZERO_ERROR;
    // By default ICU writes a substitute for a character the page lacks, which would silently
    // change the data; STOP makes it a failure. The status needs no check here, because ICU
    // functions do nothing when handed a failed status and the next check sees it.
    ucnv_setFromUCallBack(conv->get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    // UTF-8 never yields more UTF-16 units than it has bytes: "€" is three bytes and one unit, and
    // a four-byte character is two units. The extra unit holds the terminator.
    std::vector<UChar> units(text.size() + 1);
    int32_t n = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &n, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    // Text that is not valid UTF-8 ends here, before anything is converted to the page.
    if (U_FAILURE(status)) return std::unexpected(TdsError::utf16());
    // Four bytes per unit is enough for gb18030, whose longest sequences are four bytes. The rest
    // is room for the terminator, which the final resize cuts off.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 4 + 4);
    const int32_t written =
        ucnv_fromUChars(conv->get(), reinterpret_cast<char*>(out.data()),
                        static_cast<int32_t>(out.size()), units.data(), n, &status);
    if (U_FAILURE(status))
        return std::unexpected(TdsError::encoding("the text holds a character that " +
                                                  std::string(page) + " cannot represent"));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Result<std::string> decode_code_page(std::string_view page, std::span<const std::uint8_t> bytes) {
    const std::string name(page);
    auto invalid = [&] {
        return std::unexpected(TdsError::encoding("invalid " + name + " byte sequence"));
    };
    if (page == "UTF-16LE") {
        // Malformed UTF-16 is reported with the same error as bad bytes in other pages.
        auto text = utf16le_to_utf8(bytes);
        if (!text) return invalid();
        return *text;
    }
    auto conv = open_converter(page);
    if (!conv) return std::unexpected(conv.error());
    UErrorCode status = U_ZERO_ERROR;
    // Without STOP, ICU would put a replacement character in place of bad bytes and report
    // success.
    ucnv_setToUCallBack(conv->get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::vector<UChar> units(bytes.size() * 2 + 2);
    const int32_t n = ucnv_toUChars(conv->get(), units.data(), static_cast<int32_t>(units.size()),
                                    reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return invalid();
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units.
    // Byte 80 in windows-1252 becomes 20AC and then E2 82 AC, which fills the buffer exactly; the
    // missing terminator is only a warning to ICU.
    std::string out(static_cast<std::size_t>(n) * 3, '\0');
    int32_t written = 0;
    // Clears any warning from the first conversion, so the status describes the second alone.
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), n, &status);
    if (U_FAILURE(status)) return invalid();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace velmo::pernock
