// The line reader under every split of its input across reads: lines of 64 KiB to 64 MiB come
// out byte for byte, whatever reads brought them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/request_id_scan.h"

namespace velmo::mcp::endpoint {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Bytes that differ from their neighbours, so that a lost, doubled or shifted run shows.
std::string patterned(std::size_t length, unsigned seed) {
    std::string text(length, ' ');
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        text[i] = static_cast<char>('!' + (state >> 16) % 90);  // printable, never "\n"
    }
    return text;
}

// A source that hands out exactly the given pieces, one per read (a piece larger than the room
// asked for goes out over several reads), never joining two pieces in one read.
struct Pieces {
    std::vector<std::string> pieces;
    std::size_t piece = 0;
    std::size_t offset = 0;
    std::size_t reads = 0;

    LineReader::Source source() {
        return [this](char* to, std::size_t room) -> long {
            ++reads;
            while (piece < pieces.size() && offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
            if (piece == pieces.size()) return 0;
            const std::size_t n = std::min(room, pieces[piece].size() - offset);
            std::memcpy(to, pieces[piece].data() + offset, n);
            offset += n;
            return static_cast<long>(n);
        };
    }
};

// The input cut at each of `cuts` (positions in it, ascending).
std::vector<std::string> cut(const std::string& input, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        if (at <= from || at >= input.size()) continue;
        out.push_back(input.substr(from, at - from));
        from = at;
    }
    out.push_back(input.substr(from));
    return out;
}

// How the lines are taken: copied out, or looked at where they lie and let go.
enum class Taking : std::uint8_t { Copied, InPlace };

// Every line of `input` (lines end in "\n") and then the end.
std::vector<std::string> read_all(const std::vector<std::string>& pieces, std::size_t limit,
                                  LineReader::Status* last, Taking taking = Taking::Copied) {
    Pieces source{pieces};
    LineReader reader(source.source(), limit);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        if (taking == Taking::InPlace) {
            if (const auto whole = reader.buffered_line()) {
                EXPECT_EQ(whole->back(), '\n');
                lines.emplace_back(whole->substr(0, whole->size() - 1));
                reader.drop_buffered_line(whole->size());
                continue;
            }
            *last = reader.read_some();
            if (*last == LineReader::Status::Line) continue;
            if (*last == LineReader::Status::End && reader.take_buffered(&line))
                ADD_FAILURE() << "a whole line was left behind";
            return lines;
        }
        *last = reader.next(&line);
        if (*last != LineReader::Status::Line) return lines;
        lines.push_back(line);
    }
}

void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& wanted,
                  const std::string& what) {
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), wanted[i].size()) << what << ", line " << i;
        // The first differing byte, rather than two strings of megabytes.
        const auto differ = std::mismatch(got[i].begin(), got[i].end(), wanted[i].begin());
        ASSERT_TRUE(differ.first == got[i].end())
            << what << ", line " << i << " differs from byte " << (differ.first - got[i].begin());
    }
}

