/*
 * Turns an error code into text of the form level name, then the message between " ( " and " )".
 * QNGetErrorStr takes the level from the code's bits 16 and up and the index from its low 16 bits,
 * then picks the message from that level's table. It writes the text with its NUL into an optional
 * buffer and returns the length without the NUL, so a caller can size a buffer with a first call
 * that passes null. api::Deliver uses it to build its exit line.
 */
#include <cstring>

#include "core/api.h"
#include "orvopdf/pp.h"

namespace {

// Indexed by level; must stay in the same order as kLevels.
constexpr const char* kLevelNames[] = {
    "General Level", "Cos Object Level", "File Level", "Page Level", "Document Level", "Signature Level",
};

// A text's position must equal the low 16 bits of its err constant; entry 7 belongs to
// kOutOfBound.
constexpr const char* kGeneral[] = {
    "No Error",
    "Other Error",
    "Not Enough Memory",
    "Cannot Open File",
    "Cannot Create File",
    "Cannot Receive File Size",
    "Cannot Create Map File",
    "Out Of Bound",
    "Cannot Change Capacity",
    "Cannot Receive Font Data",
    "Cannot Save Buffer To File",
    "Windows GDI Error",
    "Invalid Bitmap",
    "Invalid ipeg-image Quality",
    "Load PNG File Error",
    "Load TIFF File Error",
    "JBIG2 Error",
    "Load JPEG File Error",
    "Unsupported JPEG color space",
    "Not supported image format",
    "Load BMP File Error",
    "Unsupported bitmap compression",
    "I/O Error",
};

constexpr const char* kCos[] = {
    "No Error",
    "Other Error",
    "Invalid Object",
    "Not Cos Object",
    "Array Bounds",
    "Unterminated String",
    "Illegal Hex Character In Name",
    "Name Token Too Long",
    "Illegal Character",
    "Illegal Character In Hex String",
    "Command Token Too Long",
    "EOF Was Found",
    "Unknown Token Was Found",
    "Dictionary Key Have Not Name",
    "Unknown Stream Length",
    "Data Read",
    "Cannot Find End Of Stream",
    "Illegal Cos Object Was Found",
    "No Header",
    "Unsupported Version",
    "No Start XRef",
    "No Start Address",
    "Bad XRef",
    "Bad Trailer",
    "Unexpected End of Stream",
    "Corrupted XRef of Stream",
    "Invalid Encrypt Information",
    "Unsupported encrypt Algorithm",
    "Flate",
    "ASCII Hex",
    "ASCII 85",
    "Unsupported Filter Decode",
    "Unfiltered Stream Was Found",
    "Invalid Object Stream Dictionary",
    "Invalid Object Stream",
    "Invalid Image Format",
    "Invalid Font Format",
    "Cannot Insert Object With Parrent",
    "Cannot Insert Object From Other Document",
    "Direct Object Was Found",
};

// Codes of this level start at index 2; entries 0 and 1 are the shared texts.
constexpr const char* kFile[] = {
    "No Error",
    "Other Error",
    "Decrypted File",
    "Crypted File",
    "Corrupted Trailer",
    "Cannot Load Pages",
    "Document Not Contain Pages",
    "Corrupted File",
};

constexpr const char* kPage[] = {
    "No Error",
    "Other Error",
    "Invalid Rectangle Value",
    "Unicode Available For TrueType Font Only",
    "Cannot Create EMF File",
};

constexpr const char* kDocument[] = {
    "No Error",
    "Other Error",
    "Cannot Use This Color Device",
    "Cannot Use Bookmark Root",
    "Cannot Find First Bead",
    "Cannot Find Thread For Bead",
    "Cannot Find Current Bead",
    "Cannot Find Bead Rectangle",
    "Cannot Insert Name To Name Tree",
    "Not Compatible Action",
    "Invalid Handle Using",
    "Unknown Destination Type",
    "Invalid Annotation Item",
    "Cannot append color image as b/w mask",
    "Cannot compress color image with b/w compression",
    "Cannot compress b/w image with JPEG compression",
    "Not valid mask image ",
    "Cannot perform operation with current AcroForm object",
    "Cannot find state of AcroForm",
    "Invalid value for RadioBox or CheckBox",
    "Cannot change value for AcroForm",
    "Digital signature not appended to document",
    "Digital signature was appended to document",
};

constexpr const char* kSignature[] = {
    "No Error",     "Other Error",     "Invalid Object",  "Bad ASN1 Header",
    "Bad ASN1 Tag", "Length Mismatch", "Not Implemented", "Bad Password",
};

// Pairs a table with its length, so QNGetErrorStr can tell when an index runs past the end.
struct LevelTable {
  const char* const* messages;
  uint32_t count;
};

// N is deduced from the array, so the count follows any edit to a table.
template <size_t N>
constexpr LevelTable Table(const char* const (&t)[N]) {
  return {t, static_cast<uint32_t>(N)};
}

// A table's position here is its level number.
constexpr LevelTable kLevels[] = {Table(kGeneral), Table(kCos),      Table(kFile),
                                  Table(kPage),    Table(kDocument), Table(kSignature)};

}  // namespace

extern "C" ORVO_API uint32_t QNGetErrorStr(TPDFErrorCode code, char* buffer) {
  const uint32_t level = code >> 16;
  // 0x10002 gives level 1, index 2: Cos Object Level ( Invalid Object ).
  const uint32_t index = code & 0xFFFF;
  // Codes outside the tables get a text of the same shape, so callers
  // sizing by the result stay safe.
  const char* levelName = level < 6 ? kLevelNames[level] : "Unknown Level";
  // A known level with an index past its table keeps its level name, paired with Unknown Error.
  const char* message =
      (level < 6 && index < kLevels[level].count) ? kLevels[level].messages[index] : "Unknown Error";
  const size_t a = std::strlen(levelName), b = std::strlen(message);
  // With a null buffer, only the length is computed.
  if (buffer != nullptr) {
    std::memcpy(buffer, levelName, a);
    std::memcpy(buffer + a, " ( ", 3);
    std::memcpy(buffer + a + 3, message, b);
    // The three bytes copied are " )" and the NUL, so a + b + 6 bytes are written in all.
    std::memcpy(buffer + a + 3 + b, " )", 3);  // with the NUL
  }
  // The 5 counts " ( " and " )" but not the NUL. Code 0 gives 13 + 8 + 5 = 26, so its buffer needs
  // 27 bytes.
  return static_cast<uint32_t>(a + b + 5);
}
