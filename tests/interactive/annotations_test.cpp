// Text, link and stamp annotations: the dictionaries they write, the pages'
// Annots, the setters, and the result as pikepdf reads it and poppler draws
// it, on new pages and on pages of a file another producer wrote.
#include "interactive/annotations.h"

#include <functional>

#include "links_fixture.h"
#include "orvopdf/action.h"
#include "orvopdf/annot.h"
#include "orvopdf/pbx.h"

namespace orvo::test {
namespace {

using namespace links;

// Fixture for annotations placed on the LinksTest document's pages, all with the same rectangle.
class PageAnnotationsTest : public LinksTest {
 protected:
  TPDFRect rect{10, 20, 110, 220};
  // Every annotation dictionary, as TextOf prints it, ends with this Rect entry, so the cases
  // below list only the text that comes before it.
  static constexpr char kRect[] = "/Rect[ 10 20 110 220]>>";
};

TEST_F(PageAnnotationsTest, EveryAnnotationWritesItsKeys) {
  // A Fit destination to page index 1; its array prints as a reference to that page's object,
  // which page1 spells out.
  TPDFExplicitDest d{PDFDestinationFit, 1, 0, 0, 0, 0};
  const std::string page1 = std::to_string(Page(1)->id.number) + " 0 R";
  // Made once, outside the cases, so that its object number is known when the expected text is
  // built.
  TCosObj* next = PDFActionNewNamed(doc, PDFNamedActionNextPage);
  // Each case makes one annotation on page 0 and gives its exact dictionary text. The text note's
  // arguments map 1 to Open true and 0 or 0x100 to Open false, and icons 0 and 7 to Note, 5 to
  // NewParagraph and 1 to Comment. A link's highlight 0, 1, 2 and 3 gives N, I, O and P, with 4
  // and -1 falling back to I. Its last argument 0 adds an empty Border and 1 leaves it out. Stamp
  // icon 14 writes no Name, 0 gives Approved, 12 gives Sold, and 4, 15 and -1 give Draft.
  const struct {
    std::function<TCosObj*()> make;
    std::string text;
  } cases[] = {
      {[&] { return PDFPageAppendAnnotationText(doc, 0, &rect, "note", 4, 1, 0); },
       "<</Type/Annot/Subtype/Text/Contents(note)/Open true/Name/Note"},
      {[&] { return PDFPageAppendAnnotationText(doc, 0, &rect, "", 0, 0, 7); },
       "<</Type/Annot/Subtype/Text/Contents()/Open false/Name/Note"},
      {[&] { return PDFPageAppendAnnotationText(doc, 0, &rect, "x", 1, 0x100, 5); },
       "<</Type/Annot/Subtype/Text/Contents(x)/Open false/Name/NewParagraph"},
      {[&] { return PDFPageAppendAnnotationText(doc, 0, &rect, "x", 1, 0, 1); },
       "<</Type/Annot/Subtype/Text/Contents(x)/Open false/Name/Comment"},
      {[&] {
         return PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromExplit(doc, &d, 0, 0), 1,
                                                    1);
       },
       "<</Type/Annot/Subtype/Link/Dest[ " + page1 + "/Fit]/H/I"},
      {[&] {
         return PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromString(doc, "n", 1, 0),
                                                    3, 0);
       },
       "<</Type/Annot/Subtype/Link/Border[ ]/Dest(n)/H/P"},
      {[&] {
         return PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromString(doc, "n", 1, 0),
                                                    4, 1);
       },
       "<</Type/Annot/Subtype/Link/Dest(n)/H/I"},
      {[&] {
         return PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromString(doc, "n", 1, 0),
                                                    -1, 1);
       },
       "<</Type/Annot/Subtype/Link/Dest(n)/H/I"},
      {[&] {
         return PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromString(doc, "n", 1, 0),
                                                    0, 1);
       },
       "<</Type/Annot/Subtype/Link/Dest(n)/H/N"},
      {[&] { return PDFPageAppendAnnotationLinkWithAction(doc, 0, &rect, next, 2, 0); },
       "<</Type/Annot/Subtype/Link/Border[ ]/A " + std::to_string(next->id.number) + " 0 R/H/O"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, 14); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, 4); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)/Name/Draft"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, 15); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)/Name/Draft"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, -1); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)/Name/Draft"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, 12); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)/Name/Sold"},
      {[&] { return PDFPageAppendAnnotationStamp(doc, 0, &rect, "ok", 2, 0); },
       "<</Type/Annot/Subtype/Stamp/Contents(ok)/Name/Approved"},
  };
  // Kept in creation order so they can be matched against the page's Annots entries.
  std::vector<TCosObj*> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TCosObj* a = c.make();
    ASSERT_NE(a, nullptr);
    // Delivered() being 0 means the call reported no error.
    EXPECT_EQ(Delivered(), 0u);
    EXPECT_TRUE(a->indirect);
    // Comparing the whole text checks the key order and that no other keys are written.
    EXPECT_EQ(TextOf(a), c.text + kRect);
    made.push_back(a);
  }
  // Every one went into the page's one Annots array, in order.
  TCosObj* annots = Value(Page(0), "Annots");
  // All sixteen annotations went into the single Annots array of page 0, none into a second one.
  ASSERT_EQ(annots->arr.count, made.size());
  for (size_t i = 0; i < made.size(); ++i)
    EXPECT_EQ(cos::ArrayItem(annots, static_cast<uint32_t>(i)), made[i]);

  // Refusals create nothing.
  const uint32_t objects = doc->entryCount;
  // Page index 3 is refused with kOutOfBound.
  EXPECT_EQ(PDFPageAppendAnnotationText(doc, 3, &rect, "x", 1, 0, 0), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  // A null rectangle is refused with kInvalidRectangle.
  EXPECT_EQ(PDFPageAppendAnnotationStamp(doc, 0, nullptr, "x", 1, 0), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidRectangle);
  // The unchanged entry count shows that both refusals happen before any object is allocated.
  EXPECT_EQ(doc->entryCount, objects);
}

