/*
 * Checks the text the COS writer produces for each kind of object, and checks that the measured
 * length matches what is written. TextOf gives the written text, and most tests compare it with an
 * exact expected string. Padding through minWidth is checked both for measuring and for writing,
 * including for an array inside a dictionary. Long stream data and strings, nested objects of many
 * kinds, undefined atoms and markers are checked for equal measured and written lengths, or for
 * the code they raise.
 */
#include "cos_fixture.h"
#include "document/object_table.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

class SerializerTest : public DocTest {};

TEST_F(SerializerTest, TextOfEachKind) {
  struct Case {
    // Each object is built inside the loop by a std::function, so it is created fresh and owned
    // there by a CosPtr.
    std::function<TCosObj*()> make;
    const char* text;
  };
  // The expected texts show the spacing rules. An array opens with "[ " and puts a blank only
  // where two tokens would otherwise run together: "1/A" and "2(x)" need none. In dictionaries a
  // blank appears only between a key and a number or keyword, as in "/N 5" and "/B true".
  const Case cases[] = {
      {[&] { return Int(-5); }, "-5"},
      {[&] { return Int(INT32_MIN); }, "-2147483648"},
      {[&] { return cos::RefNew(doc, 0, 0); }, "0 0 R"},
      {[&] { return cos::RefNew(doc, 4294967295u, 65535); }, "4294967295 65535 R"},
      {[&] { return cos::RealNew(doc, false, -0.5); }, "-0.5"},
      {[&] { return cos::BoolNew(doc, false, false); }, "false"},
      {[&] {
         TCosObj* a = cos::ArrayNew(doc, false, 0);
         cos::ArrayAppend(a, Int(1));
         cos::ArrayAppend(a, Name("A"));
         cos::ArrayAppend(a, Int(2));
         cos::ArrayAppend(a, Str("x"));
         return a;
       },
       "[ 1/A 2(x)]"},
      {[&] {
         TCosObj* d = cos::DictNew(doc, false, 0);
         cos::DictAppend(d, A("T"), Str("x"));
         cos::DictAppend(d, A("N"), Int(5));
         cos::DictAppend(d, A("B"), cos::BoolNew(doc, false, true));
         cos::DictAppend(d, A("D"), cos::DictNew(doc, false, 0));
         return d;
       },
       "<</T(x)/N 5/B true/D<<>>>>"},
      {[&] { return Str("a(b"); }, "(a\\(b)"},
      {[&] { return Str(std::string("\0\r\n)\\", 5)); }, "(\\000\\r\\n\\)\\\\)"},
      {[&] {
         TCosObj* s = Str("\x0a\xff");
         s->str.hex = 1;
         return s;
       },
       "<0aff>"},
      {[&] { return Name("A B#/(x)"); }, "/A#20B#23#2f#28x#29"},
      {[&] {
         // The expected text shows the stream layout: the dictionary, "stream" and CR LF, the
         // data, then LF and "endstream".
         TCosObj* s = cos::StreamNew(doc, false, 1);
         cos::DictAppend(s, A("Length"), Int(3));
         core::StreamWrite(s->stm.data, "abc", 3);
         return s;
       },
       "<</Length 3>>stream\r\nabc\nendstream"},
      // A keyword keeps its text and its separator.
      {[&] {
         TCosObj* d = cos::DictNew(doc, false, 0);
         cos::DictAppend(d, A("A"), cos::KeywordNew(doc, "foo"));
         return d;
       },
       "<</A foo>>"},
      {[&] {
         TCosObj* a = cos::ArrayNew(doc, false, 0);
         cos::ArrayAppend(a, Name("A"));
         cos::ArrayAppend(a, cos::KeywordNew(doc, "bar"));
         return a;
       },
       "[ /A bar]"},
      {[&] { return cos::ArrayNew(doc, false, 0); }, "[ ]"},
  };
  for (const Case& c : cases) {
    CosPtr o(c.make());
    EXPECT_EQ(TextOf(o.get()), c.text);
  }
}

