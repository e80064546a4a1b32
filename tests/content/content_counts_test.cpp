// What page paint boxes read of the content in front of their drawing: a
// stream once while it stays the same however often the page lists it,
// each paint box only what the one before it drew, and whatever changed in
// between read again.
#include <cstring>
#include <functional>

#include "content/content_counts.h"
#include "content_fixture.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/ul.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

class ContentCountsTest : public ContentTest {
 protected:
  // A new page of 200 x 200 points whose one content stream holds `text`.
  TCosObj* PageWith(const char* text) {
    doc::AppendPage(doc, 200, 200);
    TPDFPageEntry* page = doc::PageEntry(doc, doc::PageCount(doc) - 1);
    doc::AddContent(page);
    TCosObj* s = doc::ContentStream(page, 0);
    core::StreamWriteText(s->stm.data, text);
    return s;
  }
  // A red square drawn by a new paint box on the page, closed; the data of
  // the paint box's stream.
  std::string Square(uint32_t page = 0) {
    TPBX* pbx = PDFPageCreatePaintBox(doc, page, 72);
    EXPECT_NE(pbx, nullptr);
    if (pbx == nullptr) return "";
    TCosObj* stream = pbx->target;
    TPDFColor red;
    PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
    PBXRectangle(pbx, 10, 10, 20, 20);
    PBXFill(pbx);
    PBXClose(pbx, 0);
    return DataOf(stream);
  }
  content::CountingWork Work() { return content::CountingWorkOf(doc); }
  // All the content of page 0 read in turn.
  content::SaveBalance PageBalance() {
    TPDFPageEntry* page = doc::PageEntry(doc, 0);
    content::SaveCounter whole;
    for (uint32_t i = 0; i < doc::GetContentCount(page); ++i)
      content::FeedStream(whole, doc::ContentStream(page, i)->stm.data);
    return whole.Result();
  }
};

// Paint box after paint box on one page: each reads the stream of the
// one before it and nothing else, and looks at no other item of the
// page's Contents, so the work per box stays the same however many came
// before; the page gains one stream per box, and its opening stream one q.
// When a caller holds the buffer of the page's first stream, whose
// changes nothing then tells, each box reads that stream too, and still
// no other.
TEST_F(ContentCountsTest, EachPaintBoxReadsOnlyWhatTheOneBeforeItDrew) {
  for (const bool held : {false, true}) {
    for (uint32_t boxes : {200u, 400u, 800u}) {
      SCOPED_TRACE(testing::Message() << boxes << (held ? " boxes, buffer held" : " boxes"));
      doc::Close(doc);
      doc = doc::Create(lib);
      TCosObj* original = PageWith("q 0 0 1 rg 0 0 50 50 re f Q");
      if (held) {
        ASSERT_NE(ULStreamGetBuffer(CosStreamGetValue(original)), nullptr);
      }
      std::string drawn = Square();
      const uint64_t first = Work().bytes;
      EXPECT_EQ(first, 28u);
      const uint64_t again = held ? first : 0;
      uint32_t otherwise = 0;
      for (uint32_t i = 1; i < boxes; ++i) {
        const content::CountingWork before = Work();
        const std::string next = Square();
        // The stream before, and the line break that ends it; the items
        // of that stream and of the held one.
        if (Work().bytes - before.bytes != again + drawn.size() + 1 ||
            Work().items - before.items != (held ? 2u : 1u))
          ++otherwise;
        EXPECT_EQ(next, drawn);
        drawn = next;
      }
      EXPECT_EQ(otherwise, 0u);
      EXPECT_EQ(Work().bytes, first + (boxes - 1) * (again + drawn.size() + 1));
      EXPECT_EQ(Work().decodes, 0u);
      TPDFPageEntry* page = doc::PageEntry(doc, 0);
      ASSERT_EQ(doc::GetContentCount(page), boxes + 2);
      EXPECT_EQ(DataOf(doc::ContentStream(page, 0)), Repeated("q\n", boxes));
      EXPECT_EQ(Delivered(), 0u);
    }
  }
}

