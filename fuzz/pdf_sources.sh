# shellcheck shell=bash
# Sourced by the PDF corpus scripts: the files their seeds start from, made
# by two independent producers.

# pdf_sources DIR PAGES ART CONTENT COPIES: DIR/gs.pdf, PAGES pages by
# Ghostscript, each with its number and the PostScript ART drawn on it;
# DIR/mutool.pdf, COPIES pages of the content stream CONTENT by mutool.
pdf_sources() {
  local dir=$1 pages=$2 art=$3 content=$4 copies=$5 src
  src=$(mktemp -d)
  cat >"$src/pages.ps" <<PS
%!PS
/Helvetica findfont 18 scalefont setfont
1 1 $pages { /n exch def 72 700 moveto (Page ) show n 3 string cvs show
  $art showpage } for
PS
  printf '%s\n' "$content" >"$src/content.txt"
  ps2pdf "$src/pages.ps" "$dir/gs.pdf"
  local args=()
  for _ in $(seq "$copies"); do args+=("$src/content.txt"); done
  mutool create -o "$dir/mutool.pdf" "${args[@]}"
  rm -rf "$src"
}
