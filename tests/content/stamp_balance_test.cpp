// Drawing added to a page whose content does not pair its q and Q, or
// leaves a text object or marked sequences open: the counter that finds
// how the content leaves them (through strings, comments and inline image
// data), and stamps on such pages (raw files of every shape and layout,
// Flate data cut short, paint boxes in turn, and a producer's file patched
// with a Q too many) as poppler, MuPDF and Ghostscript show them.
#include <random>
#include <sstream>
#include <tuple>

#include "../../fuzz/content_balance_fuzz_driver.h"
#include "content/save_balance.h"
#include "content_fixture.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

content::SaveBalance Count(const std::vector<std::string>& streams, size_t piece = 0) {
  content::SaveCounter counter;
  for (const std::string& s : streams) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const size_t step = piece == 0 ? s.size() : piece;
    for (size_t at = 0; at < s.size(); at += step) counter.Feed(bytes + at, std::min(step, s.size() - at));
    counter.EndStream();
  }
  return counter.Result();
}

TEST(SaveCounterTest, CountsOnlyTheOperatorsAReaderMeets) {
  const struct {
    std::vector<std::string> streams;
    uint64_t unmatched, open;
  } cases[] = {
      {{"q 1 0 0 rg 0 0 5 5 re f Q"}, 0, 0},
      {{"q Q Q"}, 1, 0},
      {{"Q q q"}, 1, 2},
      {{std::string("q\rQ\tQ\fq\0q", 10)}, 1, 2},
      {{"q(Q)Q"}, 0, 0},
      {{"q", "Q", "Q"}, 1, 0},
      // Strings with nested and escaped parentheses, hex strings beside
      // dictionaries, comments, names: none of them holds an operator.
      {{"(q\\) Q \\(q (Q) q) Tj Q"}, 1, 0},
      {{"(\\\\) q"}, 0, 1},
      {{"/Span <</ActualText <FEFF0071> /Q /q>> BDC <71 51> Tj EMC"}, 0, 0},
      {{"q % Q Q\rQ % q"}, 0, 0},
      {{"% a comment ends with its stream", "Q"}, 1, 0},
      // Operators that only look like q or Q, and names.
      {{"qq QQ q1 Q. /q /Q"}, 0, 0},
      {{"q [/Q] 0 d ] Q"}, 0, 0},
      // Inline image data holds no operator.
      {{"q BI /W 4 /H 1 /BPC 8 /CS /G ID  q Q EI Q"}, 0, 0},
      {{"BI /W 9 /H 1 /BPC 8 /CS /G ID q xEI QEIq Q EI q"}, 0, 1},
      {{"BI /W 4 /H 1 /BPC 8 /CS /G ID \nQ q\nEI"}, 0, 0},
      {{"BI /W 4 /H 1 /BPC 8 /CS /G ID q Q q", " EI Q"}, 1, 0},
      {{"BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 71>EI Q"}, 1, 0},
      // ID outside an inline image opens no data.
      {{"ID q"}, 0, 1},
      {{""}, 0, 0},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& s : c.streams) name += "[" + s + "]";
    SCOPED_TRACE(name);
    const content::SaveBalance whole = Count(c.streams);
    EXPECT_EQ(whole.unmatched, c.unmatched);
    EXPECT_EQ(whole.open, c.open);
    // Cut anywhere, the bytes count the same.
    for (size_t piece : {1, 2, 3}) {
      const content::SaveBalance cut = Count(c.streams, piece);
      EXPECT_EQ(cut.unmatched, c.unmatched) << "pieces of " << piece;
      EXPECT_EQ(cut.open, c.open) << "pieces of " << piece;
    }
  }
}

void ExpectSameBalance(const content::SaveBalance& got, const content::SaveBalance& expected) {
  EXPECT_EQ(got.unmatched, expected.unmatched);
  EXPECT_EQ(got.open, expected.open);
  EXPECT_EQ(got.unmatchedEnds, expected.unmatchedEnds);
  EXPECT_EQ(got.marked, expected.marked);
  EXPECT_EQ(static_cast<int>(got.text), static_cast<int>(expected.text));
  EXPECT_EQ(got.commentCut, expected.commentCut);
  EXPECT_EQ(got.stringDepth, expected.stringDepth);
  EXPECT_EQ(got.hexOpen, expected.hexOpen);
  EXPECT_EQ(got.containers, expected.containers);
  EXPECT_EQ(got.dicts, expected.dicts);
  EXPECT_EQ(got.keysWaiting, expected.keysWaiting);
  EXPECT_EQ(static_cast<int>(got.image), static_cast<int>(expected.image));
  EXPECT_EQ(got.imageContainers, expected.imageContainers);
  EXPECT_EQ(got.imageDicts, expected.imageDicts);
  EXPECT_EQ(got.imageKeysWaiting, expected.imageKeysWaiting);
  EXPECT_EQ(got.imageKeyWaiting, expected.imageKeyWaiting);
  EXPECT_EQ(got.imageBytesLeft, expected.imageBytesLeft);
  EXPECT_TRUE(got == expected);
}