// A Flate stream of a kilobyte that decodes to a megabyte, listed many
// times in one page's Contents: one paint box decodes and reads it once,
// also when a caller holds the stream's buffer and when the box repacks
// the content, and still closes every q it opens. The next paint box
// reads only the stream of the one before, unless the caller holds the
// buffer: then that stream once more, decoded once.
TEST_F(ContentCountsTest, AStreamListedManyTimesIsDecodedOnce) {
  const std::string content = "q" + std::string(1 << 20, ' ');
  const std::string deflated = Deflate(content);
  enum Way { kPaintBox, kBufferHeld, kRepacked };
  for (const Way way : {kPaintBox, kBufferHeld, kRepacked}) {
    for (uint32_t listings : {8u, 16u, 32u}) {
      SCOPED_TRACE(testing::Message() << "way " << way << ", " << listings << " listings");
      const std::string bytes =
          OnePageFile("/MediaBox [0 0 200 200] /Contents [" + Repeated("4 0 R ", listings) + "]",
                      "/Filter /FlateDecode", deflated);
      doc::Close(doc);
      doc = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
      ASSERT_NE(doc, nullptr);
      if (way == kBufferHeld) {
        ASSERT_NE(ULStreamGetBuffer(CosStreamGetValue(CosGetFromDoc(doc, 4))), nullptr);
      }
      std::string drawn;
      if (way == kRepacked) {
        TPBX* pbx = PDFPageCreatePaintBoxAndRepackContents(doc, 0, 72);
        ASSERT_NE(pbx, nullptr);
        TCosObj* stream = pbx->target;
        PBXClose(pbx, 0);
        drawn = DataOf(stream);
        // The content as often as listed, each closed after it.
        EXPECT_EQ(drawn.size(), 2 + listings * (content.size() + 2) + 2 * (listings + 1));
        EXPECT_EQ(drawn.substr(drawn.size() - 2 * (listings + 1)), Repeated("Q\n", listings + 1));
      } else {
        drawn = Square();
        EXPECT_EQ(drawn.substr(0, 2 * (listings + 1) + 1), Repeated("Q\n", listings + 1) + "1");
      }
      EXPECT_EQ(Work().decodes, 1u);
      EXPECT_EQ(Work().bytes, content.size() + 1);
      if (way != kRepacked) {
        EXPECT_EQ(Square().substr(0, 3), "Q\n1");
        const uint64_t again = way == kBufferHeld ? 1 : 0;
        EXPECT_EQ(Work().decodes, 1 + again);
        EXPECT_EQ(Work().bytes, (1 + again) * (content.size() + 1) + drawn.size() + 1);
      }
      EXPECT_EQ(Delivered(), 0u);
    }
  }
}

