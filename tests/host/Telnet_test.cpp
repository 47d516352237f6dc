// The telnet filter alone: what reaches the UART, what goes back to the caller.
#include "host/lines/TelnetFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using host::lines::TelnetFilter;

// Feeds literal byte streams to a TelnetFilter and compares its two outputs: data for the UART and
// replies for the caller. Feed cuts one stream into pieces for the same filter, so a sequence
// begun in one Decode call must be finished in a later one. Several tests repeat this with the cut
// at each position and a new filter per round, as the filter keeps state between calls.
constexpr char IAC = static_cast<char>(TELNET_IAC);
constexpr char WILL = static_cast<char>(TELNET_WILL);
constexpr char WONT = static_cast<char>(TELNET_WONT);
constexpr char DO = static_cast<char>(TELNET_DO);
constexpr char DONT = static_cast<char>(TELNET_DONT);
constexpr char SB = static_cast<char>(TELNET_SB);
constexpr char SE = static_cast<char>(TELNET_SE);
constexpr char ECHO = static_cast<char>(TELNET_TELOPT_ECHO);
constexpr char SGA = static_cast<char>(TELNET_TELOPT_SGA);
constexpr char TTYPE = static_cast<char>(TELNET_TELOPT_TTYPE);
constexpr char NAWS = static_cast<char>(TELNET_TELOPT_NAWS);
constexpr char LINEMODE = static_cast<char>(TELNET_TELOPT_LINEMODE);

// The length comes from the list, so zero bytes are kept: S({IAC, SB, TTYPE, 0}) is four bytes.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

struct Decoded {
  std::string data;
  std::string replies;
};

// Feeds the stream in pieces cut at the given positions.
Decoded Feed(TelnetFilter& filter, const std::string& stream, std::vector<size_t> cuts = {}) {
  Decoded out;
  size_t from = 0;
  cuts.push_back(stream.size());
  for (size_t cut : cuts) {
    // A cut past the end becomes the end: for a stream of 108 bytes, the cuts 3, 700 and 5000 give
    // pieces of 3, 105, 0 and 0 bytes.
    cut = std::min(std::max(cut, from), stream.size());
    filter.Decode(reinterpret_cast<const uint8_t*>(stream.data()) + from, cut - from, out.data,
                  out.replies);
    from = cut;
  }
  return out;
}

TEST(TelnetFilterTest, OffersCharacterAtATimeMode) {
  TelnetFilter filter;
  std::string offers;
  filter.Start(offers);
  EXPECT_EQ(offers, S({IAC, WILL, ECHO, IAC, WILL, SGA}));
}

TEST(TelnetFilterTest, NegotiationAndSubnegotiationNeverReachTheDataEvenWhenSplit) {
  // Only the letters a to f are data. The width 80 is also the letter P, and VT100 is plain text,
  // so a leak from either subnegotiation would show.
  const std::string stream = "ab" + S({IAC, DO, ECHO}) + "c" + S({IAC, WILL, NAWS}) +
                             S({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}) + "d" +
                             S({IAC, SB, TTYPE, 0}) + "VT100" + S({IAC, SE}) + "e" +
                             S({IAC, DO, SGA, IAC, DO, LINEMODE}) + "f";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TelnetFilter filter;
    std::string offers;
    // Start comes first so that DO ECHO and DO SGA answer offers already made; the offers stay out
    // of replies.
    filter.Start(offers);
    const Decoded out = Feed(filter, stream, {cut});
    EXPECT_EQ(out.data, "abcdef") << "cut at " << cut;
    // WILL NAWS is refused; DO LINEMODE is refused; DO ECHO and DO SGA confirm our offer.
    EXPECT_NE(out.replies.find(S({IAC, DONT, NAWS})), std::string::npos) << cut;
    EXPECT_NE(out.replies.find(S({IAC, WONT, LINEMODE})), std::string::npos) << cut;
    EXPECT_EQ(out.replies.find(S({IAC, WONT, ECHO})), std::string::npos) << cut;
  }
}

