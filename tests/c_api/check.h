/* The one check macro of the C clients: reports and counts, goes on. */
#ifndef ORVO_TESTS_C_API_CHECK_H
#define ORVO_TESTS_C_API_CHECK_H

#include <stdio.h>

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

#endif
