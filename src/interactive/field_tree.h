// A walk over a form's Fields tree, shared by whatever looks for fields in
// it. A file can nest its Kids as deep as it likes and lead them back to an
// ancestor, so the walk keeps its own stack instead of recursing and lets
// each node be visited once.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "core/memory.h"
#include "cos/cos_object.h"

namespace orvo::interactive {

// `State` is what a node passes on to its kids.
template <typename State>
class FieldTreeWalk {
 public:
  explicit FieldTreeWalk(TPDFLib* lib)
      : stack_(ctx::MakeVector<Frame>(lib)),
        seen_(16, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
              ctx::Allocator<const TCosObj*>(lib)) {}

  // Calls visit(item, state, depth) on each item of `fields` (depth 0) and
  // of every Kids array handed to Push, depth first, until visit returns
  // true; true when it did.
  template <typename Visit>
  bool Run(TCosObj* fields, const State& root, Visit&& visit) {
    stack_.clear();
    stack_.push_back(Frame{fields, 0, 0, root});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= cos::ArrayCount(top.kids)) {
        stack_.pop_back();
        continue;
      }
      TCosObj* kid = cos::ArrayItem(top.kids, top.next++);
      const State state = top.state;
      const uint32_t depth = top.depth;
      if (visit(kid, state, depth)) return true;  // may push, so `top` is not used past here
    }
    return false;
  }

  // Walks `kids` next, with what their parent passes on.
  void Push(TCosObj* kids, uint32_t depth, const State& state) {
    stack_.push_back(Frame{kids, 0, depth, state});
  }

  // False for a node already visited.
  bool FirstVisit(const TCosObj* node) { return seen_.insert(node).second; }

 private:
  struct Frame {
    TCosObj* kids;
    uint32_t next;
    uint32_t depth;
    State state;
  };
  ctx::Vector<Frame> stack_;
  std::unordered_set<const TCosObj*, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                     ctx::Allocator<const TCosObj*>>
      seen_;
};

}  // namespace orvo::interactive