TEST_F(PageAnnotationsTest, AnnotsOfEveryShapeReceiveTheAnnotation) {
  // An indirect Annots array is appended to in place; any other value is
  // replaced by a new array.
  TCosObj* shared = cos::ArrayNew(doc, true, 1);
  // An indirect array that is already on page 1 should receive the new annotation itself.
  cos::DictAppend(Page(1), A("Annots"), shared);
  // A plain integer is not an array, so it should be replaced.
  cos::DictAppend(Page(2), A("Annots"), cos::IntNew(doc, false, 5));
  TCosObj* a1 = PDFPageAppendAnnotationText(doc, 1, &rect, "a", 1, 0, 0);
  TCosObj* a2 = PDFPageAppendAnnotationText(doc, 2, &rect, "b", 1, 0, 0);
  // Page 1 still refers to the same indirect array, which now holds a1.
  EXPECT_EQ(Text(Page(1), "Annots"), std::to_string(shared->id.number) + " 0 R");
  EXPECT_EQ(cos::ArrayItem(shared, 0), a1);
  // The integer was replaced by a direct array holding only a2.
  EXPECT_EQ(Text(Page(2), "Annots"), "[ " + std::to_string(a2->id.number) + " 0 R]");
}

TEST_F(PageAnnotationsTest, SettersReplaceTheirEntries) {
  TCosObj* a = PDFPageAppendAnnotationStamp(doc, 0, &rect, "s", 1, 14);
  // Each setter writes one entry; the expected values are checked together at the end.
  PDFAnnotationSetAlphaBlending(a, 0.5);
  PDFAnnotationSetFlag(a, PDFAnnotationFlagPrint | PDFAnnotationFlagLocked);
  // The second call replaces F rather than OR-ing into it, so only the Print bit (4) remains.
  PDFAnnotationSetFlag(a, PDFAnnotationFlagPrint);
  PDFAnnotationSetTitle(a, "Ann", 3);
  PDFAnnotationSetName(a, "id-1", 4);
  TPDFColor c;
  PDFAnnotationSetColor(a, ULRGBToColor(&c, 1, 0.5, 0));
  // A gray colour on an annotation whose C is already RGB is refused with kCannotUseColorDevice,
  // and C keeps [1 0.5 0].
  PDFAnnotationSetColor(a, ULGrayToColor(&c, 0.5));
  EXPECT_EQ(Delivered(), err::kCannotUseColorDevice);
  // Anything other than an annotation dictionary is refused with kInvalidObject.
  PDFAnnotationSetColor(cos::ArrayNew(doc, true, 0), ULRGBToColor(&c, 1, 1, 1));
  EXPECT_EQ(Delivered(), err::kInvalidObject);

  // The dash array starts out owned by the CosPtr, which frees it if the test ends early.
  cos::CosPtr dash(cos::ArrayNew(doc, false, 2));
  for (int v : {3, 2}) cos::ArrayAppend(dash.get(), cos::IntNew(doc, false, v));
  PDFAnnotationSetBorderStyle(a, 2, PDFBorderDashed, dash.get());
  EXPECT_EQ(Text(a, "BS"), "<</Type/Border/W 2/D[ 3 2]/S/D>>");
  // Once the dashed style has placed the array in BS, ownership passes to the annotation, so the
  // CosPtr gives it up to avoid a double free.
  dash.release();
  // Another style leaves the dash the caller's.
  cos::CosPtr unused(cos::ArrayNew(doc, false, 0));
  // Style 7 is written as /S/S. The whole BS is replaced, so the dash from before is gone, and
  // this array is not taken.
  PDFAnnotationSetBorderStyle(a, 1.5, 7, unused.get());
  EXPECT_EQ(Text(a, "BS"), "<</Type/Border/W 1.5/S/S>>");
  EXPECT_EQ(Delivered(), 0u);

  TCosObj* normal = cos::StreamNew(doc, true, 1);
  TCosObj* down = cos::StreamNew(doc, true, 1);
  // Kind 9 ends up under N, so an unknown kind is treated as the normal appearance.
  PDFAnnotationSetAppearance(a, 9, normal);
  PDFAnnotationSetAppearance(a, PDFAppearanceDown, down);
  // One stream can serve more than one state; AP lists N, D, R in that order whatever order the
  // calls came in.
  PDFAnnotationSetAppearance(a, PDFAppearanceRollover, normal);
  const std::string n = std::to_string(normal->id.number) + " 0 R",
                    dn = std::to_string(down->id.number) + " 0 R";
  EXPECT_EQ(Text(a, "AP"), "<</N " + n + "/D " + dn + "/R " + n + ">>");
  PDFAnnotationSetAction(a, PDFActionNewHide(doc, 1));
  EXPECT_EQ(Delivered(), 0u);
  // The setters leave the leading Type, Subtype, Contents and Rect entries where they were.
  EXPECT_EQ(TextOf(a).substr(0, 48), "<</Type/Annot/Subtype/Stamp/Contents(s)/Rect[ 10");
  for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
           {"CA", "0.5"}, {"F", "4"}, {"T", "(Ann)"}, {"NM", "(id-1)"}, {"C", "[ 1 0.5 0]"}})
    EXPECT_EQ(Text(a, key), value) << key;
}