// What the counter finds in `streams`, read whole and cut into pieces of
// one to three bytes: every way of cutting them counts the same.
void ExpectCounted(const std::vector<std::string>& streams, const content::SaveBalance& expected) {
  for (size_t piece : {0, 1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
    ExpectSameBalance(Count(streams, piece), expected);
  }
  // Streams that each end between tokens count the same one by one, their
  // balances composed: as page paint boxes keep them.
  content::SaveBalance composed{};
  for (const std::string& s : streams) {
    content::SaveCounter one;
    one.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    one.EndStream();
    if (!one.AtBoundary()) return;
    composed = content::Then(composed, one.Result());
  }
  ExpectSameBalance(composed, expected);
}

std::string Name(const std::vector<std::string>& streams) {
  std::string name;
  for (const std::string& s : streams) name += "[" + s + "]";
  return name;
}

constexpr content::TextObject kAsFound = content::TextObject::kAsFound, kOpen = content::TextObject::kOpen,
                              kClosed = content::TextObject::kClosed;

// Text objects and marked-content sequences left open, and how they nest
// apart from q and Q, as readers keep them.
TEST(SaveCounterTest, TextObjectsAndMarkedSequencesLeftOpen) {
  const struct {
    std::vector<std::string> streams;
    content::SaveBalance expected;
  } cases[] = {
      {{"BT /F1 12 Tf (a) Tj ET"}, {0, 0, 0, 0, kClosed, false}},
      {{"q BT /F1 12 Tf (ET) Tj"}, {0, 1, 0, 0, kOpen, false}},
      {{"BT", "ET BT"}, {0, 0, 0, 0, kOpen, false}},
      {{"ET q Q"}, {0, 0, 0, 0, kClosed, false}},
      {{"/Span <</ActualText (x)>> BDC 0 0 1 rg q"}, {0, 1, 0, 1, kAsFound, false}},
      {{"/P BMC q /Span <</MCID 0>> BDC Q EMC"}, {0, 0, 0, 1, kAsFound, false}},
      {{"EMC /Artifact BMC", "EMC EMC"}, {0, 0, 2, 0, kAsFound, false}},
      // Names, strings and comments hold no operator.
      {{"/BT /EMC (BDC) <454d43> % BMC\n BMC"}, {0, 0, 0, 1, kAsFound, false}},
      {{"BTET BMCx EMC1"}, {0, 0, 0, 0, kAsFound, false}},
      // A comment at the end of a stream ends there for the count; the
      // balance says so, since some readers read it on.
      {{"q % Q", "Q"}, {0, 0, 0, 0, kAsFound, false}},
      {{"BT q Q % ET"}, {0, 0, 0, 0, kOpen, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.streams));
    ExpectCounted(c.streams, c.expected);
  }
}

// Content that ends inside operands, as content cut short often does:
// readers that join the streams read on into the next, so the counter
// says what is open, innermost first, and that the content ends off a
// boundary.
TEST(SaveCounterTest, OperandsLeftOpen) {
  const struct {
    std::vector<std::string> streams;
    uint64_t stringDepth;
    bool hexOpen;
    uint64_t containers, dicts;
    bool atBoundary;
  } cases[] = {
      {{"[(ab) -20 (c"}, 1, false, 1, 0, false},
      {{"[(ab) -20 (c\\\\"}, 1, false, 1, 0, false},
      {{"[(ab) -20 (c\\"}, 1, false, 1, 0, false},
      {{"(a (b) (c"}, 2, false, 0, 0, false},
      {{"[<41 42"}, 0, true, 1, 0, false},
      {{"/Span <</ActualText (x"}, 1, false, 1, 1, false},
      {{"[ << /A [ 1 <<"}, 0, false, 4, 0b0101, false},
      // Each closer ends only its own kind: readers take the other for an
      // item.
      {{"[ >> 1", "<< ] /A 1"}, 0, false, 2, 0b01, false},
      {{"[ [ ] << >> ] (a) <41>"}, 0, false, 0, 0, true},
      // Closed in a later stream, as readers join them.
      {{"[(a", "b) 5", "] TJ"}, 0, false, 0, 0, true},
      {{"] >> ) >"}, 0, false, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.streams));
    content::SaveBalance expected{};
    expected.stringDepth = c.stringDepth;
    expected.hexOpen = c.hexOpen;
    expected.containers = c.containers;
    expected.dicts = c.dicts;
    ExpectCounted(c.streams, expected);
    content::SaveCounter counter;
    for (const std::string& s : c.streams) {
      counter.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      counter.EndStream();
    }
    EXPECT_EQ(counter.AtBoundary(), c.atBoundary);
  }
}

