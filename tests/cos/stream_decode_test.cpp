// The decode chain and Flate compression of stream objects. The steps
// themselves are tested beside their code; here the chain around them.
#include "cos/stream_decode.h"

#include <zlib.h>

#include <csetjmp>
#include <vector>

#include "core/api.h"
#include "orvopdf/orvopdf.h"

#include "cos/parser.h"
#include "cos_fixture.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// zlib's compress writes a zlib stream that ends in its Adler-32 checksum; the buffer is sized by
// compressBound and then cut to the length compress reports.
std::string Deflate(const std::string& in) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
  out.resize(n);
  return out;
}

// Writes two uppercase digits per byte and ends with '>' but has no opening '<', because it builds
// ASCIIHexDecode data. For example, "AB" becomes "4142>".
std::string Hex(const std::string& in) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

std::string Bytes(TULStream* s) { return std::string(reinterpret_cast<char*>(s->buffer), s->size); }

class StreamDecodeTest : public DocTest {
 protected:
  // Builds "<<dict /Length n>>stream\n" + data + "\nendstream", with n the exact size of data, and
  // parses it as one object that the caller owns.
  TCosObj* ParseStream(const std::string& dict, const std::string& data) {
    const std::string text =
        "<<" + dict + " /Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
    core::StreamPtr s(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    cos::CosParser p{doc, s.get(), 1};
    return cos::ParseObject(&p);
  }
  // The decoded bytes, or "!" and the code.
  std::string Decode(TCosObj* stream) {
    // The decoded result must be a stream separate from the object's data, positioned at 0. A
    // refusal is shown as '!' followed by the code in five uppercase hex digits.
    try {
      core::StreamPtr out(cos::StreamDecode(lib, stream));
      EXPECT_NE(out.get(), stream->stm.data);
      EXPECT_EQ(core::StreamGetPosition(out.get()), 0u);
      return Bytes(out.get());
    } catch (const EngineError& e) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "!%05X", e.code);
      return buf;
    }
  }
};

TEST_F(StreamDecodeTest, ChainsParametersAndAbbreviations) {
  cos::NameNew(doc, true, A("AHx"));  // object 4, an indirect filter name
  // PNG rows of four bytes: Sub 1 1 1 1 -> 1 2 3 4, then None.
  const std::string png = std::string("\x01\x01\x01\x01\x01\x00\x05\x05\x05\x05", 10);
  const std::string pngOut = std::string("\x01\x02\x03\x04\x05\x05\x05\x05", 8);
  struct Case {
    const char* what;
    std::string dict, data, decoded;
  };
  // AHx, A85, Fl and RL stand in for full filter names, F for Filter and DP for DecodeParms, and
  // the full key wins when both are present. In "41 42 4>" blanks are ignored and the lone final
  // digit 4 is read as 40, giving '@'. A parameters array shorter than the filter list, or a
  // parameter that is not an integer, still decodes.
  const Case cases[] = {
      {"one name", "/Filter /ASCIIHexDecode", "41 42 4>", "AB@"},
      {"array, in order", "/Filter [/AHx /A85]", Hex("9jqo^~>"), "Man "},
      {"hex then inflate", "/Filter [/ASCIIHexDecode /FlateDecode]", Hex(Deflate("hello world")),
       "hello world"},
      {"abbreviated key", "/F /AHx", "414243>", "ABC"},
      {"full key wins", "/Filter /AHx /F /A85", "414243>", "ABC"},
      {"indirect name", "/Filter 4 0 R", "5A>", "Z"},
      {"parameters of a name", "/Filter /Fl /DecodeParms << /Predictor 12 /Columns 4 >>", Deflate(png),
       pngOut},
      {"parameters array for a name", "/Filter /Fl /DecodeParms [<< /Predictor 12 /Columns 4 >>]",
       Deflate(png), pngOut},
      {"parameters array for an array", "/Filter [/AHx /Fl] /DP [null << /Predictor 12 /Columns 4 >>]",
       Hex(Deflate(png)), pngOut},
      {"short parameters array", "/Filter [/AHx /Fl] /DecodeParms [null]", Hex(Deflate("abc")), "abc"},
      {"non-integer parameter", "/Filter /Fl /DecodeParms << /Predictor /Twelve >>", Deflate("abc"), "abc"},
      {"Crypt passes bytes on", "/Filter [/Crypt /AHx]", "4142>", "AB"},
      {"unsupported", "/Filter /DCTDecode", "x", "!1001F"},
      {"unsupported abbreviation", "/Filter [/AHx /RL]", "41>", "!1001F"},
      {"unknown name", "/Filter /NoSuchDecode", "x", "!1001F"},
      {"item not a name", "/Filter [/AHx 5]", "41>", "!10011"},
      {"bad data", "/Filter /AHx", "4X>", "!1001D"},
  };
  for (const Case& c : cases) {
    CosPtr s(ParseStream(c.dict, c.data));
    // The parser sets filtered when the dictionary has a filter.
    ASSERT_EQ(s->stm.filtered, 1) << c.what;
    EXPECT_EQ(Decode(s.get()), c.decoded) << c.what;
    // Decoding leaves the object's own raw bytes unchanged.
    EXPECT_EQ(Bytes(s->stm.data), c.data) << c.what << ": the stream object changed";
  }
}