// What pikepdf reads of each page's annotations: subtype, rectangle and
// the target (destination page, URI, action type or icon).
constexpr char kAnnotsScript[] = R"(
import sys, pikepdf
for path in sys.argv[1:]:
    pdf = pikepdf.open(path)
    pages = [p.obj.objgen for p in pdf.pages]
    out = []
    for i, p in enumerate(pdf.pages):
        for a in p.obj.get('/Annots', []):
            s = '%d%s[%s]' % (i, a.Subtype, ','.join('%g' % float(x) for x in a.Rect))
            if '/Dest' in a:
                s += '->%d' % pages.index(a.Dest[0].objgen)
            if '/A' in a:
                s += '->' + str(a.A.S) + ('(' + str(a.A.URI) + ')' if '/URI' in a.A else '')
            if '/Name' in a:
                s += str(a.Name)
            out.append(s)
    print(' '.join(out))
)";

// Links to a page and to a URI, a note, and a stamp whose appearance is a
// red square the page then shows.
TEST_F(PageAnnotationsTest, SavedAnnotationsReadAndDrawn) {
  // An XYZ destination to page index 2 at top 792; pikepdf reports it as ->2.
  TPDFExplicitDest d{PDFDestinationXYZ, 2, 0, 792, 0, 0};
  PDFPageAppendAnnotationLinkWithDest(doc, 0, &rect, PDFDestinationFromExplit(doc, &d, 0, 1), 1, 0);
  TPDFRect r2{300, 300, 400, 350};
  PDFPageAppendAnnotationLinkWithAction(doc, 0, &r2, PDFActionNewURI(doc, "https://example.org/", 20, 0), 1,
                                        0);
  // Open note with icon 2, which is written as Help.
  PDFPageAppendAnnotationText(doc, 1, &rect, "hello", 5, 1, 2);
  TPDFRect square{100, 500, 200, 600};
  TCosObj* stamp = PDFPageAppendAnnotationStamp(doc, 1, &square, "stamp", 5, 12);
  // The stamp's appearance: a 100 by 100 form XObject, the same size as the square, so it fills
  // the annotation without scaling.
  TCosObj* form = cos::StreamNew(doc, true, 4);
  for (const auto& [key, value] : {std::pair{"Type", "XObject"}, std::pair{"Subtype", "Form"}})
    cos::DictAppend(form, A(key), cos::NameNew(doc, false, A(value)));
  TCosObj* bbox = cos::ArrayNew(doc, false, 4);
  for (int v : {0, 0, 100, 100}) cos::ArrayAppend(bbox, cos::IntNew(doc, false, v));
  cos::DictAppend(form, A("BBox"), bbox);
  const std::string ops = "1 0 0 rg 0 0 100 100 re f\n";
  // Data is written straight into the stream, so Length has to be set to match by hand.
  core::StreamWrite(form->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
  cos::DictAppend(form, A("Length"), cos::IntNew(doc, false, static_cast<int32_t>(ops.size())));
  PDFAnnotationSetAppearance(stamp, PDFAppearanceNormal, form);
  // The Print flag is set as well as the appearance.
  PDFAnnotationSetFlag(stamp, PDFAnnotationFlagPrint);
  EXPECT_EQ(Delivered(), 0u);

  TempDir dir;
  // Three layouts are saved, so the script's line is expected once per file.
  const std::vector<std::string> paths = SaveEveryLayout(dir);
  const std::string line =
      "0/Link[10,20,110,220]->2 0/Link[300,300,400,350]->/URI(https://example.org/) "
      "1/Text[10,20,110,220]/Help 1/Stamp[100,500,200,600]/Sold\n";
  EXPECT_EQ(PythonOverFiles(kAnnotsScript, paths), line + line + line);
  // 72 dpi: the square covers x 100..200, y (from the top) 192..292.
  for (const std::string& path : paths) {
    // Page 2 at 72 dpi gives one pixel per point, so the page coordinates carry over directly.
    RunTool("pdftoppm -r 72 -f 2 -l 2 -singlefile " + ShellQuote(path) + " " + ShellQuote(dir.File("p")));
    const Bytes ppm = ReadFileBytes(dir.File("p.ppm"));
    // The P6 header fits within 20 bytes: magic, width, height and maximum value.
    const std::string head(ppm.begin(), ppm.begin() + 20);
    int w = 0, h = 0, max = 0, used = 0;
    // %n records where the maximum value ends; one more byte skips the single whitespace that
    // comes before the pixels.
    ASSERT_EQ(std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used), 3);
    auto at = [&](int x, int y) {
      // Three bytes per pixel, row by row from the top. For example, at(150, 242) on a
      // 612-pixel-wide page reads offset used + 1 + (242 * 612 + 150) * 3.
      const size_t i = used + 1 + (static_cast<size_t>(y) * w + x) * 3;
      return std::to_string(ppm[i]) + "," + std::to_string(ppm[i + 1]) + "," + std::to_string(ppm[i + 2]);
    };
    // The centre of the square must be red.
    EXPECT_EQ(at(150, 242), "255,0,0") << path;
    // x 250 lies right of the square, where the page is white.
    EXPECT_EQ(at(250, 242), "255,255,255") << path;
  }
}