// Content that ends where a dictionary key waits for its value, or
// inside an inline image: the counter says which keys wait, innermost
// first, and what of the image is open, with the bytes its data still
// take (the line break between streams among them, as readers join them).
TEST(SaveCounterTest, KeysWaitingAndInlineImagesLeftOpen) {
  constexpr uint64_t kUnknown = content::SaveBalance::kUnknownSize;
  using content::ImageCut;
  const struct {
    std::vector<std::string> streams;
    uint64_t containers, dicts, keysWaiting;
    ImageCut image;
    uint64_t imageContainers, imageDicts, imageKeysWaiting;
    bool imageKeyWaiting;
    uint64_t bytesLeft;
  } cases[] = {
      {{"/P << /A 1 /B"}, 1, 1, 1, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"/P << /A 1 /B 2"}, 1, 1, 0, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"<< /A [1 2"}, 2, 0b10, 0, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"<< /A << /B", "/C /D"}, 2, 0b11, 0b01, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"[ << /A"}, 2, 0b01, 0b01, ImageCut::kNone, 0, 0, 0, false, 0},
      // What is no name where a key stands is passed over; a closer of the
      // other kind is an item.
      {{"<< 5 /A"}, 1, 1, 1, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"<< /A ] /B"}, 1, 1, 1, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"<< /A <41> /B <</C 1>> /D"}, 1, 1, 1, ImageCut::kNone, 0, 0, 0, false, 0},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G /DP << /K"}, 0, 0, 0, ImageCut::kDictionary, 1, 1, 1, false, 16},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G /D"}, 0, 0, 0, ImageCut::kDictionary, 0, 0, 0, true, 16},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G /H"}, 0, 0, 0, ImageCut::kDictionary, 0, 0, 0, true, kUnknown},
      {{"BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1"}, 0, 0, 0, ImageCut::kDictionary, 1, 0, 0, false, 2},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G /F [/AHx"}, 0, 0, 0, ImageCut::kDictionary, 1, 0, 0, false, kUnknown},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G ID abcd"}, 0, 0, 0, ImageCut::kData, 0, 0, 0, false, 11},
      {{"BI /W 4 /H 4 /BPC 8", "/CS /G ID ab"}, 0, 0, 0, ImageCut::kData, 0, 0, 0, false, 13},
      {{"BI /W 4 /H 1 /BPC 8 /CS /G ID abcd"}, 0, 0, 0, ImageCut::kData, 0, 0, 0, false, 0},
      {{"BI /W 4 /H 4 /BPC 8 /CS /G /F /AHx ID 41"}, 0, 0, 0, ImageCut::kData, 0, 0, 0, false, kUnknown},
      {{"BI /W 1 /H 1 /BPC 8 /CS /G ID a EI [ << /A"}, 2, 0b01, 0b01, ImageCut::kNone, 0, 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.streams));
    content::SaveBalance expected{};
    expected.containers = c.containers;
    expected.dicts = c.dicts;
    expected.keysWaiting = c.keysWaiting;
    expected.image = c.image;
    expected.imageContainers = c.imageContainers;
    expected.imageDicts = c.imageDicts;
    expected.imageKeysWaiting = c.imageKeysWaiting;
    expected.imageKeyWaiting = c.imageKeyWaiting;
    expected.imageBytesLeft = c.bytesLeft;
    ExpectCounted(c.streams, expected);
  }
}

// Inline image data: as long as the dictionary says when no filter is
// named, whatever it holds; otherwise up to the first EI between blanks
// after which content follows.
TEST(SaveCounterTest, InlineImageDataAsReadersTakeIt) {
  const std::string binary("\x80\xff\x01\x02\x90\x91\x92\x93", 8);
  const struct {
    std::vector<std::string> streams;
    uint64_t unmatched, open;
  } cases[] = {
      // Eight bytes of data holding EI and Q, then the real end.
      {{"q BI /W 8 /H 1 /BPC 8 /CS /G ID \nEI Q\n\n\n\nEI"}, 0, 1},
      {{"q BI /Width 8 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ID \nEI Q\n\n\n\nEI"}, 0, 1},
      // Rows round up to whole bytes: 3 x 2 pixels of 1 bit are two bytes.
      {{"q BI /W 3 /H 2 /BPC 1 /CS /G ID Q\nEI Q"}, 0, 0},
      {{"q BI /W 3 /H 2 /IM true ID Q\nEI Q"}, 0, 0},
      {{"q BI /W 1 /H 2 /BPC 8 /CS /RGB ID QQQ q q EI Q"}, 0, 0},
      {{"q BI /W 1 /H 1 /BPC 8 /CS /CMYK ID QQQQ EI Q"}, 0, 0},
      {{"q BI /W 2 /H 1 /BPC 4 /CS [/I /RGB 1 <000000ffffff>] ID Q EI Q"}, 0, 0},
      // The data may reach into the next stream, as readers join them.
      {{"q BI /W 6 /H 1 /BPC 8 /CS /G ID Q Q", "Q EI Q"}, 0, 0},
      // Readers pass over what follows the data up to EI.
      {{"BI /W 1 /H 1 /BPC 8 /CS /G ID x Q Q EI q"}, 0, 1},
      {{"BI /W 0 /H 0 /BPC 8 /CS /G ID EI q"}, 0, 1},
      // Filtered data, or a colour space of the page's resources: EI
      // between blanks, where content follows.
      {{"q BI /W 4 /H 1 /BPC 8 /CS /G /F /AHx ID 5151 >EI Q"}, 0, 0},
      {{"q BI /W 8 /H 1 /BPC 8 /CS /CS0 ID \nEI Q\n\n\n\nEI"}, 0, 0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \nEI " + binary + " Q\nEI Q"}, 0, 0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /Filter [/A85 /Fl] /DecodeParms [null <</Predictor 1>>] ID EI x\nEI Q"},
       0,
       0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \nEI QUUX\nEI Q"}, 0, 0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \nEI 1.5.5 m\nEI Q"}, 0, 0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \nEI (a\xff) Tj Q"}, 0, 0},
      {{"q BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \nEI\n", "Q"}, 0, 0},
      {{"BI /CS /G /F /DCT /W 4 /H 4 /BPC 8 ID \nEI 0 0 1 rg 0 0 5 5 re f Q q"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.streams));
    ExpectCounted(c.streams, {c.unmatched, c.open, 0, 0, kAsFound, false});
  }
}

