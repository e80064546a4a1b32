#include "cos/parser.h"

#include <cstring>

#include "cos_fixture.h"
#include "document/object_table.h"
#include "orvopdf/ul.h"
#include "support/counting_stream.h"
#include "support/hostile_pdf.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// A stream reached only through client callbacks, to exercise the path that
// does not scan memory in place. `readWorks` false makes block reads return
// nothing, as a broken client would.
struct CustomSource {
  std::string data;
  uint32_t pos = 0;
  bool readWorks = true;
  uint32_t chunk = 0;  // most bytes one read delivers; 0: no limit
};

TULStream* NewCustom(TPDFLib* lib, CustomSource* src) {
  return core::StreamCustomNew(
      lib,
      [](TPDFLib*, void* h, void* dst, uint32_t n) -> uint32_t {
        auto* s = static_cast<CustomSource*>(h);
        if (!s->readWorks || s->pos >= s->data.size()) return 0;
        uint32_t k = std::min<uint32_t>(n, static_cast<uint32_t>(s->data.size()) - s->pos);
        if (s->chunk != 0) k = std::min(k, s->chunk);
        std::memcpy(dst, s->data.data() + s->pos, k);
        s->pos += k;
        return k;
      },
      nullptr, [](TPDFLib*, void* h) { return static_cast<CustomSource*>(h)->pos; },
      [](TPDFLib*, void* h, uint32_t p) { return static_cast<CustomSource*>(h)->pos = p; },
      [](TPDFLib*, void* h) { return static_cast<uint32_t>(static_cast<CustomSource*>(h)->data.size()); },
      [](TPDFLib*, void* h) -> int {
        auto* s = static_cast<CustomSource*>(h);
        return s->pos < s->data.size() ? static_cast<uint8_t>(s->data[s->pos++]) : -1;
      },
      [](TPDFLib*, void* h) -> int {
        auto* s = static_cast<CustomSource*>(h);
        return s->pos < s->data.size() ? static_cast<uint8_t>(s->data[s->pos]) : -1;
      },
      src);
}

class ParserTest : public DocTest {
 protected:
  // Parses `input` from memory (and again through callbacks, which must
  // agree); returns the object's text, or "!" and the code, and where the
  // stream was left.
  std::string Parse(const std::string& input, uint32_t* position = nullptr, bool custom = true) {
    const std::string viaMemory = ParseFrom(input, false, position);
    if (custom) {
      uint32_t p2 = 0;
      EXPECT_EQ(ParseFrom(input, true, &p2), viaMemory) << "custom stream disagrees on " << input;
      if (position != nullptr && viaMemory[0] != '!') {
        EXPECT_EQ(p2, *position) << input;
      }
    }
    return viaMemory;
  }

  std::string ParseFrom(const std::string& input, bool custom, uint32_t* position) {
    CustomSource src{input};
    core::StreamPtr s(
        custom ? NewCustom(lib, &src)
               : core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
    cos::CosParser p{doc, s.get(), 1};
    p.lenient = lenient;
    std::string out;
    try {
      CosPtr o(cos::ParseObject(&p));
      out = o->type == CosTypeStream ? "stream:" + Data(o.get()) : TextOf(o.get());
      if (o->type == CosTypeKeyword) out = "keyword:" + out;
    } catch (const EngineError& e) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "!%05X", e.code);
      out = buf;
    }
    if (position != nullptr) *position = core::StreamGetPosition(s.get());
    return out;
  }

  static std::string Data(TCosObj* stream) {
    TULStream* d = stream->stm.data;
    return d->size == 0 ? "" : std::string(reinterpret_cast<const char*>(d->buffer), d->size);
  }

  uint8_t lenient = 0;  // objects read as objects of a file
};

