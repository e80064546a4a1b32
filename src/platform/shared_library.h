// Third-party libraries that only some documents need (TIFF, PNG and JPEG
// images, installed fonts, Type 1 fonts) are opened when first used rather
// than with the engine: a program that only reads and writes PDF files maps
// none of them, nor the libraries they pull in, and starts in about half the
// time. Each user lists the functions it calls once, in an X-macro, and gets
// a table of them:
//
//   #define ORVO_TIFF_FUNCTIONS(X) X(TIFFClose) X(TIFFReadScanline)
//   ORVO_LIBRARY_API(TiffApi, Tiff, ORVO_SONAME_TIFF, ORVO_TIFF_FUNCTIONS)
//
// declares `struct TiffApi` with one member per function, of the function's
// own type and name; `const TiffApi* LoadTiffApi()`, which opens the
// library once per process (thread-safe) and returns null when the library
// or any of the functions cannot be found; and `const TiffApi& Tiff()`, the
// table itself, for code that runs once LoadTiffApi has returned it. The
// library stays open until the process ends.
#pragma once

namespace orvo::platform {

// The library of that file name (a soname such as "libtiff.so.6"), found
// the way the dynamic linker finds a program's libraries; null when it
// cannot be loaded. Opened once, never closed.
void* OpenLibrary(const char* soname);

// A function of an open library by name; null when it has none.
void* FindFunction(void* library, const char* name);

}  // namespace orvo::platform

// A member is declared by name, so the argument cannot be parenthesised.
#define ORVO_LIBRARY_API_MEMBER(f) decltype(&::f) f;  // NOLINT(bugprone-macro-parentheses)
#define ORVO_LIBRARY_API_FIND(f)                                                                            \
  if ((table.f = reinterpret_cast<decltype(&::f)>(::orvo::platform::FindFunction(library, #f))) == nullptr) \
    return nullptr;

#define ORVO_LIBRARY_API(Api, Accessor, soname, LIST)        \
  struct Api {                                               \
    LIST(ORVO_LIBRARY_API_MEMBER)                            \
  };                                                         \
  inline const Api* Load##Api() {                            \
    static const Api* const loaded = []() -> const Api* {    \
      static Api table;                                      \
      void* library = ::orvo::platform::OpenLibrary(soname); \
      if (library == nullptr) return nullptr;                \
      LIST(ORVO_LIBRARY_API_FIND)                            \
      return &table;                                         \
    }();                                                     \
    return loaded;                                           \
  }                                                          \
  inline const Api& Accessor() { return *Load##Api(); }