// Whatever changes the page's content between two paint boxes is seen by
// the second: its stream closes the two states the content now leaves
// open (and the one saved for it), not the one it left before, and the
// page's q and Q pair up. So are changes after edits elsewhere, and
// before paint boxes on other pages.
TEST_F(ContentCountsTest, ContentChangedBetweenPaintBoxesIsReadAgain) {
  auto append = [](TCosObj* stream, const char* text) {
    TULStream* data = CosStreamGetValue(stream);
    ULStreamSetPosition(data, ULStreamGetSize(data));
    ULStreamWriteBuffer(data, text, static_cast<uint32_t>(std::strlen(text)));
  };
  const struct {
    const char* name;
    // `held` is the buffer of the original stream when the case takes it
    // before the first paint box; `other` the content of a second page,
    // on which a paint box drew before the first on page 0.
    std::function<void(TPDFDoc*, TCosObj* original, char* held, TCosObj* other)> change;
    uint32_t streams;  // on the page after the second paint box
    bool holdFirst;
    const char* drawn;  // how the second paint box's stream starts
  } cases[] = {
      {"data appended", [&](TPDFDoc*, TCosObj* original, char*, TCosObj*) { append(original, " q"); }, 4,
       false, "Q\nQ\n1"},
      {"another page's content written, then data appended",
       [&](TPDFDoc*, TCosObj* original, char*, TCosObj* other) {
         append(other, " q");
         append(original, " q");
       },
       4, false, "Q\nQ\n1"},
      {"data appended, then a paint box on another page",
       [&](TPDFDoc*, TCosObj* original, char*, TCosObj*) {
         append(original, " q");
         Square(1);
       },
       4, false, "Q\nQ\n1"},
      {"bytes changed through the buffer",
       [](TPDFDoc*, TCosObj* original, char*, TCosObj*) {
         static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(original)))[2] = 'q';
       },
       4, false, "Q\nQ\n1"},
      {"bytes changed through a buffer held from before",
       [](TPDFDoc*, TCosObj*, char* held, TCosObj*) { held[2] = 'q'; }, 4, true, "Q\nQ\n1"},
      {"the buffer handed out, then a paint box, then bytes changed through it",
       [&](TPDFDoc*, TCosObj* original, char*, TCosObj*) {
         char* buffer = static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(original)));
         Square();
         buffer[2] = 'q';
       },
       5, false, "Q\nQ\n1"},
      {"the stream deleted",
       [](TPDFDoc* d, TCosObj* original, char*, TCosObj*) { CosDeleteFromDoc(d, CosGetID(original)); }, 3,
       false, "Q\n1"},
      {"the stream replaced by another",
       [](TPDFDoc* d, TCosObj*, char*, TCosObj*) {
         TCosObj* contents = PDFPageGetCosObject(d, 0);
         contents = CosDictValueByName(contents, ULStringToAtom(cos::LibOf(d), "Contents"));
         TCosObj* other = CosStreamNew(d, 1, 1);
         ULStreamWriteBuffer(CosStreamGetValue(other), "q q", 3);
         CosArrayRemove(contents, 1);
         CosArrayInsert(contents, other, 1);
       },
       4, false, "Q\nQ\n1"},
      {"Contents replaced",
       [](TPDFDoc* d, TCosObj*, char*, TCosObj*) {
         TCosObj* other = CosStreamNew(d, 1, 1);
         ULStreamWriteBuffer(CosStreamGetValue(other), "q q", 3);
         CosDictAppend(PDFPageGetCosObject(d, 0), ULStringToAtom(cos::LibOf(d), "Contents"), other);
       },
       3, false, "Q\nQ\nQ\n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    TCosObj* original = PageWith("q 1 0 0 rg");
    TCosObj* other = PageWith("q 0 1 0 rg");
    Square(1);
    char* held = c.holdFirst ? static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(original))) : nullptr;
    EXPECT_EQ(Square().substr(0, 5), "Q\nQ\n1");
    c.change(doc, original, held, other);
    EXPECT_EQ(Square().substr(0, std::strlen(c.drawn)), c.drawn);
    EXPECT_EQ(doc::GetContentCount(doc::PageEntry(doc, 0)), c.streams);
    const content::SaveBalance whole = PageBalance();
    EXPECT_EQ(whole.unmatched, 0u);
    EXPECT_EQ(whole.open, 0u);
    EXPECT_EQ(Delivered(), 0u);
  }
}

// A Flate stream whose predictor parameters change between two paint
// boxes, its data as they were: six delta-coded bytes that read as one
// word in rows of one column, and as "Q Q Q " in a row of six. The second
// box finds the three Q and gives each a q of its own.
TEST_F(ContentCountsTest, FilterParametersChangedBetweenPaintBoxesAreSeen) {
  const std::string plain = "Q Q Q ";
  std::string deltas(1, plain[0]);
  for (size_t i = 1; i < plain.size(); ++i) deltas += static_cast<char>(plain[i] - plain[i - 1]);
  const std::string bytes =
      OnePageFile("/MediaBox [0 0 200 200] /Contents 4 0 R",
                  "/Filter /FlateDecode /DecodeParms <</Predictor 2 /Columns 1>>", Deflate(deltas));
  doc::Close(doc);
  doc = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(Square().substr(0, 3), "Q\n1");
  TCosObj* parms = CosDictValueByName(CosStreamGetAttr(CosGetFromDoc(doc, 4)), A("DecodeParms"));
  CosIntSetValue(CosDictValueByName(parms, A("Columns")), 6);
  EXPECT_EQ(Square().substr(0, 3), "Q\n1");
  // One q for the first box; four for the second.
  EXPECT_EQ(DataOf(doc::ContentStream(doc::PageEntry(doc, 0), 0)), Repeated("q\n", 5));
  EXPECT_EQ(Delivered(), 0u);
}