TEST_F(ParserTest, ObjectsAndWhereTheyEnd) {
  struct Case {
    std::string input, text;
    uint32_t position;
  };
  const Case cases[] = {
      {"12 0 R", "12 0 R", 6},
      {"12 0 obj", "12", 2},
      {"12 /Name", "12", 2},
      {"12", "12", 2},
      {"[1 2 R]", "[ 1 2 R]", 7},
      {"[1 2 3]", "[ 1 2 3]", 7},
      {"[1 2 3 4 R 5] x", "[ 1 2 3 4 R 5]", 13},
      {"-.5", "-0.5", 3},
      {"-", "0", 1},
      {"4.", "4", 2},
      {"+5", "keyword:+5", 2},
      {"(a(b)c)", "(a\\(b\\)c)", 7},
      {"(\\101\\12x)", "(A\\nx)", 10},
      {"(a\\\r\nb)", "(ab)", 7},
      {"(\\q\\)\\\\)", "(q\\)\\\\)", 8},
      {"(\\0053)", "(\0053)", 7},
      {"<41 4>", "<4140>", 6},
      {"<>", "<>", 2},
      {"/A#20B", "/A#20B", 6},
      {"/A#G", "/A#23G", 4},
      {"/", "/", 1},
      {"<< /A 1 /B null >>", "<</A 1>>", 18},
      {"<</A 1 0 R/B[1 2]>> 7 0 R", "<</A 1 0 R/B[ 1 2]>>", 19},
      {"<< /A true /A false >>", "<</A false>>", 22},
      {"<</A 1/B 2/A 3/C null/B null/B 4>>", "<</A 3/B 4>>", 34},
      {"% comment\r\n42", "42", 13},
      {"%only a comment\n  null", "null", 22},
      {"true ", "true", 4},
      {"foo ", "keyword:foo", 3},
      {"99999999999999999999999", "100000000000000000000000.0", 23},
      // Reals keep the double nearest to what is written.
      {"3.84", "3.84", 4},
      {".00048828125", "0.00048828125", 12},
      {"-118.8", "-118.8", 6},
      {"40000.5", "40000.5", 7},
      {"0.3", "0.3", 3},
      {"-0.000000000000000000000000000000000000000000000000000000000000000000000000000000012",
       "-0.000000000000000000000000000000000000000000000000000000000000000000000000000000012", 84},
      {"123456789.123456789", "123456789.12345679", 19},
      {"000123.4500", "123.45", 11},
      {"12345678901234567890123456789012345678901234567890.5",
       "12345678901234567000000000000000000000000000000000.0", 52},
      {"-99999999999", "-99999999999", 12},
      {"2147483648", "2147483648", 10},
      {"1.00000000000000000000000001", "1", 28},
      {"[99999999999 70000 R]", "[ 4294967295 4464 R]", 21},
      {"]", "", 1},
  };
  for (const Case& c : cases) {
    uint32_t pos = 0;
    const std::string text = Parse(c.input, &pos);
    if (c.input == "]") {
      EXPECT_EQ(text, "!10002") << "a marker is not written";
    } else {
      EXPECT_EQ(text, c.text) << c.input;
    }
    EXPECT_EQ(pos, c.position) << c.input;
  }
}

struct ParseWork {
  uint64_t inputBytes;
  uint64_t bytesRead;   // from the source, looks included
  int64_t allocations;  // calls to the allocator
  int64_t bytes;        // asked for by those calls
};

// Parses hostile::HugeDictionary(n) on a context of its own, through client
// callbacks that count what is read, and checks the result.
ParseWork ParseHugeDictionary(int n) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  CountingSource source{hostile::HugeDictionary(n)};
  ParseWork work{source.data.size(), 0, 0, 0};
  {
    const int64_t calls = Stats().calls;
    const int64_t bytes = Stats().requestedBytes;
    core::StreamPtr s(NewCountingStream(lib, &source));
    cos::CosParser p{doc, s.get(), 1};
    CosPtr d(cos::ParseObject(&p));
    work.bytesRead = source.bytesRead;
    work.allocations = Stats().calls - calls;
    work.bytes = Stats().requestedBytes - bytes;
    EXPECT_EQ(cos::DictCount(d.get()), static_cast<uint32_t>(n));
    TULAtom key;
    TCosObj* value;
    cos::DictGetPair(d.get(), 0, &key, &value);
    EXPECT_STREQ(ULAtomToString(lib, key), "K1");
    EXPECT_EQ(value->intValue, 7);
    cos::DictGetPair(d.get(), n / 2, &key, &value);
    EXPECT_STREQ(ULAtomToString(lib, key), "K0");  // re-added after its removal
    EXPECT_EQ(value->intValue, -1);
  }
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
  return work;
}

TEST(ParserWork, HugeDictionariesCostLinearWork) {
  const ParseWork small = ParseHugeDictionary(15000);
  const ParseWork large = ParseHugeDictionary(60000);
  // Every byte is read (and looked at) a bounded number of times, whatever
  // the number of keys.
  EXPECT_LE(small.bytesRead, 3 * small.inputBytes);
  EXPECT_LE(large.bytesRead, 3 * large.inputBytes);
  // Four times the pairs, about four times the memory work: growing the
  // staged pairs or the dictionary by a fixed step, or copying it per key,
  // would ask for quadratically many bytes.
  EXPECT_LT(large.allocations, 5 * small.allocations);
  EXPECT_LT(large.bytes, 5 * small.bytes);
}