TEST_F(SerializerTest, PageDictionaryLayout) {
  TCosObj* page = cos::DictNew(doc, true, 0);
  cos::DictAppend(page, A("Type"), Name("Page"));
  // Object 2, taken from the document, is written as the reference "2 0 R", not inline.
  cos::DictAppend(page, A("Parent"), doc::GetFromDoc(doc, 2));
  TCosObj* box = cos::ArrayNew(doc, false, 4);
  for (int v : {0, 0, 612, 792}) cos::ArrayAppend(box, Int(v));
  cos::DictAppend(page, A("MediaBox"), box);
  cos::DictAppend(page, A("Contents"), cos::RefNew(doc, 5, 0));
  EXPECT_EQ(TextOf(page), "<</Type/Page/Parent 2 0 R/MediaBox[ 0 0 612 792]/Contents 5 0 R>>");
}

TEST_F(SerializerTest, MinimumWidthPadsAndMeasures) {
  CosPtr a(cos::ArrayNew(doc, false, 4));
  for (int32_t v : {0, 2147483647, 2147483647, 2147483647}) cos::ArrayAppend(a.get(), Int(v));
  // 37 = "[ " (2) + "0" (1) + three × " 2147483647" (33) + "]" (1).
  EXPECT_EQ(cos::SerializedLength(a.get()), 37u);
  a->arr.minWidth = 37;
  // minWidth survives ArrayClear. The new text is only 19 bytes, so 18 blanks pad it to 37.
  cos::ArrayClear(a.get());
  for (int32_t v : {0, 1200, 3400, 5600}) cos::ArrayAppend(a.get(), Int(v));
  EXPECT_EQ(TextOf(a.get()), "[ 0 1200 3400 5600]" + std::string(18, ' '));
  // A padded array inside a dictionary pads from its own bracket.
  CosPtr d(cos::DictNew(doc, false, 0));
  a->arr.minWidth = 25;
  cos::DictAppend(d.get(), A("ByteRange"), a.release());
  // With minWidth 25 the 19-byte array gets 6 blanks after its own bracket, placed before ">>".
  EXPECT_EQ(TextOf(d.get()), "<</ByteRange[ 0 1200 3400 5600]      >>");
}

TEST_F(SerializerTest, LargeStreamsAndStringsGoThroughTheBuffer) {
  CosPtr s(cos::StreamNew(doc, false, 0));
  std::string data(100000, 'z');
  core::StreamWrite(s->stm.data, data.data(), static_cast<uint32_t>(data.size()));
  cos::DictAppend(s.get(), A("Note"), Str(std::string(9000, '(')));
  const std::string text = TextOf(s.get());
  // 100000 data bytes, then 18 for "stream\r\n" and "\nendstream", 4 for "<<" and ">>", 5 for
  // "/Note", and 18002 for the string, where each of its 9000 '(' is written as two bytes.
  EXPECT_EQ(text.size(), 100000u + 18 + 4 + 5 + 18002);
  EXPECT_EQ(text.substr(text.size() - 10), "\nendstream");
}