// Content made of the pieces the counter tells apart, in random order and
// cut anywhere: read whole or in pieces it counts the same, and streams
// that end between tokens compose (the fuzz target's checks).
TEST(SaveCounterTest, ContentOfAnyShapeCountsTheSameHoweverItIsCut) {
  const std::string fragments[] = {
      "q",    "Q",  "BT", "ET", "BMC",  "BDC", "EMC", "BI",   "ID",   "EI",   " ",
      "\n",   "\r", "(",  ")",  "\\",   "<",   ">",   "<<",   ">>",   "[",    "]",
      "%",    "/",  "/W", "/H", "/BPC", "/CS", "/G",  "/RGB", "/I",   "/F",   "/IM",
      "true", "0",  "1",  "2",  "8",    "-3",  "1.5", "x",    "\x80", "\xff", std::string(1, '\0'),
      "Tj",   "re",
  };
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i) {
    std::string content(1, static_cast<char>(random() % 256));
    const size_t pieces = random() % 60;
    for (size_t p = 0; p < pieces; ++p) {
      content += fragments[random() % std::size(fragments)];
      if (random() % 2 == 0) content += ' ';
    }
    std::string why;
    const bool same =
        fuzz::RunContentBalance(reinterpret_cast<const uint8_t*>(content.data()), content.size(), &why);
    ASSERT_TRUE(same) << why << " for [" << content << "]";
  }
}

