// How existing content leaves what readers keep open across its end: the
// q and Q operators of the state stack, the text object, and marked-content
// sequences. Drawing added after it can then start from the page's initial
// graphics state however the content left them: a stray Q would otherwise
// take the state saved for the new drawing, a q left open would pass its
// state on to it, an open text object would hold the new paths, and an
// open sequence (a span with replacement text, an optional-content layer)
// would take the new drawing in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stream.h"

namespace orvo::content {

// How content leaves the text object: as it found it (no BT or ET in it),
// open (BT last) or closed (ET last).
enum class TextObject : uint8_t { kAsFound, kOpen, kClosed };

// Where content ends inside an inline image, which readers read on into
// the next stream: its dictionary (with arrays and dictionaries open in
// it, and a key that waits for its value), or its data.
enum class ImageCut : uint8_t { kNone, kDictionary, kData };

struct SaveBalance {
  // Q operators met when no state of the content was saved: readers skip
  // them, and each would restore a state saved in front of the content.
  uint64_t unmatched;
  // States the content saves and does not restore (the unmatched Q
  // skipped), as they are open at its end.
  uint64_t open;
  // EMC met when no sequence of the content was open, and the BMC and BDC
  // sequences still open at its end; they nest of their own, apart from q
  // and Q, as readers keep them.
  uint64_t unmatchedEnds;
  uint64_t marked;
  TextObject text;
  // The last stream ends inside a comment. Ghostscript ends it there, as
  // the count does; poppler and MuPDF read it on into the next stream,
  // whose first line is then part of it.
  bool commentCut;
  // Where the content ends inside operands, as content cut short often
  // does (in a TJ array, in one of its strings): poppler and MuPDF read on
  // into the next stream, whose operators then become part of them. The
  // literal string's open parentheses, or a hex string; and the arrays and
  // dictionaries open around it, the innermost in bit 0 of `dicts` (set
  // for a dictionary; past 64 levels the outer ones are taken for arrays).
  uint64_t stringDepth = 0;
  bool hexOpen = false;
  uint64_t containers = 0;
  uint64_t dicts = 0;
  // The open dictionaries whose last key still waits for its value, in
  // the bits of `dicts`: poppler takes whatever follows for keys of the
  // dictionary.
  uint64_t keysWaiting = 0;
  // An inline image the content ends inside; when that is its dictionary,
  // the arrays and dictionaries open in it as above, and whether a key at
  // its top waits for its value.
  ImageCut image = ImageCut::kNone;
  uint64_t imageContainers = 0;
  uint64_t imageDicts = 0;
  uint64_t imageKeysWaiting = 0;
  bool imageKeyWaiting = false;
  // The bytes of data the image still takes, as its dictionary gives them
  // (with null for the key that waits); kUnknownSize when the data end at
  // an EI instead.
  uint64_t imageBytesLeft = 0;

  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  friend bool operator==(const SaveBalance&, const SaveBalance&) = default;
};

// The balance of content `first` followed by content `next`, `first`
// ending at a boundary (SaveCounter::AtBoundary): what is left open of
// operands is what `next` leaves open.
SaveBalance Then(const SaveBalance& first, const SaveBalance& next);

// Counts q, Q, BT, ET, BMC, BDC and EMC as a reader's content lexer meets
// them: in strings, hex strings, comments, names and inline image data
// they are not operators. The data of an inline image without a filter is
// as long as its dictionary says (rows rounded up to whole bytes); filtered
// data, or data whose length the dictionary does not tell, ends at the
// first EI with a blank before it and a blank or the end after it that is
// followed by what lexes as content. Bytes come in pieces of any size (a
// token may be cut between two); the counter never allocates and never
// raises, whatever the bytes.
class SaveCounter {
 public:
  void Feed(const uint8_t* data, size_t size);
  // The end of one content stream of a page: the next is read after it as
  // if after a line break (a token or a comment ends there; a string or
  // inline image data go on).
  void EndStream();
  SaveBalance Result() const;
  // True where a stream may end or begin without reading on into the next
  // one: between tokens of plain content, outside strings, arrays,
  // dictionaries and inline images. Counts taken from such a point on
  // compose with Then.
  bool AtBoundary() const { return mode_ == Mode::kCode && !imageDict_ && !inToken_ && containers_ == 0; }
  // Takes content counted elsewhere from a boundary to a boundary as read
  // at this point, which must be a boundary.
  void Skip(const SaveBalance& counted) { balance_ = Then(balance_, counted); }
  // Takes such content as read in front of all this counter read, which
  // began at a boundary.
  void Prepend(const SaveBalance& counted) { balance_ = Then(counted, balance_); }
  // Continues with what `next` read from its start, as if this counter had
  // read it: this counter must stand at a boundary, and takes on where
  // `next` stands.
  void ContinueWith(const SaveCounter& next);
  // Bytes given to Feed so far (EndStream's line break included).
  uint64_t BytesFed() const { return fed_; }