TEST(TelnetFilterTest, OverlongSubnegotiationNeverSpillsIntoTheData) {
  for (size_t length : {100u, 511u, 512u, 513u, 20000u, 70000u}) {
    SCOPED_TRACE(length);
    std::string body(length, 'x');
    body[length / 2] = IAC;  // an escaped IAC inside the subnegotiation
    // Doubled, the byte is content; a lone IAC before an x would read as a command.
    body.insert(length / 2, 1, IAC);
    const std::string stream = "A" + S({IAC, SB, TTYPE}) + body + S({IAC, SE}) + "B";
    TelnetFilter filter;
    // Cut 3 falls between SB and the option; 700 and 5000 fall inside the two longest bodies and
    // past the end of the others.
    EXPECT_EQ(Feed(filter, stream, {3, 700, 5000}).data, "AB");
  }
}

// libtelnet starts inflating the stream after SB COMPRESS2 of its own accord; a caller
// that sends one (never negotiated) must not turn the rest of its keys into nothing.
TEST(TelnetFilterTest, SubnegotiationOfAnUnagreedOptionChangesNoLaterData) {
  const char compress2 = static_cast<char>(TELNET_TELOPT_COMPRESS2);
  const std::string streams[] = {
      S({IAC, SB, compress2, IAC, SE}) + "hello",
      S({IAC, SB, TTYPE, 0}) + "VT100" + S({IAC, SE}) + "x" + S({IAC, SB, compress2, IAC, SE}) + "hello",
      // An IAC command inside a subnegotiation ends it, as libtelnet reads it.
      S({IAC, SB, compress2, IAC, DO, ECHO}) + "hello",
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(testing::PrintToString(stream));
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      TelnetFilter filter;
      const std::string data = Feed(filter, stream, {cut}).data;
      // Just the last five bytes count, since one stream has an x before hello. The min keeps
      // substr in range when less data arrives.
      EXPECT_EQ(data.substr(data.size() - std::min<size_t>(data.size(), 5)), "hello") << "cut at " << cut;
    }
  }
}

TEST(TelnetFilterTest, DoubledIacIsOneDataByteAndOutgoingIacIsDoubled) {
  TelnetFilter filter;
  const Decoded out = Feed(filter, S({'x', IAC, IAC, 'y'}), {2});
  EXPECT_EQ(out.data, S({'x', IAC, 'y'}));
  std::string sent;
  for (char c : S({'a', IAC, 'b'})) filter.Encode(static_cast<uint8_t>(c), sent);
  EXPECT_EQ(sent, S({'a', IAC, IAC, 'b'}));
}

TEST(TelnetFilterTest, CallersLineEndsArriveAsCr) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A NUL or LF straight after a CR is dropped, even when a cut parts the two. Without a CR before
  // it, either one passes through.
  const Case cases[] = {
      {S({'1', '\r', '\0', '2'}), "1\r2"},
      {"1\r\n2", "1\r2"},
      {"1\r\r\n", "1\r\r"},
      {"1\rx", "1\rx"},
      {"\n", "\n"},
      {S({'\0', 'a'}), S({'\0', 'a'})},
      {"\r\n\r\n", "\r\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      TelnetFilter filter;
      EXPECT_EQ(Feed(filter, c.in, {cut}).data, c.out) << "cut at " << cut;
    }
  }
}

TEST(TelnetFilterTest, ArbitraryBytesNeverCrashOrGrowTheData) {
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    TelnetFilter filter;
    std::string stream(static_cast<size_t>(random() % 600), '\0');
    // About one byte in four is drawn from 250 to 255, the codes SB to IAC, so random streams
    // often enter commands.
    for (char& c : stream) c = static_cast<char>(random() % 4 == 0 ? TELNET_IAC - random() % 6 : random());
    std::vector<size_t> cuts;
    for (size_t at = random() % 50; at < stream.size(); at += 1 + random() % 50) cuts.push_back(at);
    const Decoded out = Feed(filter, stream, cuts);
    EXPECT_LE(out.data.size(), stream.size());
  }
}

}  // namespace