// Names are as long as the input holds them, in every place an object can
// stand (the look-ahead after integers moves them between tokens), and are
// written back as they were read; keywords keep their bound.
TEST_F(ParserTest, NamesOfAnyLengthTheInputHolds) {
  const std::string n127(127, 'n'), n128(128, 'n'), huge(200000, 'h');
  // Another producer's radio state: Thai text escaped, then escaped again.
  std::string twice;
  for (int i = 0; i < 15; ++i) twice += "#23e0#23b8#23a";
  twice.pop_back();
  twice += "1";
  const std::string key = "Lorem#20ipsum#20dolor#20sit#20amet" + std::string(120, 'x');
  struct Case {
    std::string input, text;
  };
  const Case cases[] = {
      {"/" + n127, "/" + n127},
      {"/" + n128, "/" + n128},
      {"/" + huge, "/" + huge},
      {"/" + std::string(120, 'n') + "#41#42#43#44#45#46#47#48", "/" + std::string(120, 'n') + "ABCDEFGH"},
      {"/" + twice, "/" + twice},
      {"[1 /" + n128 + "]", "[ 1/" + n128 + "]"},
      {"[1 2 /" + huge + " 3]", "[ 1 2/" + huge + " 3]"},
      {"<</" + key + " /" + n128 + " /A 1 0 R>>", "<</" + key + "/" + n128 + "/A 1 0 R>>"},
      {"<</" + key + " 1 /" + key + " 2>>", "<</" + key + " 2>>"},
      {std::string(127, 'k'), "keyword:" + std::string(127, 'k')},
      {std::string(128, 'k'), "!1000A"},
      {"/" + n128 + "#2", "!10006"},
  };
  for (const Case& c : cases) {
    const std::string got = Parse(c.input);
    // Compared whole, shown short: some of these are long.
    EXPECT_TRUE(got == c.text) << c.input.substr(0, 60) << " gave " << got.substr(0, 60);
  }
  // A long name is one atom however often it is met.
  const std::string pair = "[/" + huge + " /" + huge + "]";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, pair.data(), static_cast<uint32_t>(pair.size())));
  cos::CosParser p{doc, s.get(), 1};
  CosPtr array(cos::ParseObject(&p));
  ASSERT_EQ(array->arr.count, 2u);
  EXPECT_EQ(array->arr.items[0]->atom, array->arr.items[1]->atom);
  EXPECT_EQ(std::string(core::AtomToString(lib, array->arr.items[0]->atom)), huge);
}

TEST_F(ParserTest, EveryErrorFromASmallInput) {
  struct Case {
    std::string input;
    TPDFErrorCode code;
  };
  const Case cases[] = {
      {"(abc", err::kUnterminatedString},
      {"(abc\\", err::kUnterminatedString},
      {"<414", err::kUnterminatedString},
      {"/A#2 ", err::kIllegalHexInName},
      {"/A#2", err::kIllegalHexInName},
      {"<</A#00B 1/A 2>>", err::kIllegalHexInName},
      {")", err::kIllegalCharacter},
      {"{", err::kIllegalCharacter},
      {"}", err::kIllegalCharacter},
      {"> ", err::kIllegalCharacter},
      {"<4G>", err::kIllegalHexString},
      {"", err::kEofFound},
      {"  % nothing", err::kEofFound},
      {"[1 2", err::kEofFound},
      {"<< /A", err::kEofFound},
      {"[1 >>", err::kUnknownToken},
      {"<< /A 1 ]", err::kUnknownToken},
      {"<< /A >>", err::kUnknownToken},
      {"<< /A ] >>", err::kUnknownToken},
      {"<< 1 2 >>", err::kDictKeyNotName},
      {"<< (k) 2 >>", err::kDictKeyNotName},
      {"<< >>stream\r\nabc\nendstream", err::kUnknownStreamLength},
      {"<< /Length /X >>stream\r\nabc\nendstream", err::kUnknownStreamLength},
      {"<< /Length 3 >>stream\r\nabc", err::kCannotFindEndOfStream},
      {"[ << /Length 1 >>stream\nx\nendstream ]", err::kInvalidObject},
  };
  for (const Case& c : cases) {
    char want[16];
    std::snprintf(want, sizeof want, "!%05X", c.code);
    EXPECT_EQ(Parse(c.input), want) << c.input;
  }
}

