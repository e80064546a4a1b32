// Write -> measure -> parse back over one generated corpus, and the same
// corpus checked by qpdf as the objects of a file.
#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>

#include "cos/parser.h"
#include "cos_fixture.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// Generates random COS objects from a seeded std::mt19937, so a given seed always yields the same
// sequence of objects, and the tests that use it are reproducible.
class Corpus {
 public:
  // With keywords false, the keyword case yields a boolean true instead, so every object is PDF
  // syntax that an outside tool can read.
  Corpus(TPDFDoc* doc, uint32_t seed, bool keywords = true)
      : doc_(doc), lib_(cos::LibOf(doc)), rng_(seed), keywords_(keywords) {}

  // Returns a new object that the caller owns. At depth 0, Pick(9) draws only kinds 0 to 8, which
  // are all scalars. Kinds 9 to 11 (arrays and dictionaries) need depth above 0 and build their
  // children with depth - 1, so Make(4) nests at most four containers deep.
  TCosObj* Make(int depth) {
    const uint32_t pick = Pick(depth > 0 ? 12 : 9);
    switch (pick) {
      case 0: {
        // Both 32-bit extremes are included, along with values on either side of 16-bit limits.
        static constexpr int32_t kInts[] = {0, 1, -1, 32767, -32768, 2147483647, INT32_MIN, 42, 65536};
        return cos::IntNew(doc_, false, kInts[Pick(9)]);
      }
      case 1: {
        static constexpr double kReals[] = {32767, 32767.5,       -0.00001, 0.29,    1e10,        -1e10,
                                            0.5,   -12.3456,      3.14159,  1e-9,    32766.99999, -32767.5,
                                            3.84,  0.00048828125, 118.8,    40000.5, 1e300,       -2.5e-300};
        // One real in three is a random bit pattern rather than a table entry.
        if (Pick(3) == 0) {
          // Any double at all.
          uint64_t bits = (uint64_t{Pick(1u << 31)} << 33) ^ (uint64_t{Pick(1u << 31)} << 2) ^ Pick(4);
          double v;
          std::memcpy(&v, &bits, sizeof v);
          // Patterns with an all-ones exponent are infinities or NaN, which std::isfinite rejects;
          // 0.5 is used in their place.
          return cos::RealNew(doc_, false, std::isfinite(v) ? v : 0.5);
        }
        // Pick(18) matches the 18 entries of kReals; Pick(9) above does the same for kInts.
        return cos::RealNew(doc_, false, kReals[Pick(18)]);
      }
      case 2:
        return cos::BoolNew(doc_, false, Pick(2) == 1);
      case 3: {
        // The names hold blanks, delimiters, '#', a tab, bytes above 127 and an empty name, so the
        // writer's name escaping is exercised. Pick(11) matches the 11 entries.
        static const char* kNames[] = {"Type", "A B",    "#",         "a/b", "(paren)",         "\xe9t\xe9",
                                       "x%y",  "[]{}<>", "Tab\there", "",    "Very#23Long#Name"};
        return cos::NameNew(doc_, false, core::StringToAtom(lib_, kNames[Pick(11)]));
      }
      case 4:
      case 5: {
        std::string bytes;
        // The string gets 0 to 39 random bytes, so empty strings also occur.
        const uint32_t n = Pick(40);
        for (uint32_t i = 0; i < n; ++i) bytes += static_cast<char>(Pick(256));
        // A third of strings end with unbalanced parentheses, a backslash and CR LF, all of which
        // the literal form must escape.
        if (Pick(3) == 0) bytes += "()\\\r\n)(";
        TCosObj* s = cos::StringNew(doc_, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Kinds 4 and 5 build the same bytes; only kind 5 is flagged to be written in hex form.
        s->str.hex = pick == 5 ? 1 : 0;
        return s;
      }
      case 6:
        // Object numbers fall in 0..99999 and generations in 0..2.
        return cos::RefNew(doc_, Pick(100000), static_cast<uint16_t>(Pick(3)));
      case 7:
        return cos::NullNew(doc_);
      case 8:
        // Keywords are not PDF syntax inside objects; only our own reader
        // is asked to take them back.
        return keywords_ ? cos::KeywordNew(doc_, "kw") : cos::BoolNew(doc_, false, true);
      case 9:
      case 10: {
        // The CosPtr frees a half-built array if a nested Make throws. Each item is released from
        // its own holder only after ArrayAppend has returned.
        CosPtr a(cos::ArrayNew(doc_, false, 0));
        // The loop adds 0 to 7 items, so empty arrays occur.
        for (uint32_t i = Pick(8); i > 0; --i) {
          CosPtr item(Make(depth - 1));
          cos::ArrayAppend(a.get(), item.get());
          item.release();
        }
        return a.release();
      }
      default: {
        CosPtr d(cos::DictNew(doc_, false, 0));
        for (uint32_t i = Pick(8); i > 0; --i) {
          CosPtr v(Make(depth - 1));
          // Keys are "K", a number from 0 to 19 and "#". With up to 8 draws from 20 numbers, a key
          // can repeat, and every key needs its '#' escaped when written.
          cos::DictAppend(d.get(), core::StringToAtom(lib_, Joined("K", Pick(20), "#").c_str()), v.get());
          v.release();
        }
        return d.release();
      }
    }
  }

  // A stream object with a correct Length and arbitrary data.
  TCosObj* MakeStream() {
    CosPtr s(cos::StreamNew(doc_, false, 0));
    std::string data;
    // The stream carries 0 to 299 random bytes.
    for (uint32_t i = Pick(300); i > 0; --i) data += static_cast<char>(Pick(256));
    if (Pick(2) == 0) data += "\nendstream";  // must survive: the length is right
    core::StreamWrite(s->stm.data, data.data(), static_cast<uint32_t>(data.size()));
    // Length is set to the true byte count, which is what lets an embedded "endstream" survive
    // parsing.
    cos::DictAppend(s.get(), CachedAtom(lib_, names::Length),
                    cos::IntNew(doc_, false, static_cast<int32_t>(data.size())));
    // A null extra is not added; the CosPtr frees it.
    CosPtr extra(Make(2));
    if (extra->type != CosTypeNull) {
      cos::DictAppend(s.get(), core::StringToAtom(lib_, "Extra"), extra.get());
      extra.release();
    }
    return s.release();
  }

 private:
  // Returns a uniform value in [0, n-1]. Every caller passes n of at least 2; for example, Pick(1u
  // << 31) spans 0 to 2^31 - 1.
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  TPDFDoc* doc_;
  TPDFLib* lib_;
  std::mt19937 rng_;
  bool keywords_;
};

// Same structure; numbers come back as the same double (a whole real may
// come back as an integer).
::testing::AssertionResult Same(TCosObj* a, TCosObj* b) {
  // The type values are tested as bit flags. Any integer/real pair is compared by value, so a real
  // 32767.0 that reads back as integer 32767 passes.
  const uint32_t numbers = CosTypeInteger | CosTypeReal;
  if ((a->type & numbers) && (b->type & numbers)) {
    const double x = cos::NumberGetValue(a), y = cos::NumberGetValue(b);
    if (x == y) return ::testing::AssertionSuccess();
    // Seventeen significant digits are enough to tell any two distinct doubles apart in the
    // message.
    return ::testing::AssertionFailure() << std::setprecision(17) << x << " came back as " << y;
  }
  if (a->type != b->type)
    return ::testing::AssertionFailure() << "type " << a->type << " came back as " << b->type;
  switch (a->type) {
    case CosTypeArray:
      if (a->arr.count != b->arr.count) return ::testing::AssertionFailure() << "array count";
      for (uint32_t i = 0; i < a->arr.count; ++i)
        if (auto r = Same(a->arr.items[i], b->arr.items[i]); !r) return r;
      return ::testing::AssertionSuccess();
    case CosTypeStream:
      // Stream data must match byte for byte; the case then falls through so the stream's
      // dictionary is compared like any other.
      if (a->stm.data->size != b->stm.data->size ||
          std::memcmp(a->stm.data->buffer, b->stm.data->buffer, a->stm.data->size) != 0)
        return ::testing::AssertionFailure() << "stream data";
      [[fallthrough]];
    case CosTypeDictionary: {
      TCosObj* da = cos::DictOf(a);
      TCosObj* db = cos::DictOf(b);
      if (da->dict.count != db->dict.count) return ::testing::AssertionFailure() << "dictionary count";
      for (uint32_t i = 0; i < da->dict.count; ++i) {
        // Keys are compared as atoms, position by position, so a change in key order fails.
        if (da->dict.pairs[i].key != db->dict.pairs[i].key) return ::testing::AssertionFailure() << "key";
        if (auto r = Same(da->dict.pairs[i].value, db->dict.pairs[i].value); !r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    default:
      // Names, strings, booleans and references are compared through their written text, so a
      // string that came back without its hex flag would also fail.
      if (TextOf(a) == TextOf(b)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << TextOf(a) << " came back as " << TextOf(b);
  }
}

class RoundTripTest : public DocTest {};

TEST_F(RoundTripTest, WrittenTextParsesBackToItself) {
  // With the fixed seed, a failing object index names the same object on every run.
  Corpus corpus(doc, 1234);
  for (int i = 0; i < 3000; ++i) {
    // Every tenth object (i = 9, 19, …) is a stream; the rest nest up to four containers deep.
    CosPtr o(i % 10 == 9 ? corpus.MakeStream() : corpus.Make(4));
    // Only top-level keywords and nulls are skipped; nested ones still go through the round trip.
    if (o->type == CosTypeKeyword || o->type == CosTypeNull) continue;
    const std::string text = TextOf(o.get());  // also checks the measured length
    core::StreamPtr in(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    cos::CosParser p{doc, in.get(), 1};
    CosPtr back(cos::ParseObject(&p));
    ASSERT_TRUE(Same(o.get(), back.get())) << "object " << i << ": " << text;
    // A stream leaves "endstream" and the end of line before it to the caller.
    ASSERT_EQ(core::StreamGetPosition(in.get()), text.size() - (o->type == CosTypeStream ? 10 : 0)) << text;
  }
}

// A reader keeps "[1. 0 R]" as a real, an integer and a stray keyword; the
// written text must not read back as a reference, which a real in
// whole-number form beside an integer would make of it.
TEST_F(RoundTripTest, NumbersBeforeAStrayRStayNumbers) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A whole real written without its point, just before an integer and an R, would read back as a
  // reference. For example, "[1. 0 R]" holds real 1, integer 0 and a keyword R; writing "1 0 R"
  // would make a reference, so the writer emits "1.0". The last two cases have no integer–R pair
  // after the real, so 3 and 2 keep their short form.
  const Case cases[] = {
      {"[1. 0 R]", "[ 1.0 0 R]"},
      {"[1 0. R]", "[ 1 0.0 R]"},
      {"[. -.00001 R]", "[ 0.0 -0.00001 R]"},
      {"[7 40000.6 0 R]", "[ 7 40000.6 0 R]"},
      {"[7 40001. 0 R]", "[ 7 40001.0 0 R]"},
      {"[2.5 0 R]", "[ 2.5 0 R]"},
      // Away from such an R a whole real keeps its short form.
      {"[1. 0 S 3. R]", "[ 1 0 S 3 R]"},
      {"[1 0 R 2. R]", "[ 1 0 R 2 R]"},
  };
  // Each call gets its own input stream and parser, so the two parses in a case share no state.
  const auto parse = [&](const std::string& text) {
    core::StreamPtr in(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    cos::CosParser p{doc, in.get(), 1};
    return CosPtr(cos::ParseObject(&p));
  };
  for (const Case& c : cases) {
    CosPtr read = parse(c.in);
    // Three checks per case: the exact text, the same values when that text is read back, and
    // identical text when it is written a second time.
    const std::string text = TextOf(read.get());
    EXPECT_EQ(text, c.out) << c.in;
    CosPtr back = parse(text);
    EXPECT_TRUE(Same(read.get(), back.get())) << c.in;
    EXPECT_EQ(TextOf(back.get()), text) << c.in;
  }
}

// Damaged text must be refused or read, never crash or leak (the sanitizer
// build runs this too). Memory and callback streams take different paths.
TEST_F(RoundTripTest, DamagedTextIsHandled) {
  // Edits draw from their own generator, seeded 11, so the damage pattern does not shift when the
  // corpus code changes what it draws.
  Corpus corpus(doc, 5);
  std::mt19937 rng(11);
  // The noise alphabet is delimiters, whitespace, digits and the letters of the keywords. sizeof
  // kNoise - 1 leaves out the terminating NUL.
  const char kNoise[] = "()<>[]{}/%#\\ \r\n0123456789.-+Rstreamendobj";
  for (int i = 0; i < 1500; ++i) {
    CosPtr o(i % 4 == 3 ? corpus.MakeStream() : corpus.Make(4));
    std::string text = TextOf(o.get());
    // Each text gets 1 to 4 edits, and editing stops early if the text becomes empty, which also
    // keeps rng() % text.size() from dividing by zero.
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !text.empty(); --edits) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = kNoise[rng() % (sizeof kNoise - 1)];
          break;
        case 1:
          // Removes 1 to 8 characters; std::string::erase stops at the end of the text.
          text.erase(at, 1 + rng() % 8);
          break;
        default:
          text.insert(at, 1, kNoise[rng() % (sizeof kNoise - 1)]);
          break;
      }
    }
    core::StreamPtr in(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    // The parser's last field alternates between 1 and 0 from one iteration to the next, so both
    // settings see damaged text.
    cos::CosParser p{doc, in.get(), i % 2 == 0 ? uint8_t{1} : uint8_t{0}};
    try {
      // Damaged text can split into several objects, so up to four are read from each text.
      for (int k = 0; k < 4; ++k) {
        CosPtr back(cos::ParseObject(&p));
        if (back->type == cos::kMarkerEnd) break;
        // Marker types at or above kMarkerClose are not serialized, since writing a close marker
        // raises kInvalidObject.
        if (back->type < cos::kMarkerClose) TextOf(back.get());
      }
    } catch (const EngineError& e) {
      // Any refusal is accepted except running out of memory.
      EXPECT_NE(e.code, err::kNotEnoughMemory);
    }
  }
}

TEST_F(RoundTripTest, QpdfAcceptsTheCorpusAsAFile) {
  ORVO_REQUIRE_TOOL("qpdf");
  Corpus corpus(doc, 99, false);
  PdfBuilder pdf;
  // Objects 1 and 2 are a catalog and an empty page tree; object 3 is an array of references to
  // the corpus objects 4 to 303.
  pdf.Set(1, "<< /Type /Catalog /Pages 2 0 R /Corpus 3 0 R >>");
  pdf.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::string refs;
  const uint32_t kObjects = 300;
  for (uint32_t i = 0; i < kObjects; ++i) {
    // Every fifth object is a stream; the rest nest up to three containers deep.
    CosPtr o(i % 5 == 4 ? corpus.MakeStream() : corpus.Make(3));
    std::string text = TextOf(o.get());
    if (o->type == CosTypeReference) text = "[" + text + "]";  // qpdf wants a value of its own
    pdf.Set(4 + i, text);
    // This builds " 4 0 R 5 0 R …", one reference per corpus object.
    refs += Joined(" ", 4 + i, " 0 R");
  }
  pdf.Set(3, "[" + refs + " ]");
  pdf.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  const std::string dir = MakeScratchDir("cos_corpus");
  WriteFileBytes(dir + "/corpus.pdf", pdf.bytes());
  // stderr is merged into the captured output, so warnings are caught whichever stream qpdf prints
  // them to.
  const CommandResult r = RunCommand("qpdf --check " + dir + "/corpus.pdf 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  // A warning fails the test even when qpdf exits with status 0.
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace orvo::test
