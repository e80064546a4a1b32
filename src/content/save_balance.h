// How the q and Q operators of existing content pair up, so that drawing
// added after it can start from the page's initial graphics state however
// the content left the state stack: a stray Q would otherwise take the
// state saved for the new drawing, and a q left open would pass its state
// on to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stream.h"

namespace orvo::content {

struct SaveBalance {
  // Q operators met when no state of the content was saved: readers skip
  // them, and each would restore a state saved in front of the content.
  uint64_t unmatched;
  // States the content saves and does not restore (the unmatched Q
  // skipped), as they are open at its end.
  uint64_t open;
};

// Counts q and Q as a reader's content lexer meets them: in strings, hex
// strings, comments, names and inline image data they are not operators.
// Bytes come in pieces of any size (a token may be cut between two); the
// counter never allocates and never raises, whatever the bytes.
class SaveCounter {
 public:
  void Feed(const uint8_t* data, size_t size);
  // The end of one content stream of a page: the next is read after it as
  // if after a line break, as readers join them.
  void EndStream();
  SaveBalance Result() const { return SaveBalance{unmatched_, depth_}; }

 private:
  enum class Mode : uint8_t { kCode, kComment, kString, kStringEscape, kAngle, kHex, kImageData };
  void Code(uint8_t c);
  void ImageData(uint8_t c);
  void EndToken();

  Mode mode_ = Mode::kCode;
  uint64_t stringDepth_ = 0;
  // The token being read: its first bytes and its length; names are
  // operands and never an operator.
  char token_[2] = {};
  uint32_t tokenLength_ = 0;
  bool inToken_ = false, tokenIsName_ = false;
  // Between BI and ID, where ID opens the image data.
  bool imageDict_ = false;
  // How far the bytes of image data match a blank (or ">"), "E", "I" (0
  // to 3).
  uint8_t endMatch_ = 0;
  uint64_t depth_ = 0, unmatched_ = 0;
};

// Feeds every byte of `s` (from its start; its position is kept) and ends
// the stream. Raises only where reading the stream does.
void FeedStream(SaveCounter& counter, TULStream* s);

}  // namespace orvo::content