// Flate data cut short or with a wrong checksum give what decoded, through
// the chain too, as zlib (here Python's) streams it out; reading content
// as readers draw it takes the head of any damaged data, which the plain
// decode refuses. The decode limit still holds.
TEST_F(StreamDecodeTest, DamagedFlateDataGiveWhatDecoded) {
  std::string text;
  // This makes 3000 drawing lines, much longer than the 1000-byte decode limit used at the end.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 1000) + " 0 5 5 re f\n";
  const std::string good = Deflate(text);
  // cut keeps the first half of the compressed bytes; badCheck flips one bit of the last byte,
  // which lies in the Adler-32 trailer.
  const std::string cut = good.substr(0, good.size() / 2);
  std::string badCheck = good;
  badCheck.back() ^= 1;
  // Python's zlib.decompressobj decodes as much of the cut data as it can, which gives the
  // expected head.
  const ::orvo::test::Bytes pythonHead = Python(
      "import sys, zlib\nsys.stdout.buffer.write(zlib.decompressobj().decompress(sys.stdin.buffer.read()))\n",
      ::orvo::test::Bytes(cut.begin(), cut.end()));
  const std::string head(pythonHead.begin(), pythonHead.end());
  ASSERT_GT(head.size(), 0u);
  ASSERT_LT(head.size(), text.size());
  // decoded is what StreamDecodeHead must give and plain is what StreamDecode must give. Data that
  // is not Flate gives an empty head but is refused by the plain decode.
  const struct {
    const char* what;
    std::string dict, data, decoded, plain;
  } cases[] = {
      {"cut short", "/Filter /FlateDecode", cut, head, head},
      {"a wrong checksum", "/Filter /FlateDecode", badCheck, text, text},
      {"cut short after a step", "/Filter [/AHx /Fl]", Hex(cut), head, head},
      {"not Flate data", "/Filter /FlateDecode", "plain text", "", "!1001C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CosPtr s(ParseStream(c.dict, c.data));
    EXPECT_EQ(Decode(s.get()), c.plain);
    core::StreamPtr read(cos::StreamDecodeHead(lib, s.get()));
    EXPECT_EQ(Bytes(read.get()), c.decoded);
    EXPECT_EQ(core::StreamGetPosition(read.get()), 0u);
  }
  CosPtr whole(ParseStream("/Filter /FlateDecode", good));
  // With the limit at 1000 bytes, decoding the full text raises kFlate. StreamClose would free a
  // result if one came back.
  lib.get()->decodeLimit = 1000;
  EXPECT_EQ(CodeOf([&] { core::StreamClose(cos::StreamDecodeHead(lib, whole.get())); }), err::kFlate);
}

TEST_F(StreamDecodeTest, Refusals) {
  CosPtr plain(ParseStream("/Filter /AHx", "41>"));
  // With filtered cleared, the Filter entry is ignored and the decode refuses the stream.
  plain->stm.filtered = 0;
  EXPECT_EQ(Decode(plain.get()), "!10020");
  CosPtr odd(ParseStream("", "abc"));
  odd->stm.filtered = 1;
  // A Filter that is an integer is refused, and an object that is not a stream raises
  // kInvalidObject.
  cos::DictAppend(odd.get(), A("Filter"), Int(3));
  EXPECT_EQ(Decode(odd.get()), "!10011");
  CosPtr notStream(cos::DictNew(doc, false, 0));
  EXPECT_EQ(CodeOf([&] { core::StreamClose(cos::StreamDecode(lib, notStream.get())); }), err::kInvalidObject);
}

// Records each delivered code in the vector passed as userData.
void* NoteCode(TPDFLib*, TPDFErrorCode code, void* userData) {
  static_cast<std::vector<TPDFErrorCode>*>(userData)->push_back(code);
  return nullptr;
}

// The exported call refuses a plain stream without unwinding; the caller
// must see the same delivery as for any raise: callback, frame, or a throw
// to the engine when the call is nested.
TEST_F(StreamDecodeTest, ExportedRefusalOfAPlainStreamIsDeliveredLikeARaise) {
  CosPtr plain(ParseStream("", "abc"));
  ASSERT_EQ(plain->stm.filtered, 0);
  std::vector<TPDFErrorCode> codes;
  // The callback route: the call returns nullptr, the callback sees the code once, and the last
  // error is set.
  lib.get()->errorCallback = NoteCode;
  lib.get()->userData = &codes;
  EXPECT_EQ(CosStreamDecode(lib, plain.get()), nullptr);
  EXPECT_EQ(codes, std::vector<TPDFErrorCode>{err::kUnfilteredStream});
  EXPECT_EQ(PPGetLastError(lib), err::kUnfilteredStream);

  lib.get()->lastError = 0;
  // volatile keeps returned reliable after the longjmp back to setjmp. Because the raise jumps to
  // the frame, returned stays false, the frame is popped (frameDepth 0), and the callback is not
  // called.
  volatile bool returned = false;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    CosStreamDecode(lib, plain.get());
    returned = true;
    PPPopExceptionBuffer(lib);
  }
  EXPECT_FALSE(returned);
  EXPECT_EQ(PPGetLastError(lib), err::kUnfilteredStream);
  EXPECT_EQ(lib.get()->frameDepth, 0u);
  EXPECT_EQ(codes.size(), 1u);  // the frame took it

  // Nested inside CallVoid, nothing escapes to CodeOf, and the outermost call delivers the code to
  // the callback once.
  EXPECT_EQ(CodeOf([&] { api::CallVoid(lib, [&] { CosStreamDecode(lib, plain.get()); }); }), 0);
  EXPECT_EQ(codes.size(), 2u);  // outermost call delivered it once
  EXPECT_EQ(CodeOf([&] {
              // Under a NestingGuard the code reaches the C++ caller as an EngineError; the
              // callback is not called, and the nesting count is back to 0 afterwards.
              api::NestingGuard nested(lib);
              CosStreamDecode(lib, plain.get());
            }),
            err::kUnfilteredStream);
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_EQ(lib.get()->apiNesting, 0u);
  // Cleared because userData points at codes, a local that goes out of scope when the test ends.
  lib.get()->errorCallback = nullptr;
}

