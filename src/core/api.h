// The exported boundary and the trampoline for calls out to client code.
//
// Every exported function runs its body through api::Call. The outermost
// call on a context catches the engine's exception, leaves the catch block,
// and then delivers the code as callers expect: long-jump to the innermost
// pushed frame, else the error callback (and return the fallback), else
// exit(1). Nested calls just let exceptions pass.
//
// Client callbacks (custom streams, allocators) run through CallClient,
// which arms a real frame so a client may raise with PPCallException; the
// jump lands in the trampoline, which rethrows as an EngineError.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "core/context.h"
#include "core/error.h"

namespace orvo::api {

// Delivers `code` by the raise steps. Returns only when the error callback
// was called and returned; its result is passed back.
void* Deliver(TPDFLib* lib, TPDFErrorCode code);

// The frame array always keeps one free slot beyond the frames in use, so
// that growing it can itself run guarded (in that slot) and a push made
// inside the engine never calls the client unprotected. ReserveFrame makes
// sure a push leaves a free slot behind, growing the array when it would
// not; it returns 0, or the code that stopped the growth.
TPDFErrorCode ReserveFrame(TPDFLib* lib);

// Spans code that recovers from an error the engine raised itself (a
// reader falling back, an optional part given up): the raise stored its
// code as the last error, and a caller whose call then succeeds would read
// that code as the outcome. The last error comes back as it was when the
// scope ends normally; an exception that leaves the scope keeps the code
// it carries.
class KeepLastError {
 public:
  explicit KeepLastError(TPDFLib* lib)
      : lib_(lib), code_(lib->lastError), unwinding_(std::uncaught_exceptions()) {}
  ~KeepLastError() {
    if (std::uncaught_exceptions() <= unwinding_) lib_->lastError = code_;
  }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  TPDFLib* lib_;
  TPDFErrorCode code_;
  int unwinding_;
};

struct NestingGuard {
  TPDFLib* lib;
  explicit NestingGuard(TPDFLib* l) : lib(l) { ++lib->apiNesting; }
  ~NestingGuard() { --lib->apiNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

template <class R, class F>
R Call(TPDFLib* lib, R fallback, F&& body) {
  if (lib == nullptr) return fallback;
  if (lib->apiNesting > 0) {
    NestingGuard guard(lib);
    return body();
  }
  TPDFErrorCode code = 0;
  try {
    NestingGuard guard(lib);
    return body();
  } catch (const EngineError& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    code = err::kNotEnoughMemory;
  } catch (const abi::__forced_unwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (...) {
    // Nothing else may cross into the caller's C frames.
    code = err::kOtherError;
  }
  Deliver(lib, code);
  return fallback;
}

// Fails an exported call with `code` as Call would after a raise, but
// without throwing when the call is outermost: for refusals a caller may
// meet once per object (such as decoding a stream that has no filter),
// where unwinding would cost more than the whole call.
template <class R>
R Refuse(TPDFLib* lib, R fallback, TPDFErrorCode code) {
  if (lib->apiNesting > 0) Raise(lib, code);
  Deliver(lib, code);
  return fallback;
}

template <class F>
void CallVoid(TPDFLib* lib, F&& body) {
  Call<int>(lib, 0, [&] {
    body();
    return 0;
  });
}

// How the per-handle boundary finds a handle's context. Each folder that
// owns a handle type specialises it beside the type:
//   template <> struct Handle<TPDFDoc> {
//     static TPDFLib* Lib(TPDFDoc* d) { return d->head.lib; }
//   };
template <class H>
struct Handle;

// The per-handle boundary: returns `fallback` for a null handle, else runs
// `body` as Call does on the handle's context.
template <class H, class R, class F>
R CallOn(H* handle, R fallback, F&& body) {
  if (handle == nullptr) return fallback;
  return Call<R>(Handle<std::remove_const_t<H>>::Lib(handle), fallback, std::forward<F>(body));
}

template <class H, class F>
void CallOnVoid(H* handle, F&& body) {
  CallOn<H, int>(handle, 0, [&] {
    body();
    return 0;
  });
}

// Runs fn(arg) under the frame at the current depth, which must exist,
// with nesting reset: the one place client code is called. Returns false
// when the client raised; the code is then the context's last error.
bool RunInSlot(TPDFLib* lib, void (*fn)(void*), void* arg);

// RunInSlot after ReserveFrame; raises when the frame array cannot grow.
bool RunProtected(TPDFLib* lib, void (*fn)(void*), void* arg);

// Calls client code `f` (which must have only trivially destructible
// locals, such as a lambda forwarding to a function pointer) so that a
// raise inside it becomes an EngineError here.
template <class F>
auto CallClient(TPDFLib* lib, F&& f) -> decltype(f()) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    struct Box {
      F* f;
    } box{&f};
    auto thunk = [](void* p) { (*static_cast<Box*>(p)->f)(); };
    if (!RunProtected(lib, thunk, &box)) throw EngineError{lib->lastError};
  } else {
    static_assert(std::is_trivially_copyable_v<R>);
    struct Box {
      F* f;
      R result;
    } box{&f, R{}};
    auto thunk = [](void* p) {
      Box* b = static_cast<Box*>(p);
      b->result = (*b->f)();
    };
    if (!RunProtected(lib, thunk, &box)) throw EngineError{lib->lastError};
    return box.result;
  }
}

}  // namespace orvo::api
