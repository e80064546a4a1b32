// The field list against mutool's reading of the same files, on forms of
// three producers (pikepdf, Ghostscript with mutool, mutool alone), and
// forms of other producers filled, saved and read back by mutool and qpdf.
#include <set>
#include <sstream>

#include "field_fixture.h"

namespace orvo::test {
namespace {

const char* MutoolType(TPDFAcroFieldType type) {
  switch (type) {
    case PDFAcroFieldPushButton:
      return "button";
    case PDFAcroFieldCheckBox:
      return "checkbox";
    case PDFAcroFieldRadioButton:
      return "radiobutton";
    case PDFAcroFieldText:
      return "text";
    case PDFAcroFieldComboBox:
      return "combobox";
    case PDFAcroFieldListBox:
      return "listbox";
    case PDFAcroFieldSignature:
      return "signature";
    default:
      return "unknown";
  }
}

// Lines of read_widgets.js, one per widget.
std::vector<std::string> MutoolWidgets(const std::string& path, const std::string& password = "") {
  std::string command = "mutool run " + ShellQuote(Forms().Path("read_widgets.js")) + " " + ShellQuote(path);
  if (!password.empty()) command.append(" ").append(ShellQuote(password));
  const std::string out = RunTool(command);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FieldToolsTest : public FieldTest {
 protected:
  // The last component of an entry's full name, in UTF-8.
  std::string Label(uint32_t index) {
    bool unicode = false;
    int length = 0;
    const void* p = PDFAcroGetNameByIndex(doc, index, &unicode, &length);
    std::vector<uint16_t> units;
    for (int i = 0; i < length; ++i)
      units.push_back(unicode ? static_cast<const uint16_t*>(p)[i]
                              : ULWinAnsiToUnicode(static_cast<const uint8_t*>(p)[i]));
    size_t start = 0;
    for (size_t i = 0; i < units.size(); ++i)
      if (units[i] == '.') start = i + 1;
    return Utf8(units.data() + start, static_cast<int>(units.size() - start));
  }
};

TEST_F(FieldToolsTest, NamesTypesAndFlagsAgreeWithMutool) {
  ORVO_REQUIRE_TOOL("mutool");
  for (const char* file : {"form.pdf", "gs.pdf", "mu.pdf"}) {
    SCOPED_TRACE(file);
    Load(file);
    std::set<std::string> ours, theirs;
    for (uint32_t i = 0; i < static_cast<uint32_t>(PDFAcroGetCount(doc)); ++i)
      ours.insert(Label(i) + "|" + MutoolType(PDFAcroGetTypeByIndex(doc, i)) + "|" +
                  std::to_string(PDFAcroGetFlagsByIndex(doc, i)));
    for (const std::string& line : MutoolWidgets(Forms().Path(file)))
      theirs.insert(line.substr(0, line.rfind('|')));  // values differ: mutool inherits V
    EXPECT_EQ(ours, theirs);
    EXPECT_TRUE(errors.Take().empty());
  }
}

TEST_F(FieldToolsTest, FormsOfOtherProducersFilledAndSaved) {
  for (const char* tool : {"mutool", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  const struct {
    const char* file;
    std::vector<std::pair<const char*, const char*>> values;  // full name, value
    std::vector<std::string> widgets;                         // mutool's lines after the save
  } cases[] = {
      {"gs.pdf",
       {{"name", "Bob"}, {"size", "L"}},
       {"name|text|0|Bob", "agree|checkbox|0|Off", "size|combobox|131072|L"}},
      {"mu.pdf", {{"addr.city", "Springfield"}}, {"street|text|0|", "city|text|0|Springfield"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Load(c.file);
    for (const auto& [name, value] : c.values) {
      const int index = Index(name);
      ASSERT_GE(index, 0) << name;
      PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(index), value);
    }
    // Ghostscript's check box has no appearances, so no on state.
    if (std::string(c.file) == "gs.pdf") {
      PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(Index("agree")), "Yes");
      EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40014});
    }
    TempDir dir;
    const std::string path = dir.File("out.pdf");
    CommandResult check;
    ASSERT_NO_FATAL_FAILURE(SaveChecked(path, &check));
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(MutoolWidgets(path), c.widgets);
  }
}

}  // namespace
}  // namespace orvo::test