 private:
  enum class Mode : uint8_t {
    kCode,
    kComment,
    kString,
    kStringEscape,
    kAngle,
    kHex,
    kImageSized,  // data of a known length
    kImageTail,   // after it, up to EI
    kImageData,   // data of an unknown length, up to a fitting EI
    kEndCheck,    // the bytes after a candidate EI
  };
  // A key of the inline image dictionary.
  enum class ImageKey : uint8_t { kOther, kWidth, kHeight, kBits, kSpace, kFilter, kMask };
  static constexpr uint32_t kTokenRoom = 16;
  // How far after a candidate EI the bytes are checked.
  static constexpr uint32_t kLookAhead = 32;

  void Step(uint8_t c);
  void Code(uint8_t c);
  void ImageData(uint8_t c);
  void ImageTail(uint8_t c);
  void EndToken();
  void Operator();
  void DictToken(bool isName);
  void OpenContainer(bool array);
  void CloseContainer();
  void OpenOperand(bool dict);
  void CloseOperand(bool dict);
  // An operand begins: a key or a value of the innermost dictionary.
  void OperandItem(bool isName);
  void ValueTaken();
  void StartImage();
  void StartImageData();
  // The data size the dictionary read so far gives, or kUnknownSize;
  // `keyIsNull` takes the key that waits for its value as given null.
  uint64_t ImageDataSize(bool keyIsNull) const;
  // Decides a candidate EI on the bytes after it, then reads them on.
  void Resolve(bool atEnd);

  Mode mode_ = Mode::kCode;
  uint64_t stringDepth_ = 0;
  // The token being read: its first bytes and its length; names are
  // operands and never an operator.
  char token_[kTokenRoom] = {};
  uint32_t tokenLength_ = 0;
  bool inToken_ = false, tokenIsName_ = false;
  // A ">" that may be the first of ">>".
  bool closePending_ = false;
  // Arrays and dictionaries of the content's operands (those of an inline
  // image dictionary are counted apart), as SaveBalance holds them.
  uint64_t containers_ = 0, dicts_ = 0, keysWaiting_ = 0;

  // Between BI and ID: where the dictionary is and what it says so far.
  // Sizes are -1 until given; 0 components means unknown.
  bool imageDict_ = false;
  bool expectKey_ = true;
  bool firstInContainer_ = false;
  ImageKey key_ = ImageKey::kOther, containerKey_ = ImageKey::kOther;
  uint32_t dictDepth_ = 0;
  // The kinds of the containers open in it and the keys that wait, as
  // for operands.
  uint64_t imageDicts_ = 0, imageKeysWaiting_ = 0;
  int64_t width_ = -1, height_ = -1, bits_ = -1;
  uint32_t components_ = 0;
  bool filtered_ = false, mask_ = false;

  // Image data: bytes left of a known length; how far bytes match the
  // end (a blank or ">", "E", "I": 0 to 3; in the tail "E", "I": 0 to 2);
  // the bytes read after a candidate EI.
  uint64_t dataLeft_ = 0;
  uint8_t endMatch_ = 0;
  uint8_t look_[kLookAhead] = {};
  uint32_t lookLength_ = 0;

  SaveBalance balance_{};
  uint64_t fed_ = 0;
};

// Feeds every byte of `s` (from its start; its position is kept) and ends
// the stream. Raises only where reading the stream does.
void FeedStream(SaveCounter& counter, TULStream* s);

}  // namespace orvo::content
