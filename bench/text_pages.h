/* The text both page writers set: a few paragraphs of words drawn from a
   fixed list by a fixed sequence, different on every page. */
#ifndef ORVO_BENCH_TEXT_PAGES_H
#define ORVO_BENCH_TEXT_PAGES_H

#include <stdio.h>
#include <string.h>

static const char* const kBenchWords[] = {
    "the",      "quick",     "brown", "fox",     "jumps",    "over",      "lazy",   "dog",     "paragraph",
    "wrapped",  "text",      "box",   "line",    "width",    "measured",  "font",   "program", "subset",
    "document", "page",      "after", "before",  "between",  "character", "glyph",  "advance", "spacing",
    "height",   "returning", "count", "written", "continue", "another",   "region", "a",       "of",
    "and",      "to",        "in",    "is",      "it",       "that",
};

/* Fills `out` (room bytes) with the text of page `page`. */
static void BenchPageText(unsigned page, char* out, size_t room) {
  unsigned state = page * 2654435761u + 12345u;
  size_t n = (size_t)snprintf(out, room, "Page %u. ", page + 1);
  int words = 0;
  while (n + 16 < room && words < 520) {
    const char* w;
    state = state * 1103515245u + 12345u;
    w = kBenchWords[(state >> 16) % (sizeof kBenchWords / sizeof kBenchWords[0])];
    memcpy(out + n, w, strlen(w));
    n += strlen(w);
    ++words;
    out[n++] = (words % 90 == 0) ? '\n' : ' ';
  }
  out[n] = '\0';
}

#endif