// The lines of what poppler, MuPDF and Ghostscript say while they draw
// every page of a file, positions in the file left out.
std::vector<std::string> Complaints(const std::string& pdf) {
  const std::string q = ShellQuote(pdf);
  return ToolComplaints({"pdftoppm -r 10 " + q + " 2>&1 >/dev/null", "pdftotext " + q + " /dev/null 2>&1",
                         "mutool draw -o /dev/null " + q + " 2>&1 >/dev/null",
                         "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + q + " 2>&1"});
}

// Every complaint about `output` was made about `source` too.
void ExpectNoNewComplaints(const std::string& source, const std::string& output) {
  const std::vector<std::string> before = Complaints(source);
  for (const std::string& line : Complaints(output))
    EXPECT_NE(std::find(before.begin(), before.end(), line), before.end()) << "new: " << line;
}

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Content whose q and Q pair up in some way, in two pieces (the streams
// of the array layout; one stream holds both after a line feed otherwise).
struct Shape {
  const char* name;
  std::string first, second;
  uint64_t unmatched, open;
  // Where the content shows blue, in pixels from the top left at 72 dpi,
  // when the readers agree on the source; {-1, -1} when they do not.
  int blueX, blueY;
  // A text object and marked sequences the content leaves open.
  bool textOpen = false;
  uint64_t marked = 0;
  // The page's resources name /oc1, a layer that is off.
  bool hiddenLayer = false;
  // What closes the operands the content ends inside.
  const char* operands = "";
};

const Shape kShapes[] = {
    {"balanced", "q 0 0 1 rg", "0 0 50 50 re f Q", 0, 0, 25, 175},
    {"a Q too many at the end", "q 0 0 1 rg 0 0 50 50 re f Q", "Q", 1, 0, 25, 175},
    // poppler stops drawing the source at the stray Q; MuPDF goes on.
    {"a Q too many before more drawing", "q 0 0 1 rg 0 0 50 50 re f Q Q", "0 1 0 rg 100 100 20 20 re f", 1, 0,
     25, 175},
    {"q and Q in strings, hex strings, comments and names",
     "/q BMC /Span <</ActualText (q\\) Q \\(q (Q) q) /Alt <71>>> BDC % q q Q\n0 0 1 rg",
     "0 0 50 50 re f EMC EMC Q", 1, 0, 25, 175},
    {"an inline image whose data holds q and Q",
     "q 0 0 1 rg 0 0 50 50 re f Q q 10 0 0 10 150 150 cm BI /W 4 /H 1 /BPC 8 /CS /G ID  q Q EI Q", "Q", 1, 0,
     25, 175},
    {"a q left open with a cm", "q 2 0 0 2 0 0 cm 0 0 1 rg", "0 0 25 25 re f", 0, 1, 25, 175},
    {"a cm, then two states left open", "2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm", "q 0 0 1 rg -5 -5 25 25 re f", 0,
     2, 25, 175},
    // poppler draws nothing of the source, which starts with a stray Q.
    {"Qs too many in both streams and a state left open", "Q q 2 0 0 2 0 0 cm Q Q",
     "q 0 0 1 rg 0 0 25 25 re f", 2, 1, -1, -1},
    // Text drawn inside the span would be taken for its replacement text.
    {"a span with replacement text left open", "/Span <</ActualText (x)>> BDC 0 0 1 rg 0 0 50 50 re f",
     "q 1 0 0 1 5 5 cm", 0, 1, 25, 175, false, 1},
    {"a text object left open", "0 0 1 rg 0 0 50 50 re f BT", "1 0 0 1 10 10 Tm", 0, 0, 25, 175, true},
    {"a layer that is off left open", "0 0 1 rg 0 0 50 50 re f /OC /oc1 BDC /P BMC",
     "q 0 1 0 rg 100 100 20 20 re f", 0, 1, 25, 175, false, 2, true},
    // A clip at the page's level: the stamp shows only when every state
    // the content saves is restored.
    {"an inline image whose data holds EI and Q",
     "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q BI /W 8 /H 1 /BPC 8 /CS /G ID \nEI Q\n\n\n\nEI", "0 1 0 rg",
     0, 1, 25, 175},
    // As content cut short often ends: poppler and MuPDF would read the
    // stamp's operators into the string and the array.
    {"a text array and its string left open",
     "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q BT 10 150 Td [(ab) -20 (c", "d", 0, 1, 25, 175, true, 0,
     false, "\n)\n]\n"},
    {"a hex string in a dictionary left open", "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q /Span <</Alt <41",
     "42", 0, 1, 25, 175, false, 0, false, ">\n>>\n"},
    // poppler would take every operator after a key without its value
    // for keys of the dictionary, and MuPDF the stamp's for the data of an
    // image it never ended: each is closed as both will read it, the
    // image's data padded to the size its dictionary gives.
    {"a dictionary key left without its value", "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q /P << /A 1", "/B",
     0, 1, 25, 175, false, 0, false, "null\n>>\n"},
    {"an inline image dictionary left open", "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q",
     "BI /W 4 /H 4 /BPC 8 /CS /G /DP << /K", 0, 1, 25, 175, false, 0, false,
     "null\n>>\nID                 % EI\n"},
    {"inline image data cut short", "0 0 50 50 re W n 0 0 1 rg 0 0 50 50 re f q",
     "BI /W 4 /H 4 /BPC 8 /CS /G ID abcd", 0, 1, 25, 175, false, 0, false, "           % EI\n"},
};

enum class Layout { kOneStream, kFlate, kArray };
constexpr const char* kLayoutNames[] = {"one stream", "one Flate stream", "an array of two streams"};

// Two pages of 200 x 200 points with the shape's content each, in objects
// of their own.
std::string SourceFile(const Shape& shape, Layout layout) {
  PdfBuilder b;
  std::string resources;
  if (shape.hiddenLayer) {
    b.Set(1, "<</Type /Catalog /Pages 2 0 R /OCProperties <</OCGs [9 0 R] /D <</OFF [9 0 R]>>>>>>");
    b.Set(9, "<</Type /OCG /Name (Hidden)>>");
    resources = " /Resources <</Properties <</oc1 9 0 R>>>>";
  } else {
    b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  }
  b.Set(2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>");
  for (uint32_t page : {3u, 4u}) {
    const uint32_t first = page == 3 ? 5 : 7;
    const std::string joined = shape.first + "\n" + shape.second;
    std::string contents;
    switch (layout) {
      case Layout::kOneStream:
        b.SetStream(first, "", joined);
        contents = std::to_string(first) + " 0 R";
        break;
      case Layout::kFlate:
        b.SetStream(first, "/Filter /FlateDecode", Deflate(joined));
        contents = std::to_string(first) + " 0 R";
        break;
      case Layout::kArray:
        b.SetStream(first, "", shape.first);
        b.SetStream(first + 1, "/Filter /FlateDecode", Deflate(shape.second));
        contents = "[" + std::to_string(first) + " 0 R " + std::to_string(first + 1) + " 0 R]";
        break;
    }
    b.Set(page,
          "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + resources + ">>");
  }
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

// A red box in the top right corner and a word at the left, in paint-box
// units (points from the top left corner).
void Stamp(TPDFDoc* doc, TPBX* pbx, const char* text) {
  TPDFColor red;
  PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
  PBXRectangle(pbx, 150, 10, 190, 30);
  PBXFill(pbx);
  PBXSetActiveFont(pbx, PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI), 12, 0, 0);
  PBXTextOut(pbx, 10, 100, 0, text);
  PBXClose(pbx, 0);
}

// Every page of `pdf` shows the stamp's red box, and the content's blue
// square at (blueX, blueY) unless that is -1, in poppler, MuPDF and
// Ghostscript.
void ExpectStampsDrawn(const std::string& pdf, int pages, int blueX, int blueY) {
  std::vector<std::pair<std::string, std::vector<Raster>>> drawn;
  drawn.emplace_back("poppler", RenderPages(pdf, 72));
  drawn.emplace_back("mutool", DrawnPages(pdf, "mutool", pages));
  drawn.emplace_back("gs", DrawnPages(pdf, "gs", pages));
  for (const auto& [reader, shown] : drawn) {
    ASSERT_EQ(shown.size(), static_cast<size_t>(pages)) << reader;
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE(reader + ", page " + std::to_string(p + 1));
      ASSERT_EQ(shown[p].width, 200);
      EXPECT_EQ(shown[p].At(170, 20), "255,0,0");
      EXPECT_EQ(shown[p].At(145, 20), "255,255,255");
      EXPECT_EQ(shown[p].At(170, 35), "255,255,255");
      if (blueX >= 0) {
        EXPECT_EQ(shown[p].At(blueX, blueY), "0,0,255");
      }
    }
  }
}

class StampTest : public ContentTest, public ::testing::WithParamInterface<std::tuple<size_t, Layout>> {};

// Page 1 gets a paint box on a new stream, page 2 one on its content
// repacked; each stamp is drawn from the page's initial state whatever the
// content leaves open or restores too often, and readers show it.
TEST_P(StampTest, AStampStartsFromThePagesInitialState) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "mutool", "gs"}) ORVO_REQUIRE_TOOL(tool);
  const Shape& shape = kShapes[std::get<0>(GetParam())];
  const Layout layout = std::get<1>(GetParam());
  TempDir dir;
  const std::string source = dir.File("source.pdf"), output = dir.File("stamped.pdf");
  const std::string bytes = SourceFile(shape, layout);
  WriteFileBytes(source, bytes);
  doc::Close(doc);
  doc = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(doc, nullptr);

  Stamp(doc, PDFPageCreatePaintBox(doc, 0, 72), "Fresh");
  Stamp(doc, PDFPageCreatePaintBoxAndRepackContents(doc, 1, 72), "Repacked");
  ASSERT_EQ(Delivered(), 0u);
  // One q in front and one Q after for balanced content, as ever; one
  // more in front for each stray Q, one more after for each open state,
  // what closes the operands the content ends inside first, then an ET
  // for an open text object, and an EMC for each open sequence before the
  // last Q.
  const std::string saves = Repeated("q\n", shape.unmatched + 1);
  const std::string restores = std::string(shape.operands) + (shape.textOpen ? "ET\n" : "") +
                               Repeated("Q\n", shape.open) + Repeated("EMC\n", shape.marked) + "Q\n";
  TPDFPageEntry* fresh = doc::PageEntry(doc, 0);
  const uint32_t count = doc::GetContentCount(fresh);
  ASSERT_EQ(count, layout == Layout::kArray ? 4u : 3u);
  EXPECT_EQ(DataOf(doc::ContentStream(fresh, 0)), saves);
  const std::string last = DataOf(doc::ContentStream(fresh, count - 1));
  EXPECT_EQ(last.substr(0, restores.size() + 1), restores + "1");
  TPDFPageEntry* repacked = doc::PageEntry(doc, 1);
  ASSERT_EQ(doc::GetContentCount(repacked), 1u);
  const std::string packed = DataOf(doc::ContentStream(repacked, 0));
  EXPECT_EQ(packed.substr(0, saves.size() + shape.first.size()), saves + shape.first);
  EXPECT_NE(packed.find("\n" + restores + "1 0 0 rg"), std::string::npos) << packed;

  PDFDocSaveToFile(doc, output.c_str());
  ASSERT_EQ(Delivered(), 0u);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(output));
  EXPECT_EQ(check.status, 0) << check.output;
  ExpectNoNewComplaints(source, output);

  // poppler finds each word where it was put, not moved by the content.
  const std::vector<Word> words = Words(output);
  for (const auto& [text, page] : {std::pair<const char*, int>{"Fresh", 1}, {"Repacked", 2}}) {
    const auto at = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    ASSERT_NE(at, words.end()) << text << " in poppler";
    EXPECT_EQ(at->page, page);
    EXPECT_NEAR(at->left, 10, 0.5) << text;
  }
  const std::string mutoolText = RunTool("mutool draw -F txt -o - " + ShellQuote(output));
  EXPECT_EQ(Occurrences(mutoolText, "Fresh"), 1u) << mutoolText;
  EXPECT_EQ(Occurrences(mutoolText, "Repacked"), 1u) << mutoolText;

  ExpectStampsDrawn(output, 2, shape.blueX, shape.blueY);
}

