// What page paint boxes read of the content in front of their drawing: a
// stream once while it stays the same however often the page lists it,
// each paint box only what the one before it drew, and whatever changed in
// between read again.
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
  // A red square drawn by a new paint box on page 0, closed; the data of
  // the paint box's stream.
  std::string Square() {
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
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
};

// Paint box after paint box on one page: each reads the stream of the
// one before it and nothing else, so the work per box stays the same
// however many came before; the page gains one stream per box, and its
// opening stream one q.
// The same when a caller holds the buffer of the page's first stream,
// whose changes only its bytes then tell.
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
      uint32_t otherwise = 0;
      for (uint32_t i = 1; i < boxes; ++i) {
        const uint64_t before = Work().bytes;
        const std::string next = Square();
        // The stream before, and the line break that ends it.
        if (Work().bytes - before != drawn.size() + 1) ++otherwise;
        EXPECT_EQ(next, drawn);
        drawn = next;
      }
      EXPECT_EQ(otherwise, 0u);
      EXPECT_EQ(Work().bytes, first + (boxes - 1) * (drawn.size() + 1));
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
// the content, and still closes every q it opens.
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
      EXPECT_EQ(Delivered(), 0u);
    }
  }
}

// Whatever changes the page's content between two paint boxes is seen by
// the second: its stream closes the two states the content now leaves
// open (and the one saved for it), not the one it left before.
TEST_F(ContentCountsTest, ContentChangedBetweenPaintBoxesIsReadAgain) {
  const struct {
    const char* name;
    // `held` is the buffer of the original stream when the case takes it
    // before the first paint box.
    std::function<void(TPDFDoc*, TCosObj* original, char* held)> change;
    uint32_t streams;  // on the page after the second paint box
    bool holdFirst;
  } cases[] = {
      {"data appended",
       [](TPDFDoc*, TCosObj* original, char*) {
         TULStream* data = CosStreamGetValue(original);
         ULStreamSetPosition(data, ULStreamGetSize(data));
         ULStreamWriteBuffer(data, " q", 2);
       },
       4, false},
      {"bytes changed through the buffer",
       [](TPDFDoc*, TCosObj* original, char*) {
         static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(original)))[2] = 'q';
       },
       4, false},
      {"bytes changed through a buffer held from before",
       [](TPDFDoc*, TCosObj*, char* held) { held[2] = 'q'; }, 4, true},
      {"the stream replaced by another",
       [](TPDFDoc* d, TCosObj*, char*) {
         TCosObj* contents = PDFPageGetCosObject(d, 0);
         contents = CosDictValueByName(contents, ULStringToAtom(cos::LibOf(d), "Contents"));
         TCosObj* other = CosStreamNew(d, 1, 1);
         ULStreamWriteBuffer(CosStreamGetValue(other), "q q", 3);
         CosArrayRemove(contents, 1);
         CosArrayInsert(contents, other, 1);
       },
       4, false},
      {"Contents replaced",
       [](TPDFDoc* d, TCosObj*, char*) {
         TCosObj* other = CosStreamNew(d, 1, 1);
         ULStreamWriteBuffer(CosStreamGetValue(other), "q q", 3);
         CosDictAppend(PDFPageGetCosObject(d, 0), ULStringToAtom(cos::LibOf(d), "Contents"), other);
       },
       3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    TCosObj* original = PageWith("q 1 0 0 rg");
    char* held = c.holdFirst ? static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(original))) : nullptr;
    EXPECT_EQ(Square().substr(0, 5), "Q\nQ\n1");
    c.change(doc, original, held);
    const std::string second = Square();
    const bool replaced = c.streams == 3;
    EXPECT_EQ(second.substr(0, replaced ? 7 : 5), replaced ? "Q\nQ\nQ\n1" : "Q\nQ\n1");
    EXPECT_EQ(doc::GetContentCount(doc::PageEntry(doc, 0)), c.streams);
    EXPECT_EQ(Delivered(), 0u);
  }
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
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  ASSERT_EQ(doc::GetContentCount(page), 4u) << "q, three paint boxes";
  content::SaveCounter whole;
  for (uint32_t i = 0; i < 4; ++i) content::FeedStream(whole, doc::ContentStream(page, i)->stm.data);
  EXPECT_EQ(whole.Result().unmatched, 0u);
  EXPECT_EQ(whole.Result().open, 0u);
  EXPECT_EQ(Delivered(), 0u);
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