// One long line between two short ones, cut where reads of 64 KiB and a buffer that doubles
// change over (around 64, 128 and 256 KiB), at the line's two ends and inside the line feed's
// neighbours.
TEST(LineReader, LongLinesComeOutWholeHoweverTheReadsSplitThem) {
    const std::vector<std::size_t> lengths = {
        64 * KiB,      128 * KiB - 1, 128 * KiB,    128 * KiB + 1, 200'250,
        256 * KiB + 3, 1 * MiB,       16 * MiB + 1, 64 * MiB,
    };
    for (const std::size_t length : lengths) {
        const std::vector<std::string> lines = {"{\"a\":1}", patterned(length, 7), "tail"};
        const std::string input = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
        const std::size_t line_start = lines[0].size() + 1;
        const std::size_t line_end = line_start + length;
        const std::vector<std::vector<std::size_t>> splits = {
            {},
            {line_start},
            {line_start - 1, line_end, line_end + 1},
            {line_start + 1, line_start + 64 * KiB - 1, line_start + 64 * KiB},
            {64 * KiB - 1, 64 * KiB, 64 * KiB + 1, 128 * KiB, 128 * KiB + 1, 256 * KiB},
            {line_start + 131'072, line_end - 1},
            {line_end},
        };
        for (const auto& split : splits) {
            std::string what = "length " + std::to_string(length) + ", cuts";
            for (std::size_t at : split) what += " " + std::to_string(at);
            for (const Taking taking : {Taking::Copied, Taking::InPlace}) {
                LineReader::Status last{};
                expect_lines(read_all(cut(input, split), kNoLineLimit, &last, taking), lines, what);
                EXPECT_EQ(last, LineReader::Status::End) << what;
            }
        }
    }
}

// Short lines cut at every byte, and fed one byte per read.
TEST(LineReader, EveryCutOfShortLinesKeepsTheirBytes) {
    const std::vector<std::string> lines = {"", "x",  patterned(300, 3),
                                            "", "\r", "\xC3\xA9t\xC3\xA9"};
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    for (std::size_t at = 1; at < input.size(); ++at) {
        for (std::size_t second = at + 1; second <= input.size(); second += 97) {
            for (const Taking taking : {Taking::Copied, Taking::InPlace}) {
                LineReader::Status last{};
                expect_lines(read_all(cut(input, {at, second}), kNoLineLimit, &last, taking), lines,
                             "cuts " + std::to_string(at) + " " + std::to_string(second));
                EXPECT_EQ(last, LineReader::Status::End);
            }
        }
    }
    std::vector<std::size_t> every(input.size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i + 1;
    for (const Taking taking : {Taking::Copied, Taking::InPlace}) {
        LineReader::Status last{};
        expect_lines(read_all(cut(input, every), kNoLineLimit, &last, taking), lines,
                     "a byte per read");
    }
}

// A capped reader still takes a line of exactly its limit and refuses the next byte, wherever the
// reads end; the bytes before a line without its line feed are not a line.
TEST(LineReader, TheLimitHoldsAtItsByteAndAnUnendedLineIsNoLine) {
    constexpr std::size_t kLimit = 200 * KiB;
    struct Case {
        std::size_t length;
        bool ended;
        std::vector<std::string> lines;
        LineReader::Status last;
    };
    const std::string at_limit = patterned(kLimit, 1);
    const std::string over = patterned(kLimit + 1, 2);
    const std::vector<Case> cases = {
        {kLimit, true, {at_limit}, LineReader::Status::End},
        {kLimit + 1, true, {}, LineReader::Status::TooLong},
        {kLimit, false, {}, LineReader::Status::End},
    };
    for (const auto& c : cases) {
        const std::string& text = c.length == kLimit ? at_limit : over;
        const std::string input = text + (c.ended ? "\n" : "");
        for (const std::size_t at : {std::size_t{1}, 64 * KiB, kLimit - 1, kLimit}) {
            LineReader::Status last{};
            const auto lines = read_all(cut(input, {at}), kLimit, &last);
            EXPECT_EQ(lines.size(), c.lines.size()) << c.length << " cut " << at;
            EXPECT_EQ(last, c.last) << c.length << " cut " << at;
        }
    }
}

// A request over the limit is passed over without being kept: its id is found wherever it stands
// and the lines after it are read as before, wherever the reads end.
TEST(LineReader, ALineOverTheLimitIsPassedOverWithItsIdAndTheReadingGoesOn) {
    constexpr std::size_t kLimit = 200 * KiB;
    const std::string big(kLimit + 10, 'q');
    struct Case {
        std::string line;
        std::optional<Json> id;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"v":")" + big + R"("}})", 7},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"v":")" + big + R"("},"id":"a,}b"})",
         "a,}b"},
        {R"({"params":{"id":1,"v":[")" + big + R"(",{"id":2}]}, "id" : {"k":[1,2]} })",
         Json::parse(R"({"k":[1,2]})")},
        {R"({"id":1,"x":")" + big + R"(","id":2})", 2},
        {R"({"jsonrpc":"2.0","method":"notifications/x","params":{"id":3,"v":")" + big + R"("}})",
         std::nullopt},
        {R"({"v\"id":")" + big + R"("})", std::nullopt},
        // A name written with escapes is the name the JSON reader reads.
        {R"({"\u0069d":11,"method":"ping","params":{"v":")" + big + R"("}})", 11},
        {R"({"\u0069\u0064":"e","v":")" + big + R"("})", "e"},
        {R"({"i\u0064\u0000":12,"v":")" + big + R"("})", std::nullopt},
        {R"(["id",")" + big + R"("])", std::nullopt},
        {R"({"id":)" + big + "}", Json(nullptr)},
    };
    for (const auto& c : cases) {
        const std::string input = c.line + "\n{\"after\":1}\n";
        for (const std::size_t at : {std::size_t{1}, 64 * KiB, kLimit, kLimit + 1, c.line.size()}) {
            Pieces source{cut(input, {at})};
            LineReader reader(source.source(), kLimit);
            std::string line;
            ASSERT_EQ(reader.next(&line), LineReader::Status::TooLong) << c.line.substr(0, 40);
            EXPECT_EQ(reader.too_long_id(), c.id) << c.line.substr(0, 40) << " cut " << at;
            ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
            EXPECT_EQ(line, "{\"after\":1}");
            EXPECT_EQ(reader.next(&line), LineReader::Status::End);
        }
    }
}