INSTANTIATE_TEST_SUITE_P(ShapesAndLayouts, StampTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kShapes)),
                                            ::testing::Values(Layout::kOneStream, Layout::kFlate,
                                                              Layout::kArray)),
                         [](const ::testing::TestParamInfo<StampTest::ParamType>& info) {
                           std::string name = kShapes[std::get<0>(info.param)].name;
                           name +=
                               std::string(" in ") + kLayoutNames[static_cast<int>(std::get<1>(info.param))];
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Flate data cut short: readers draw what decodes, here a clip at the
// page's level, a q left open and a blue square; the stamp after it
// restores the state that head saved and is drawn whole.
TEST_F(ContentTest, AStampAfterFlateDataCutShortRestoresWhatTheirHeadSaves) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "mutool", "gs"}) ORVO_REQUIRE_TOOL(tool);
  std::string content = "0 0 50 50 re W n q 0 0 1 rg 0 0 50 50 re f\n";
  // Comments that compress little, so that the cut falls well after the
  // head.
  uint32_t x = 12345;
  for (int i = 0; i < 300; ++i) {
    content += "%";
    for (int j = 0; j < 16; ++j) {
      x = x * 1103515245u + 12345u;
      content += "0123456789abcdef"[(x >> 16) & 15];
    }
    content += "\n";
  }
  std::string cut = Deflate(content);
  cut.resize(cut.size() / 2);
  const std::string bytes =
      OnePageFile("/MediaBox [0 0 200 200] /Contents 4 0 R", "/Filter /FlateDecode", cut);
  TempDir dir;
  const std::string source = dir.File("source.pdf"), output = dir.File("stamped.pdf");
  WriteFileBytes(source, bytes);
  doc::Close(doc);
  doc = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(doc, nullptr);
  Stamp(doc, PDFPageCreatePaintBox(doc, 0, 72), "Fresh");
  ASSERT_EQ(Delivered(), 0u);
  // The head ends inside a comment, which poppler and MuPDF read on into
  // the next stream: the stamp's first line ends it.
  EXPECT_EQ(DataOf(doc::ContentStream(doc::PageEntry(doc, 0), 2)).substr(0, 6), "\nQ\nQ\n1");
  PDFDocSaveToFile(doc, output.c_str());
  ASSERT_EQ(Delivered(), 0u);
  ExpectNoNewComplaints(source, output);
  ExpectStampsDrawn(output, 1, 25, 175);
  const std::vector<Word> words = Words(output);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "Fresh");
  EXPECT_NEAR(words[0].left, 10, 0.5);
}