// Objects that go between two paint boxes: a dictionary, or a stream no
// count read, leave the second reading only what the first drew; a stream
// the count read going is seen by the next, which keeps the page's q and
// Q paired.
TEST_F(ContentCountsTest, WhatGoesBetweenPaintBoxesIsSeenWhereTheCountReadIt) {
  TCosObj* original = PageWith("q 1 0 0 rg");
  const std::string first = Square();
  CosDeleteFromDoc(doc, CosGetID(CosDictNew(doc, 1, 1)));
  CosDeleteFromDoc(doc, CosGetID(CosStreamNew(doc, 1, 1)));
  const uint64_t before = Work().bytes;
  Square();
  EXPECT_EQ(Work().bytes - before, first.size() + 1);
  CosDeleteFromDoc(doc, CosGetID(original));
  Square();
  ASSERT_EQ(doc::GetContentCount(doc::PageEntry(doc, 0)), 4u) << "q, three paint boxes";
  EXPECT_EQ(PageBalance().unmatched, 0u);
  EXPECT_EQ(PageBalance().open, 0u);
  EXPECT_EQ(Delivered(), 0u);
}

// The 64-bit print of bytes that takes them eight at a time through an
// xor, an odd multiply and a shift, each step of which can be undone.
uint64_t PrintOf(const uint8_t* data, uint64_t size, uint64_t* beforeLast = nullptr) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  if (beforeLast != nullptr) *beforeLast = h;
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h ^ (h >> 32);
}

// `head` (24 bytes, ending in "%") and eight chosen comment bytes, then a
// last byte: 33 bytes whose print is that of `other` (as long): a check of
// the bytes by their print alone would take the one for the other.
std::string SamePrintAs(const std::string& other, const std::string& head) {
  const auto* o = reinterpret_cast<const uint8_t*>(other.data());
  uint64_t target = 0;
  PrintOf(o, other.size(), &target);
  // The state before the last byte, for a last byte of our own.
  for (int last = ' '; last < 0x7f; ++last) {
    const uint64_t want = target ^ o[32] ^ static_cast<uint64_t>(last);
    // Undo the shift, then the multiply, then the xor with the state so far.
    uint64_t x = want;
    for (int i = 0; i < 3; ++i) x = want ^ (x >> 29);
    uint64_t inverse = 0xff51afd7ed558ccdull;  // Newton steps to the multiply's inverse
    for (int i = 0; i < 6; ++i) inverse *= 2 - 0xff51afd7ed558ccdull * inverse;
    std::string text = head + std::string(8, ' ');
    uint64_t h = 0x9e3779b97f4a7c15ull ^ 33;
    for (int w = 0; w < 3; ++w) {
      uint64_t word;
      std::memcpy(&word, text.data() + 8 * w, sizeof word);
      h = (h ^ word) * 0xff51afd7ed558ccdull;
      h ^= h >> 29;
    }
    const uint64_t word = h ^ (x * inverse);
    std::memcpy(&text[24], &word, sizeof word);
    // The chosen bytes stay inside the comment.
    if (text.find_first_of("\r\n", 24) != std::string::npos) continue;
    text += static_cast<char>(last);
    return text;
  }
  ADD_FAILURE() << "no bytes found";
  return "";
}

// Page 0 as poppler and MuPDF draw it at 72 dpi, with what each said.
struct Drawn {
  std::string reader;
  Raster page;
  std::string said;
};
std::vector<Drawn> DrawnByBoth(TPDFDoc* doc) {
  TempDir dir;
  const std::string pdf = dir.File("boxes.pdf");
  WriteChecked(doc, pdf);
  std::vector<Drawn> drawn;
  const CommandResult poppler = RunCommand("pdftoppm -r 72 -singlefile -aa no -aaVector no " +
                                           ShellQuote(pdf) + " " + ShellQuote(dir.File("poppler")));
  drawn.push_back({"poppler", ReadPpm(dir.File("poppler.ppm")), poppler.output});
  const CommandResult mupdf =
      RunCommand("mutool draw -A 0 -r 72 -o " + ShellQuote(dir.File("mupdf.ppm")) + " " + ShellQuote(pdf));
  drawn.push_back({"MuPDF", ReadPpm(dir.File("mupdf.ppm")), mupdf.output});
  return drawn;
}

