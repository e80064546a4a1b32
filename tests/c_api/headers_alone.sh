#!/usr/bin/env bash
# Every public header compiles on its own, first thing in a translation
# unit, as C99 and as C++ (facade.hpp as C++ only): a client includes only
# the header of the family it uses.
# Usage: headers_alone.sh <C compiler> <C++ compiler> <include folder>
set -u
cc=$1
cxx=$2
include=$3
failures=0
count=0
for header in "$include"/orvopdf/*.h "$include"/orvopdf/*.hpp; do
  name=$(basename "$header")
  # The typedef keeps a header of macros only from leaving the unit empty.
  unit="#include \"orvopdf/$name\"
typedef int orvo_header_alone;"
  if [[ $name == *.h ]]; then
    if ! printf '%s\n' "$unit" | "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
        -I"$include" -x c -; then
      echo "$name does not compile alone as C" >&2
      failures=$((failures + 1))
    fi
  fi
  if ! printf '%s\n' "$unit" | "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$include" -x c++ -; then
    echo "$name does not compile alone as C++" >&2
    failures=$((failures + 1))
  fi
  count=$((count + 1))
done
if [[ $count -eq 0 ]]; then
  echo "no headers found in $include/orvopdf" >&2
  exit 1
fi
echo "$count headers, $failures failures"
[[ $failures -eq 0 ]]