// Inline image data cut short whose dictionary gives sizes far beyond any
// image: the data are left short rather than padded to gigabytes, and the
// image still ends before the stamp.
TEST_F(ContentTest, AnInlineImageFarTooLargeToPadIsLeftShort) {
  doc::AppendPage(doc, 200, 200);
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  doc::AddContent(page);
  core::StreamWriteText(doc::ContentStream(page, 0)->stm.data, "BI /W 100000 /H 100000 /BPC 8 /CS /G ID ab");
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  ASSERT_NE(pbx, nullptr);
  PBXClose(pbx, 0);
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(DataOf(doc::ContentStream(page, 2)), "% EI\nQ\n");
}

// Paint boxes made in turn on one page, each leaving a scale behind: each
// draws from the page's initial state, as poppler, MuPDF and Ghostscript
// show it, and the q in front of the content for all of them stand in the
// page's first stream.
TEST_F(ContentTest, PaintBoxesInTurnEachDrawFromThePagesInitialState) {
  for (const char* tool : {"qpdf", "pdftoppm", "mutool", "gs"}) ORVO_REQUIRE_TOOL(tool);
  doc::AppendPage(doc, 200, 200);
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  doc::AddContent(page);
  core::StreamWriteText(doc::ContentStream(page, 0)->stm.data, "2 0 0 2 0 0 cm 0 0 1 rg 0 0 25 25 re f");
  constexpr int kBoxes = 3;
  for (int i = 0; i < kBoxes; ++i) {
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    ASSERT_NE(pbx, nullptr);
    TPDFColor red;
    PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
    PBXRectangle(pbx, 10 + 60 * i, 10, 40 + 60 * i, 30);
    PBXFill(pbx);
    PBXAppendLine(pbx, "0.5 0 0 0.5 0 0 cm 0 1 0 rg");
    PBXClose(pbx, 0);
  }
  ASSERT_EQ(Delivered(), 0u);
  ASSERT_EQ(doc::GetContentCount(page), kBoxes + 2u);
  EXPECT_EQ(DataOf(doc::ContentStream(page, 0)), Repeated("q\n", kBoxes));
  TempDir dir;
  const std::string path = dir.File("boxes.pdf");
  WriteChecked(doc, path);
  std::vector<std::pair<std::string, std::vector<Raster>>> drawn;
  drawn.emplace_back("poppler", RenderPages(path, 72));
  drawn.emplace_back("mutool", DrawnPages(path, "mutool", 1));
  drawn.emplace_back("gs", DrawnPages(path, "gs", 1));
  for (const auto& [reader, shown] : drawn) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(shown.size(), 1u);
    for (int i = 0; i < kBoxes; ++i) EXPECT_EQ(shown[0].At(25 + 60 * i, 20), "255,0,0") << "box " << i;
    EXPECT_EQ(shown[0].At(25, 175), "0,0,255");
    EXPECT_EQ(shown[0].At(25, 40), "255,255,255");
  }
}