TEST_F(StreamDecodeTest, EmptyChainGivesANewStream) {
  // An empty filter array leaves filtered at 0. Forcing it to 1 shows that an empty chain gives a
  // new stream holding the raw bytes read from the start, while the data's own position of 2 stays
  // unchanged.
  CosPtr s(ParseStream("/Filter []", "raw"));
  EXPECT_EQ(s->stm.filtered, 0);
  s->stm.filtered = 1;
  core::StreamSetPosition(s->stm.data, 2);
  EXPECT_EQ(Decode(s.get()), "raw");
  EXPECT_EQ(core::StreamGetPosition(s->stm.data), 2u);
}

TEST_F(StreamDecodeTest, FlateEncodingGoesInFrontOfExistingFilters) {
  struct Case {
    std::string dict, data, filterText, paramsText;
  };
  const std::string png = std::string("\x01\x01\x01\x01\x01\x00\x05\x05\x05\x05", 10);
  // FlateDecode goes first. A single filter becomes an array, and abbreviated keys are replaced by
  // full ones. Existing parameters get null in front, and parameters with no filter are dropped.
  const Case cases[] = {
      {"", "plain data", "/FlateDecode", ""},
      {"/DecodeParms << /Predictor 12 >>", "stale parameters dropped", "/FlateDecode", ""},
      {"/Filter /AHx", "414243>", "[ /FlateDecode/AHx]", ""},
      {"/F [/AHx /A85]", Hex("9jqo^~>"), "[ /FlateDecode/AHx/A85]", ""},
      {"/Filter /Fl /DP << /Predictor 12 /Columns 4 >>", Deflate(png), "[ /FlateDecode/Fl]",
       "[ null<</Predictor 12/Columns 4>>]"},
  };
  for (const Case& c : cases) {
    CosPtr s(ParseStream(c.dict, c.data));
    // This is the content before encoding: the decoded bytes if the stream was filtered, otherwise
    // the raw data.
    const std::string before = s->stm.filtered ? Decode(s.get()) : c.data;
    cos::StreamFlateEncode(lib, s.get());
    EXPECT_EQ(s->stm.filtered, 1);
    EXPECT_EQ(TextOf(cos::DictValueByName(s.get(), A("Filter"))), c.filterText) << c.dict;
    TCosObj* params = cos::DictValueByName(s.get(), A("DecodeParms"));
    EXPECT_EQ(params->type == CosTypeNull ? "" : TextOf(params), c.paramsText) << c.dict;
    EXPECT_EQ(cos::DictValueByName(s.get(), A("F"))->type, CosTypeNull);
    EXPECT_EQ(cos::DictValueByName(s.get(), A("DP"))->type, CosTypeNull);
    EXPECT_EQ(Decode(s.get()), before) << c.dict;
  }
  CosPtr notStream(Int(1));
  // A non-stream object is left alone and raises nothing.
  cos::StreamFlateEncode(lib, notStream.get());  // ignored
}

