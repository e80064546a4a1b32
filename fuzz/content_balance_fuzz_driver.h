// The body of the content balance fuzz target, shared with the counter's
// test that runs it over hostile content: whatever the bytes, the counter
// reads them without fault; cut into pieces anywhere it counts the same;
// and a stream that ends between tokens composes with the next as page
// paint boxes keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "content/save_balance.h"

namespace orvo::fuzz {

namespace detail {

inline bool SameBalance(const content::SaveBalance& a, const content::SaveBalance& b) { return a == b; }

// Two streams, the first `cut` bytes long, read in pieces of `piece` bytes.
inline content::SaveCounter Counted(const uint8_t* data, size_t size, size_t cut, size_t piece) {
  content::SaveCounter counter;
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, cut}, {cut, size}}) {
    for (size_t at = from; at < to; at += piece) counter.Feed(data + at, to - at < piece ? to - at : piece);
    counter.EndStream();
  }
  return counter;
}

}  // namespace detail

// The first byte chooses where the first of two streams ends; the rest is
// content.
inline bool RunContentBalance(const uint8_t* data, size_t size, std::string* why) {
  if (size == 0) return true;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  const size_t cut = n == 0 ? 0 : data[0] % (n + 1);
  const content::SaveCounter whole = detail::Counted(body, n, cut, n + 1);
  for (size_t piece : {1, 2, 7}) {
    const content::SaveCounter cutUp = detail::Counted(body, n, cut, piece);
    if (!detail::SameBalance(cutUp.Result(), whole.Result()) || cutUp.AtBoundary() != whole.AtBoundary()) {
      *why = "pieces of " + std::to_string(piece) + " count otherwise";
      return false;
    }
  }
  content::SaveCounter first;
  first.Feed(body, cut);
  first.EndStream();
  if (!first.AtBoundary()) return true;
  content::SaveCounter next;
  next.Feed(body + cut, n - cut);
  next.EndStream();
  if (!detail::SameBalance(content::Then(first.Result(), next.Result()), whole.Result())) {
    *why = "balances composed differ from the streams read together";
    return false;
  }
  first.ContinueWith(next);
  if (!detail::SameBalance(first.Result(), whole.Result()) || first.AtBoundary() != whole.AtBoundary()) {
    *why = "a counter continued with the next differs from the streams read together";
    return false;
  }
  return true;
}

}  // namespace orvo::fuzz