// Files of real producers, with one Q too many on every page: appended to
// the page's stream, or in a stream of its own after it.
constexpr char kProducerScript[] = R"SH(set -e
ps2pdf pages.ps gs.pdf
pdflatex -interaction=batchmode -halt-on-error latex.tex >/dev/null
/usr/bin/python3 patch.py
)SH";

constexpr char kPagesPs[] = R"PS(%!PS
/Helvetica findfont 20 scalefont setfont
1 1 3 { /n exch def 72 600 moveto (Text of page ) show n 3 string cvs show
gsave 0 0 1 setrgbcolor 72 72 100 100 rectfill grestore showpage } for
)PS";

constexpr char kLatex[] = R"TEX(\documentclass{article}
\pdfinfoomitdate=1 \pdftrailerid{} \pdfsuppressptexinfo=-1
\begin{document}
First page, $x^2 + \sqrt{y}$.
\newpage
Second page.
\end{document}
)TEX";

constexpr char kPatchPy[] = R"PY(import pikepdf
def patched(source, target, split):
    with pikepdf.open(source) as p:
        for page in p.pages:
            contents = page.obj.Contents
            if split:
                page.obj.Contents = pikepdf.Array([contents, p.make_stream(b'Q')])
            else:
                contents.write(contents.read_bytes() + b'\nQ\n')
        p.save(target)
patched('gs.pdf', 'gs-extra-q.pdf', False)
patched('gs.pdf', 'gs-split.pdf', True)
patched('latex.pdf', 'latex-extra-q.pdf', False)
)PY";

const ScriptFixtures& ProducerFixtures() {
  static const ScriptFixtures fixtures =
      MakeScriptFixtures("stamp-producers", kProducerScript, {"ps2pdf", "pdflatex", "/usr/bin/python3"},
                         {{"pages.ps", kPagesPs}, {"latex.tex", kLatex}, {"patch.py", kPatchPy}});
  return fixtures;
}

class ProducerStampTest : public ContentTest, public ::testing::WithParamInterface<const char*> {};

// "Page i of n" on every page of the file: poppler, MuPDF and Ghostscript
// find every stamp, and say nothing of the stamped file they did not say
// of the source.
TEST_P(ProducerStampTest, EveryPageShowsItsNumber) {
  for (const char* tool : {"qpdf", "pdftotext", "pdftoppm", "mutool", "gs"}) ORVO_REQUIRE_TOOL(tool);
  ORVO_REQUIRE_FIXTURES(ProducerFixtures().error);
  const std::string source = ProducerFixtures().Path(GetParam());
  TempDir dir;
  const std::string output = dir.File("stamped.pdf");
  doc::Close(doc);
  doc = PDFDocLoadFromFile(lib, source.c_str());
  ASSERT_NE(doc, nullptr);
  const int pages = PDFDocGetPageCount(doc);
  ASSERT_GE(pages, 2);
  const TPDFStandardFont helvetica = PDF_STD_HELVETICA;
  const uint32_t font = PDFFontStandardAppend(doc, helvetica, PDF_ENC_WINANSI);
  std::vector<std::string> stamps;
  for (int i = 0; i < pages; ++i) {
    stamps.push_back("Page " + std::to_string(i + 1) + " of " + std::to_string(pages));
    TPBX* pbx = PDFPageCreatePaintBox(doc, i, 72);
    PBXSetActiveFont(pbx, font, 12, 0, 0);
    PBXTextOut(pbx, 20, PBXGetHeight(pbx) - 30, 0, stamps.back().c_str());
    PBXClose(pbx, 0);
  }
  PDFDocSaveToFile(doc, output.c_str());
  ASSERT_EQ(Delivered(), 0u);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(output));
  EXPECT_EQ(check.status, 0) << check.output;
  ExpectNoNewComplaints(source, output);

  const std::string q = ShellQuote(output);
  const std::string mutoolText = RunTool("mutool draw -F txt -o - " + q);
  const std::string gsText = RunTool("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o - " + q);
  for (int i = 0; i < pages; ++i) {
    const std::string p = std::to_string(i + 1);
    const std::string popplerText = RunTool("pdftotext -f " + p + " -l " + p + " " + q + " -");
    EXPECT_NE(popplerText.find(stamps[i]), std::string::npos) << "poppler, page " << p << ":\n"
                                                              << popplerText;
    EXPECT_NE(mutoolText.find(stamps[i]), std::string::npos) << "mutool, page " << p;
    EXPECT_NE(gsText.find(stamps[i]), std::string::npos) << "gs, page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProducerStampTest,
                         ::testing::Values("gs-extra-q.pdf", "gs-split.pdf", "latex-extra-q.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvo::test