// Link annotations Ghostscript writes from pdfmark: the loaded page keeps
// them when ours join, and the setters work on theirs.
TEST_F(PageAnnotationsTest, AnnotationsJoinThoseOfAnotherProducer) {
  ORVO_REQUIRE_TOOL("gs");
  TempDir dir;
  // Two pdfmark links: one to page 2 (index 1) with Fit, and one URI action. The two showpage
  // calls make two pages.
  const std::string ps =
      "%!PS\n"
      "[ /Rect [50 50 150 80] /Border [0 0 1] /Page 2 /View [/Fit] /Subtype /Link /ANN pdfmark\n"
      "[ /Rect [50 100 150 130] /Action << /Subtype /URI /URI (https://example.com/) >> /Subtype /Link /ANN "
      "pdfmark\n"
      "showpage showpage\n";
  WriteFileBytes(dir.File("in.ps"), ps);
  RunTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + ShellQuote(dir.File("gs.pdf")) + " " +
          ShellQuote(dir.File("in.ps")));
  // Checks what Ghostscript produced before the library loads it.
  ASSERT_EQ(PythonOverFiles(kAnnotsScript, {dir.File("gs.pdf")}),
            "0/Link[50,50,150,80]->1 0/Link[50,100,150,130]->/URI(https://example.com/)\n");
  const std::string source = ReadFileText(dir.File("gs.pdf"));
  PDFDocClose(doc);
  // The fixture's document is replaced by one loaded from the Ghostscript output, so Page() and
  // the saves act on that file.
  doc = PDFDocLoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
  ASSERT_NE(doc, nullptr);
  // The second entry is Ghostscript's URI link.
  TCosObj* theirs = cos::ArrayItem(Value(Page(0), "Annots"), 1);
  // Its URI action is replaced with a Named LastPage action, which pikepdf shows as /Named.
  PDFAnnotationSetAction(theirs, PDFActionNewNamed(doc, PDFNamedActionLastPage));
  // Stamp icon 7 is written as Final.
  PDFPageAppendAnnotationStamp(doc, 0, &rect, "ours", 4, 7);
  EXPECT_EQ(Delivered(), 0u);
  const std::string line =
      "0/Link[50,50,150,80]->1 0/Link[50,100,150,130]->/Named 0/Stamp[10,20,110,220]/Final\n";
  // Both of Ghostscript's links keep their place, and the new stamp is added third.
  EXPECT_EQ(PythonOverFiles(kAnnotsScript, SaveEveryLayout(dir)), line + line + line);
}

}  // namespace
}  // namespace orvo::test