// Objects of a file are read as readers read them: a stream finds its end
// by "endstream" when its Length is missing or unusable, and by "endobj"
// (or the end of the input) when it has no "endstream"; a container left
// open stops at its object's own keywords instead of reading on into the
// objects after it. Read directly, each keeps its error.
TEST_F(ParserTest, ObjectsOfAFileAreReadAsReadersReadThem) {
  struct Case {
    std::string input;
    std::string direct, ofFile;
    uint32_t position;  // where reading the object of a file stopped
  };
  const std::string more = "\n5 0 obj\n[1 2 3]\nendobj\n";
  const Case cases[] = {
      {"<< >>stream\r\nabc\nendstream", "!1000E", "stream:abc", 17},
      {"<< /Length /X >>stream\r\nabc\r\nendstream", "!1000E", "stream:abc", 29},
      {"<< /Length (3) >>stream\nabc\nendstream" + more, "!1000E", "stream:abc", 28},
      {"<< /Length 3 >>stream\r\nabc", "!10010", "stream:abc", 26},
      {"<< /Length 27600 >>stream\nabc\nendobj" + more, "!10010", "stream:abc", 30},
      {"<< /Length 27600 >>stream\nabc\r\n", "!10010", "stream:abc", 31},
      {"[5 10 15 20 \nendobj", "!1000B", "!1000C", 0},
      {"[5 10 15 20 \nendobj" + more, "!1000B", "!1000C", 0},
      {"<< /A 1 /B \nendobj" + more, "!1000D", "!1000C", 0},
      {"<< /A [1 2 3 \n6 0 obj\n<< >>", "!1000B", "!1000C", 0},
      {"[5 10 15 20 >>", "!1000C", "!1000C", 0},
      {"<< /A 1 >>\nendobj", "<</A 1>>", "<</A 1>>", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    lenient = 0;
    EXPECT_EQ(Parse(c.input), c.direct);
    lenient = 1;
    uint32_t at = 0;
    EXPECT_EQ(Parse(c.input, &at), c.ofFile);
    if (c.ofFile[0] != '!') {
      EXPECT_EQ(at, c.position);
    }
  }
  lenient = 0;
}

TEST_F(ParserTest, NestingIsBounded) {
  const std::string ok = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(Parse(ok).substr(0, 4), "[ [ ");
  EXPECT_EQ(Parse(std::string(100000, '[')), "!10011");
  std::string dicts;
  for (int i = 0; i < 300; ++i) dicts += "<</K";
  EXPECT_EQ(Parse(dicts), "!10011");
}

TEST_F(ParserTest, StreamData) {
  struct Case {
    std::string input, data;
    uint32_t position;  // where the stream is left: "endstream" is the caller's to read
  };
  const std::string tail = "endstream\nendobj";
  const Case cases[] = {
      {"<< /Length 5 >>\nstream\r\nhello\n" + tail, "hello", 29},
      {"<< /Length 5 >>stream\nhello" + tail, "hello", 27},
      // Wrong lengths: too short, too long, past the end, negative.
      {"<< /Length 3 >>stream\nhello\r\n" + tail, "hello", 29},
      {"<< /Length 7 >>stream\nhello\n" + tail + "\n1 0 obj", "hello", 28},
      {"<< /Length 99999 >>stream\nhello\n" + tail, "hello", 32},
      {"<< /Length -4 >>stream\nhello\r" + tail, "hello", 29},
      {"<< /Length 0 >>stream\n\n" + tail, "", 22},
      {"<< /Length 0 >>stream\nendstream", "", 22},
      // "endstream" inside the data is fine when the length is right.
      {"<< /Length 14 >>stream\nxxendstreamyy\n" + tail, "xxendstreamyy\n", 37},
  };
  for (const Case& c : cases) {
    for (bool custom : {false, true}) {
      CustomSource src{c.input};
      core::StreamPtr s(
          custom ? NewCustom(lib, &src)
                 : core::StreamMemReadOnlyNew(lib, c.input.data(), static_cast<uint32_t>(c.input.size())));
      cos::CosParser p{doc, s.get(), 1};
      CosPtr o(cos::ParseObject(&p));
      ASSERT_EQ(o->type, CosTypeStream) << c.input;
      TULStream* data = o->stm.data;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data->buffer), data->size), c.data) << c.input;
      EXPECT_EQ(core::StreamGetPosition(s.get()), c.position) << c.input;
      EXPECT_EQ(o->stm.filtered, 0);
      EXPECT_EQ(o->stm.dict->parent, o.get());
    }
  }
}

TEST_F(ParserTest, FilteredFlagAndIndirectLength) {
  cos::IntNew(doc, true, 5);  // object 4
  const std::string input = "<< /Length 4 0 R /Filter [/AHx] >>stream\nhello\nendstream";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
  cos::CosParser p{doc, s.get(), 1};
  CosPtr o(cos::ParseObject(&p));
  EXPECT_EQ(o->stm.data->size, 5u);
  EXPECT_EQ(o->stm.filtered, 1);
  EXPECT_EQ(core::StreamGetPosition(s.get()), 46u);
}

