// The body of the Flate fuzz target, shared with the filter test that runs
// it over damaged streams: whichever decoder runs (libdeflate, or zlib,
// which takes every stream libdeflate does not finish cleanly), a stream
// gives the same bytes or the same error; and what it gives deflates with
// either encoder to data that inflates back to it. The one difference
// allowed: codes the format reserves (length symbols 286 and 287, distance
// symbols 30 and 31, and headers that count them), which zlib refuses and
// libdeflate decodes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "cos/filters.h"

namespace orvo::fuzz {

struct FlateOutcome {
  TPDFErrorCode code = 0;
  std::vector<uint8_t> bytes;
};

// Turns libdeflate off for one scope, whatever leaves it.
struct ZlibOnly {
  ZlibOnly() { cos::AllowLibdeflate(false); }
  ~ZlibOnly() { cos::AllowLibdeflate(true); }
  ZlibOnly(const ZlibOnly&) = delete;
  ZlibOnly& operator=(const ZlibOnly&) = delete;
};

namespace detail {

inline FlateOutcome InflateOnce(TPDFLib* lib, const uint8_t* data, size_t size, const cos::FilterParams& p) {
  static const uint8_t kNothing = 0;
  FlateOutcome o;
  core::StreamPtr in(
      core::StreamMemReadOnlyNew(lib, size > 0 ? data : &kNothing, static_cast<uint32_t>(size)));
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  try {
    cos::FlateDecode(in.get(), out.get(), p);
  } catch (const EngineError& e) {
    o.code = e.code;
    return o;
  }
  if (out->size > 0) o.bytes.assign(out->buffer, out->buffer + out->size);
  return o;
}

inline std::vector<uint8_t> Deflate(TPDFLib* lib, const std::vector<uint8_t>& data) {
  static const uint8_t kNothing = 0;
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, data.empty() ? &kNothing : data.data(),
                                                static_cast<uint32_t>(data.size())));
  core::StreamPtr out(cos::FlateEncode(in.get()));
  return out->size > 0 ? std::vector<uint8_t>(out->buffer, out->buffer + out->size) : std::vector<uint8_t>{};
}

// zlib's message for a stream it refuses; null when it decodes it.
inline std::string ZlibRefusal(const uint8_t* data, size_t size) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return "no zlib state";
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::vector<uint8_t> block(1 << 16);
  int status;
  do {
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    status = inflate(&z, Z_NO_FLUSH);
  } while (status == Z_OK);
  std::string why = status == Z_STREAM_END ? "" : z.msg != nullptr ? z.msg : "no message";
  inflateEnd(&z);
  return why;
}

// zlib's refusals of reserved codes.
inline bool RefusesReservedCode(const std::string& why) {
  return why == "invalid literal/length code" || why == "invalid distance code" ||
         why == "too many length or distance symbols";
}

}  // namespace detail

// Decodes `data` both ways with `p` and checks that they agree; `*fast`
// gets libdeflate's road's outcome.
inline bool InflateBothWaysAgree(TPDFLib* lib, const uint8_t* data, size_t size, const cos::FilterParams& p,
                                 FlateOutcome* fast, std::string* why) {
  *fast = detail::InflateOnce(lib, data, size, p);
  FlateOutcome slow;
  {
    ZlibOnly zlibOnly;
    slow = detail::InflateOnce(lib, data, size, p);
  }
  if (fast->code == 0 && slow.code == err::kFlate &&
      detail::RefusesReservedCode(detail::ZlibRefusal(data, size)))
    return true;
  if (fast->code != slow.code) {
    *why = "libdeflate's road raised " + std::to_string(fast->code) + ", zlib's " + std::to_string(slow.code);
    return false;
  }
  if (fast->bytes != slow.bytes) {
    *why = "the two roads decoded different bytes";
    return false;
  }
  return true;
}

// The target's input: the first byte picks the decode parameters (none, PNG
// rows or TIFF rows of a width it gives), the rest is the stream.
inline bool RunFlate(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size == 0 || size > (1u << 24)) return true;
  cos::FilterParams p;
  const uint8_t pick = data[0];
  if (pick % 3 != 0) {
    p.predictor = pick % 3 == 1 ? 12 : 2;
    p.columns = 1 + (pick / 3) % 16;
    p.colors = 1 + (pick / 48) % 4;
  }
  FlateOutcome fast;
  if (!InflateBothWaysAgree(lib, data + 1, size - 1, p, &fast, why)) return false;
  if (fast.code != 0 || p.predictor != 1) return true;
  const std::vector<uint8_t> ours = detail::Deflate(lib, fast.bytes);
  const std::vector<uint8_t> theirs = [&] {
    ZlibOnly zlibOnly;
    return detail::Deflate(lib, fast.bytes);
  }();
  for (const std::vector<uint8_t>* encoded : {&ours, &theirs}) {
    FlateOutcome back;
    if (!InflateBothWaysAgree(lib, encoded->data(), encoded->size(), p, &back, why)) return false;
    if (back.code != 0 || back.bytes != fast.bytes) {
      *why = encoded == &ours ? "libdeflate's encoding does not inflate back"
                              : "zlib's encoding does not inflate back";
      return false;
    }
  }
  return true;
}

}  // namespace orvo::fuzz