// A scan handed on at any byte, as its state in a line of text, goes on to the id a scan of the
// whole line finds: inside names and their escapes, inside the id's own value, past an id too
// long to keep.
TEST(RequestIdScan, AScanGoesOnFromItsStateAtAnyByteToTheSameId) {
    const std::string filler(40, 'q');
    const std::vector<std::string> lines = {
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"v":")" + filler + R"("}})",
        R"({"method":"x","params":{"v":"a\"}\\"},"id" : "a,}\"b" })",
        R"({"params":{"id":1,"v":[")" + filler + R"(",{"id":2}]}, "id" : {"k":[1,"]"]} })",
        R"({"id":1,"x":")" + filler + R"(","id":2})",
        R"({"\u0069\u0064":"e","v":")" + filler + R"("})",
        R"({"i\u0064\u0000":12,"v":")" + filler + R"("})",
        R"({"a_name_longer_than_sixteen":1,"id":3})",
        R"(["id",")" + filler + R"("])",
        R"({"id":")" + std::string(1500, 'z') + R"(","v":1})",
        "{\"id\":\"\xff\xfe\",\"v\":1}",
    };
    for (const auto& line : lines) {
        RequestIdScan whole;
        whole.feed(line);
        for (std::size_t at = 0; at <= line.size(); ++at) {
            RequestIdScan first;
            first.feed(std::string_view(line).substr(0, at));
            const std::string state = first.state();
            ASSERT_EQ(state.find('\n'), std::string::npos);
            auto then = RequestIdScan::from_state(state);
            ASSERT_TRUE(then) << state;
            then->feed(std::string_view(line).substr(at));
            EXPECT_EQ(then->id(), whole.id()) << line.substr(0, 40) << " cut " << at;
            EXPECT_EQ(then->id_text(), whole.id_text()) << line.substr(0, 40) << " cut " << at;
        }
    }
    // Text that names no state a scan can be in is refused.
    for (const std::string bad :
         {"", "{}", "[1]", R"({"depth":1,"flags":1024,"key":"","value":""})",
          R"({"depth":1.5,"flags":0,"key":"","value":""})",
          R"({"depth":99999999999,"flags":0,"key":"","value":""})",
          R"({"depth":1,"flags":0,"key":"6","value":""})",
          R"({"depth":1,"flags":0,"key":"zz","value":""})", R"({"depth":1,"flags":0,"value":""})"})
        EXPECT_FALSE(RequestIdScan::from_state(bad)) << bad;
    std::string too_long = R"({"depth":1,"flags":64,"key":"","value":")";
    too_long += std::string(2 * 1025, 'a') + "\"}";
    EXPECT_FALSE(RequestIdScan::from_state(too_long));
}

}  // namespace
}  // namespace velmo::mcp::endpoint