TEST_F(ParserTest, IndirectLengthWhileLoadingIsRefused) {
  // A document whose table holds only entry 0, as during loading.
  TPDFDoc* loading = static_cast<TPDFDoc*>(MemAlloc(lib, sizeof(TPDFDoc)));
  doc::InitRecord(loading, lib);
  doc::InitTable(loading);
  const std::string input = "<< /Length 4 0 R >>stream\nhello\nendstream";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
  cos::CosParser p{loading, s.get(), 1};
  EXPECT_EQ(CodeOf([&] { cos::Free(cos::ParseObject(&p)); }), err::kUnknownStreamLength);
  doc::Close(loading);
}

TEST_F(ParserTest, ShortClientReadsRaiseDataRead) {
  CustomSource src{"<< /Length 5 >>stream\nhello\nendstream", 0, false};
  core::StreamPtr s(NewCustom(lib, &src));
  cos::CosParser p{doc, s.get(), 1};
  EXPECT_EQ(CodeOf([&] { cos::Free(cos::ParseObject(&p)); }), err::kDataRead);
}

TEST_F(ParserTest, ClientReadsInPiecesStillFindTheData) {
  // A wrong length makes the reader search for "endstream"; a right one
  // copies the data. Either way the client hands out three bytes at a time.
  for (const char* input :
       {"<< /Length 2 >>stream\nhello\nendstream", "<< /Length 5 >>stream\nhello\nendstream"}) {
    CustomSource src{input, 0, true, 3};
    core::StreamPtr s(NewCustom(lib, &src));
    cos::CosParser p{doc, s.get(), 1};
    CosPtr o(cos::ParseObject(&p));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(o->stm.data->buffer), o->stm.data->size), "hello") << input;
  }
}

TEST_F(ParserTest, FilesAreReadInPlaceToo) {
  const std::string dir = MakeScratchDir("cos_parse_file");
  const std::string text = "<< /Length 99 /K [1 0 R (x)] >>\nstream\nhello\r\nendstream 7";
  WriteFileBytes(dir + "/o.txt", text);
  core::StreamPtr s(core::StreamFileNew(lib, (dir + "/o.txt").c_str(), 0));
  cos::CosParser p{doc, s.get(), 1};
  CosPtr o(cos::ParseObject(&p));
  EXPECT_EQ(TextOf(o.get()), "<</Length 99/K[ 1 0 R(x)]>>stream\r\nhello\nendstream");
  EXPECT_EQ(core::StreamGetPosition(s.get()), text.find("endstream"));
}

TEST_F(ParserTest, EndOfInputMarkerWhenAllowed) {
  const std::string input = "  ";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), 2));
  cos::CosParser p{doc, s.get(), 0};
  CosPtr o(cos::ParseObject(&p));
  EXPECT_EQ(o->type, cos::kMarkerEnd);
}

TEST_F(ParserTest, TokensOneByOne) {
  const std::string input = "1 0 obj <</Type/XRef>> (s) endobj";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
  cos::CosParser p{doc, s.get(), 1};
  cos::CosToken t;
  std::string seen;
  for (cos::ParserNextToken(&p, &t); t.kind != cos::kTokEnd; cos::ParserNextToken(&p, &t))
    seen += std::to_string(t.kind) + ",";
  EXPECT_EQ(seen, "0,0,7,5,6,6,5,8,7,");
}

TEST_F(ParserTest, SkipLine) {
  const std::string input = "ab\r\ncd\ref\ngh";
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
  cos::CosParser p{doc, s.get(), 1};
  uint32_t stops[4];
  for (uint32_t& at : stops) {
    cos::ParserSkipLine(&p);
    at = core::StreamGetPosition(s.get());
  }
  EXPECT_EQ(stops[0], 4u);
  EXPECT_EQ(stops[1], 7u);
  EXPECT_EQ(stops[2], 10u);
  EXPECT_EQ(stops[3], 12u);
}

TEST(ParserMemory, SurvivesEveryAllocationFailure) {
  const std::string input =
      "<< /Type /Page /Kids [1 0 R 2 0 R (a long string " + std::string(300, 's') +
      ") <0aff>] /D << /X 1.5 /Y [true false null] >> /Length 3 >>stream\r\nabc\nendstream";
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                core::StreamPtr s(
                    core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
                cos::CosParser p{d, s.get(), 1};
                cos::Free(cos::ParseObject(&p));
              } catch (...) {
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            50);
}

}  // namespace
}  // namespace orvo::test