// The measured length is what the writer writes, byte for byte, for every
// kind of text: later writers reserve and place objects by it.
TEST_F(SerializerTest, MeasuredLengthIsWhatIsWritten) {
  // Each level puts a dictionary in the array of the level above, so depth 40 gives 40 levels. At
  // each level there is a key that needs '#' escaping, a real (negative zero at i = 0), a
  // reference above 65535 with generation 3, and a string of i ')' characters that each need
  // escaping.
  auto nested = [&](int depth) {
    TCosObj* top = cos::ArrayNew(doc, false, 0);
    TCosObj* cur = top;
    for (int i = 0; i < depth; ++i) {
      TCosObj* d = cos::DictNew(doc, false, 0);
      cos::DictAppend(d, A("K#"), cos::RealNew(doc, false, i * -1.0625));
      cos::DictAppend(d, A("R"), cos::RefNew(doc, 70000u + i, 3));
      TCosObj* a = cos::ArrayNew(doc, false, 0);
      cos::ArrayAppend(a, cos::NullNew(doc));
      cos::ArrayAppend(a, Str(std::string(i, ')')));
      cos::DictAppend(d, A("A"), a);
      cos::ArrayAppend(cur, d);
      cur = a;
    }
    return top;
  };
  auto hex = [&](size_t n) {
    // The string is n copies of one byte above 127, written in hex; n = 0 gives an empty hex
    // string.
    TCosObj* s = Str(std::string(n, '\x9c'));
    s->str.hex = 1;
    return s;
  };
  auto stream = [&](size_t n) {
    TCosObj* s = cos::StreamNew(doc, false, 0);
    TCosObj* range = cos::ArrayNew(doc, false, 0);
    // The padded range sits inside a stream dictionary, beside a key and a name that both need
    // escaping; the data is n line feeds.
    range->arr.minWidth = 40;
    cos::ArrayAppend(range, Int(0));
    cos::ArrayAppend(range, Int(INT32_MAX));
    cos::DictAppend(s, A("ByteRange"), range);
    cos::DictAppend(s, A("Name with blanks/and(parens)"), Name("#x y"));
    const std::string data(n, '\n');
    core::StreamWrite(s->stm.data, data.data(), static_cast<uint32_t>(data.size()));
    return s;
  };
  std::string mixed;
  // Every seventh byte is a backslash; of the rest, every fifth is NUL and the others are 'a'. At
  // i = 0 and each multiple of 35, the backslash wins.
  for (int i = 0; i < 6000; ++i) mixed += static_cast<char>(i % 7 == 0 ? '\\' : i % 5 == 0 ? '\0' : 'a');
  const std::function<TCosObj*()> cases[] = {
      [&] { return nested(1); },
      [&] { return nested(40); },
      [&] { return hex(0); },
      [&] { return hex(255); },
      [&] { return hex(3000); },
      [&] { return Str(mixed); },
      [&] { return Str(""); },
      [&] { return Name(std::string(300, '%').c_str()); },
      [&] { return stream(0); },
      [&] { return stream(5000); },
      [&] {
        TCosObj* a = cos::ArrayNew(doc, false, 0);
        for (double v : {0.0, -0.00001, 0.29, 32767.5, -40000.5, 1e300, -1e300, 123.45678})
          cos::ArrayAppend(a, cos::RealNew(doc, false, v));
        return a;
      },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CosPtr o(cases[i]());
    core::StreamPtr out(core::StreamMemNew(lib, 0));
    // One byte is written first, hence the + 1 below.
    core::StreamWrite(out.get(), "%", 1);  // the length does not depend on where writing starts
    cos::WriteToStream(o.get(), out.get());
    EXPECT_EQ(cos::SerializedLength(o.get()) + 1u, out->size) << "case " << i;
  }
}

TEST_F(SerializerTest, BadAtomsAndMarkersRaise) {
  // A name built on atom 999999 makes both measuring and writing raise kOutOfBound.
  CosPtr n(cos::NameNew(doc, false, 999999));
  EXPECT_EQ(CodeOf([&] { cos::SerializedLength(n.get()); }), err::kOutOfBound);
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  EXPECT_EQ(CodeOf([&] { cos::WriteToStream(n.get(), out.get()); }), err::kOutOfBound);
  // Measuring a close marker raises kInvalidObject.
  CosPtr m(cos::MarkerNew(doc, cos::kMarkerClose, 1));
  EXPECT_EQ(CodeOf([&] { cos::SerializedLength(m.get()); }), err::kInvalidObject);
}

}  // namespace
}  // namespace orvo::test
