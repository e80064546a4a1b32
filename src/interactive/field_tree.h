// A walk over a form's Fields tree, shared by whatever looks for fields in
// it. A file can nest its Kids as deep as it likes, lead them back to an
// ancestor and share one Kids array among many fields, so the walk keeps
// its own stack (in the context's memory) instead of recursing, and visits
// each node and walks each array once: its work grows with the size of
// the file, not with the depth or the sharing.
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

  // Calls visit(item, state) on each item of `fields` and of every Kids
  // array handed to Push, depth first, until visit returns true; true when
  // it did.
  template <typename Visit>
  bool Run(TCosObj* fields, const State& root, Visit&& visit) {
    stack_.clear();
    stack_.push_back(Frame{fields, 0, root});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= cos::ArrayCount(top.kids)) {
        stack_.pop_back();
        continue;
      }
      TCosObj* kid = cos::ArrayItem(top.kids, top.next++);
      const State state = top.state;
      if (visit(kid, state)) return true;  // may push, so `top` is not used past here
    }
    return false;
  }

  // Walks `kids` next, with what their parent passes on. An array of the
  // object table that was walked already (the Kids of another node too) is
  // not walked again: its items were visited then.
  void Push(TCosObj* kids, const State& state) {
    if (kids->indirect && !FirstVisit(kids)) return;
    stack_.push_back(Frame{kids, 0, state});
  }

  // False for a node already visited.
  bool FirstVisit(const TCosObj* node) { return seen_.insert(node).second; }

 private:
  struct Frame {
    TCosObj* kids;
    uint32_t next;
    State state;
  };
  ctx::Vector<Frame> stack_;
  std::unordered_set<const TCosObj*, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                     ctx::Allocator<const TCosObj*>>
      seen_;
};

}  // namespace orvo::interactive
