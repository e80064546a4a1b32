// Error codes and the internal raise. Inside the engine every failure is a
// C++ exception carrying the code; the exported boundary turns it into the
// frame / callback / exit delivery that callers see.
#pragma once

#include <cstdint>
#include <new>

#include "orvopdf/types.h"

namespace orvo {

// Every engine failure is thrown as this. It carries only the code; api::Call and CodeOfCall catch
// it and pass that code on.
struct EngineError {
  TPDFErrorCode code;
};

// Stores the code as the last error and throws EngineError.
[[noreturn]] void Raise(TPDFLib* lib, TPDFErrorCode code);

namespace err {
// Level 0, General.
constexpr TPDFErrorCode kNoError = 0x00000;
// Each code holds its level in the bits from 16 up and its place in that level's message table in
// the low 16 bits. QNGetErrorStr in error_text.cpp splits a code that way, so each value must
// equal the position of its text there. Slots 0 and 1 of every level hold the shared No Error and
// Other Error texts.
constexpr TPDFErrorCode kOtherError = 0x00001;
// api::Call and CodeOfCall report std::bad_alloc with this code, and the atom table raises it when
// a size limit is passed.
constexpr TPDFErrorCode kNotEnoughMemory = 0x00002;
constexpr TPDFErrorCode kCannotOpenFile = 0x00003;
constexpr TPDFErrorCode kCannotCreateFile = 0x00004;
constexpr TPDFErrorCode kCannotReceiveFileSize = 0x00005;
constexpr TPDFErrorCode kCannotCreateMapFile = 0x00006;
// Level 0, index 7: QNGetErrorStr gives General Level ( Out Of Bound ).
constexpr TPDFErrorCode kOutOfBound = 0x00007;
constexpr TPDFErrorCode kCannotChangeCapacity = 0x00008;
constexpr TPDFErrorCode kCannotReceiveFontData = 0x00009;
constexpr TPDFErrorCode kCannotSaveBufferToFile = 0x0000A;
constexpr TPDFErrorCode kGdiError = 0x0000B;
constexpr TPDFErrorCode kInvalidBitmap = 0x0000C;
constexpr TPDFErrorCode kInvalidJpegQuality = 0x0000D;
constexpr TPDFErrorCode kLoadPngError = 0x0000E;
constexpr TPDFErrorCode kLoadTiffError = 0x0000F;
constexpr TPDFErrorCode kJbig2Error = 0x00010;
constexpr TPDFErrorCode kLoadJpegError = 0x00011;
constexpr TPDFErrorCode kUnsupportedJpegColorSpace = 0x00012;
constexpr TPDFErrorCode kUnsupportedImageFormat = 0x00013;
constexpr TPDFErrorCode kLoadBmpError = 0x00014;
constexpr TPDFErrorCode kUnsupportedBitmapCompression = 0x00015;
// Index 0x16, that is 22, is the last entry of the General table. A code added after it needs its
// text appended there, or it reads as Unknown Error.
constexpr TPDFErrorCode kIoError = 0x00016;
// Level 1, Cos Object.
constexpr TPDFErrorCode kCosOtherError = 0x10001;
// 0x10002 is level 1, index 2, the Cos table's Invalid Object; ULStringToAtom raises it for a null
// text and ULCachedAtom for a null key.
constexpr TPDFErrorCode kInvalidObject = 0x10002;
constexpr TPDFErrorCode kNotCosObject = 0x10003;
constexpr TPDFErrorCode kArrayBounds = 0x10004;
constexpr TPDFErrorCode kUnterminatedString = 0x10005;
constexpr TPDFErrorCode kIllegalHexInName = 0x10006;
constexpr TPDFErrorCode kNameTooLong = 0x10007;
constexpr TPDFErrorCode kIllegalCharacter = 0x10008;
constexpr TPDFErrorCode kIllegalHexString = 0x10009;
constexpr TPDFErrorCode kCommandTooLong = 0x1000A;
constexpr TPDFErrorCode kEofFound = 0x1000B;
constexpr TPDFErrorCode kUnknownToken = 0x1000C;
constexpr TPDFErrorCode kDictKeyNotName = 0x1000D;
constexpr TPDFErrorCode kUnknownStreamLength = 0x1000E;
constexpr TPDFErrorCode kDataRead = 0x1000F;
constexpr TPDFErrorCode kCannotFindEndOfStream = 0x10010;
constexpr TPDFErrorCode kIllegalCosObject = 0x10011;
constexpr TPDFErrorCode kNoHeader = 0x10012;
constexpr TPDFErrorCode kUnsupportedVersion = 0x10013;
constexpr TPDFErrorCode kNoStartXRef = 0x10014;
constexpr TPDFErrorCode kNoStartAddress = 0x10015;
constexpr TPDFErrorCode kBadXRef = 0x10016;
constexpr TPDFErrorCode kBadTrailer = 0x10017;
constexpr TPDFErrorCode kUnexpectedEndOfStream = 0x10018;
constexpr TPDFErrorCode kCorruptedXRefStream = 0x10019;
constexpr TPDFErrorCode kInvalidEncrypt = 0x1001A;
constexpr TPDFErrorCode kUnsupportedEncrypt = 0x1001B;
constexpr TPDFErrorCode kFlate = 0x1001C;
constexpr TPDFErrorCode kAsciiHex = 0x1001D;
constexpr TPDFErrorCode kAscii85 = 0x1001E;
constexpr TPDFErrorCode kUnsupportedFilter = 0x1001F;
constexpr TPDFErrorCode kUnfilteredStream = 0x10020;
constexpr TPDFErrorCode kInvalidObjStmDict = 0x10021;
constexpr TPDFErrorCode kInvalidObjStm = 0x10022;
constexpr TPDFErrorCode kInvalidImageFormat = 0x10023;
constexpr TPDFErrorCode kInvalidFontFormat = 0x10024;
constexpr TPDFErrorCode kObjectHasParent = 0x10025;
constexpr TPDFErrorCode kObjectFromOtherDoc = 0x10026;
// Index 0x27, that is 39, is the last entry of the Cos table.
constexpr TPDFErrorCode kDirectObjectFound = 0x10027;
// Level 2, File.
constexpr TPDFErrorCode kDecryptedFile = 0x20002;
// File codes start at index 2, after the two shared entries of the File table.
constexpr TPDFErrorCode kCryptedFile = 0x20003;
constexpr TPDFErrorCode kCorruptedTrailer = 0x20004;
constexpr TPDFErrorCode kCannotLoadPages = 0x20005;
constexpr TPDFErrorCode kNoPages = 0x20006;
constexpr TPDFErrorCode kCorruptedFile = 0x20007;
// Level 3, Page.
constexpr TPDFErrorCode kInvalidRectangle = 0x30002;
// Level 3 index 3, the fourth Page entry.
constexpr TPDFErrorCode kUnicodeTrueTypeOnly = 0x30003;
constexpr TPDFErrorCode kCannotCreateEmf = 0x30004;
// Level 4, Document.
constexpr TPDFErrorCode kCannotUseColorDevice = 0x40002;
constexpr TPDFErrorCode kCannotUseBookmarkRoot = 0x40003;
constexpr TPDFErrorCode kCannotFindFirstBead = 0x40004;
constexpr TPDFErrorCode kCannotFindThreadForBead = 0x40005;
constexpr TPDFErrorCode kCannotFindCurrentBead = 0x40006;
constexpr TPDFErrorCode kCannotFindBeadRect = 0x40007;
constexpr TPDFErrorCode kCannotInsertName = 0x40008;
constexpr TPDFErrorCode kNotCompatibleAction = 0x40009;
constexpr TPDFErrorCode kInvalidHandle = 0x4000A;
constexpr TPDFErrorCode kUnknownDestType = 0x4000B;
constexpr TPDFErrorCode kInvalidAnnotation = 0x4000C;
constexpr TPDFErrorCode kColorImageAsMask = 0x4000D;
constexpr TPDFErrorCode kColorImageBwCompression = 0x4000E;
constexpr TPDFErrorCode kBwImageJpeg = 0x4000F;
constexpr TPDFErrorCode kInvalidMaskImage = 0x40010;
constexpr TPDFErrorCode kAcroOperation = 0x40011;
constexpr TPDFErrorCode kAcroNoState = 0x40012;
constexpr TPDFErrorCode kAcroInvalidCheckValue = 0x40013;
constexpr TPDFErrorCode kAcroCannotChangeValue = 0x40014;
constexpr TPDFErrorCode kSignatureNotAppended = 0x40015;
constexpr TPDFErrorCode kSignatureAppended = 0x40016;
// Level 5, Signature.
constexpr TPDFErrorCode kSigOtherError = 0x50001;
// Level 5 is the last level with a table; a code of a higher level comes out as Unknown Level.
constexpr TPDFErrorCode kSigInvalidObject = 0x50002;
constexpr TPDFErrorCode kBadAsn1Header = 0x50003;
constexpr TPDFErrorCode kBadAsn1Tag = 0x50004;
constexpr TPDFErrorCode kLengthMismatch = 0x50005;
constexpr TPDFErrorCode kNotImplemented = 0x50006;
constexpr TPDFErrorCode kBadPassword = 0x50007;
}  // namespace err

// Runs `f` where no exception may leave (procedures handed to C libraries)
// and gives the code of what it raised, or 0. Memory the runtime could not
// give counts as the engine's own "Not Enough Memory"; anything else is
// "Other Error".
template <class F>
TPDFErrorCode CodeOfCall(F&& f) noexcept {
  // The function is noexcept, so every exception f throws must end here as a code. The code is
  // returned but not stored as the last error; an EngineError thrown by Raise has already stored
  // its own.
  try {
    f();
    return err::kNoError;
  } catch (const EngineError& e) {
    // Caught first so the engine's own code survives unchanged.
    return e.code;
  } catch (const std::bad_alloc&) {
    return err::kNotEnoughMemory;
  } catch (...) {
    // Any other exception has no code of its own and is reported as kOtherError.
    return err::kOtherError;
  }
}

}  // namespace orvo