// Whatever happened to the page's content since the paint box before, the
// last paint box draws from the page's initial state: its blue square
// shows where it was put, at its own scale, and no reader finds a Q
// without its q. Each case leaves the content restoring states it never
// saved and scaling what follows, in a stream that the count of the paint
// box before could not have read.
TEST_F(ContentCountsTest, ThePageAsItStandsIsWhatAPaintBoxCounts) {
  for (const char* tool : {"qpdf", "pdftoppm", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const struct {
    const char* name;
    std::function<void()> steps;
  } cases[] = {
      {"a stream inserted, removed and another inserted in its place",
       [this] {
         Square();
         ASSERT_EQ(PDFPageInsertContent(doc, 0, 1), 1);
         TULStream* comment = CosStreamGetValue(doc::ContentStream(doc::PageEntry(doc, 0), 1));
         ULStreamWriteBuffer(comment, "% a note", 8);
         Square();
         PDFPageRemoveContent(doc, 0, 1);
         ASSERT_EQ(PDFPageInsertContent(doc, 0, 1), 1);
         TULStream* scale = CosStreamGetValue(doc::ContentStream(doc::PageEntry(doc, 0), 1));
         ULStreamWriteBuffer(scale, "Q Q Q Q 3 0 0 3 0 0 cm", 22);
       }},
      {"a held buffer given bytes of the same length and print",
       [this] {
         const std::string before = "0 1 0 rg 150 0 50 50 re f % 12345";
         ASSERT_EQ(before.size(), 33u);
         TCosObj* s = doc::ContentStream(doc::PageEntry(doc, 0), 0);
         TULStream* data = CosStreamGetValue(s);
         ULStreamSetSize(data, 0);
         ULStreamWriteBuffer(data, before.data(), 33);
         auto* held = static_cast<char*>(ULStreamGetBuffer(data));
         ASSERT_NE(held, nullptr);
         Square();
         const std::string after = SamePrintAs(before, "Q Q Q Q 9 0 0 9 0 0 cm %");
         ASSERT_EQ(after.size(), 33u);
         ASSERT_EQ(PrintOf(reinterpret_cast<const uint8_t*>(after.data()), 33),
                   PrintOf(reinterpret_cast<const uint8_t*>(before.data()), 33));
         std::memcpy(held, after.data(), 33);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    PageWith("0 1 0 rg 150 0 50 50 re f");
    c.steps();
    if (HasFatalFailure()) return;
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    ASSERT_NE(pbx, nullptr);
    TPDFColor blue;
    PBXSetFillColor(pbx, ULRGBToColor(&blue, 0, 0, 1));
    PBXRectangle(pbx, 10, 10, 40, 40);
    PBXFill(pbx);
    PBXClose(pbx, 0);
    ASSERT_EQ(Delivered(), 0u);
    for (const Drawn& d : DrawnByBoth(doc)) {
      SCOPED_TRACE(d.reader);
      ASSERT_EQ(d.page.width, 200);
      EXPECT_EQ(d.page.At(25, 25), "0,0,255");
      EXPECT_EQ(d.page.At(45, 25), "255,255,255");
      EXPECT_EQ(d.said.find("Restoring state"), std::string::npos) << d.said;
    }
  }
}

// A paint box still open while the next is made draws on after it: the
// one after both reads what it drew since.
TEST_F(ContentCountsTest, APaintBoxLeftOpenIsReadAsItStandsLater) {
  PageWith("q 1 0 0 rg");
  TPBX* open = PDFPageCreatePaintBox(doc, 0, 72);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(Square().substr(0, 3), "Q\n1");
  PBXAppendLine(open, "q");  // not closed with the box
  PBXClose(open, 0);
  EXPECT_EQ(Square().substr(0, 5), "Q\nQ\n1");
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  EXPECT_EQ(DataOf(doc::ContentStream(page, 0)), "q\nq\nq\n");
  EXPECT_EQ(Delivered(), 0u);
}

}  // namespace
}  // namespace orvo::test