TEST_F(StreamDecodeTest, QpdfDecodesWhatWeEncoded) {
  ORVO_REQUIRE_TOOL("qpdf");
  CosPtr s(ParseStream("/Filter /AHx", Hex("content decoded by qpdf")));
  cos::StreamFlateEncode(lib, s.get());
  // Length is set after encoding, because encoding changes the data's size.
  cos::DictAppend(s.get(), A("Length"), Int(static_cast<int32_t>(s->stm.data->size)));
  PdfBuilder pdf;
  pdf.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.Set(3, TextOf(s.get()));
  pdf.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  const std::string dir = MakeScratchDir("cos_flate");
  WriteFileBytes(dir + "/f.pdf", pdf.bytes());
  // --filtered-stream-data makes qpdf print the data decoded through the whole chain.
  const CommandResult r = RunCommand("qpdf --show-object=3 --filtered-stream-data " + dir + "/f.pdf");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "content decoded by qpdf");
}

// Under system allocation one large block serves output after output:
// stream after stream decodes into the block the one before left, a small
// output between them moves out of it, and each output holds its own bytes.
TEST(StreamDecodeMemory, StreamAfterStreamDecodesIntoOneBlock) {
  // Uses its own library rather than the fixture's, so that only these decodes allocate large
  // outputs.
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  TPDFDoc* d = doc::Create(lib);
  std::vector<std::string> plain;
  std::vector<CosPtr> streams;
  // Three large texts and one of 2000 bytes, which is the small output between them.
  for (const size_t n : {300000u, 2000u, 250000u, 280000u}) {
    std::string text;
    while (text.size() < n)
      text += "BT /F1 12 Tf 72 " + std::to_string(text.size() % 997) + " Td (line) Tj ET\n";
    text.resize(n);
    const std::string data = Deflate(text);
    const std::string object = "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                               " >>stream\n" + data + "\nendstream";
    core::StreamPtr in(core::StreamMemReadOnlyNew(lib, object.data(), static_cast<uint32_t>(object.size())));
    cos::CosParser p{d, in.get(), 1};
    streams.emplace_back(cos::ParseObject(&p));
    core::StreamOwn(streams.back()->stm.data);
    plain.push_back(text);
  }
  const uint8_t* block = nullptr;
  // A second round checks that the same block is also reused across rounds.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < streams.size(); ++i) {
      SCOPED_TRACE(i);
      core::StreamPtr out(cos::StreamDecode(lib, streams[i].get()));
      EXPECT_EQ(Bytes(out.get()), plain[i]);
      // A small output has its capacity trimmed to its size, so it holds no spare space from the
      // block.
      if (plain[i].size() < 10000) {
        EXPECT_EQ(out->capacity, out->size);
        continue;
      }
      // The first large output's buffer is recorded. Each out is freed at the end of its
      // iteration, and every later large output must land at that same address.
      if (block == nullptr) block = out->buffer;
      EXPECT_EQ(out->buffer, block);
    }
  }
  // The streams are freed before the document is closed and the library is shut down.
  streams.clear();
  doc::Close(d);
  DonePDFLibrary(&lib);
}

TEST(StreamDecodeMemory, SurvivesEveryAllocationFailure) {
  const std::string text = "<< /Filter [/AHx /A85] /DecodeParms [null null] /Length 14 >>stream\n" +
                           Hex("9jqo^~>") + "\nendstream";
  // Runs the body repeatedly under allocation failures and expects the returned count to exceed
  // 50. On any exception the document is closed before the exception is rethrown.
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                core::StreamPtr in(
                    core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
                cos::CosParser p{d, in.get(), 1};
                CosPtr s(cos::ParseObject(&p));
                core::StreamPtr out(cos::StreamDecode(lib, s.get()));
                const std::string before = TextOf(s.get());
                try {
                  cos::StreamFlateEncode(lib, s.get());
                } catch (const EngineError&) {
                  // A failed FlateEncode must leave the stream's written text exactly as it was.
                  EXPECT_EQ(TextOf(s.get()), before) << "a failed encoding changed the stream";
                  throw;
                }
                core::StreamPtr again(cos::StreamDecode(lib, s.get()));
                EXPECT_EQ(Bytes(again.get()), "Man ");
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
