// Documents with form controls, saved in each layout and read back by
// independent tools: pikepdf for the objects (flattened into one line per
// key), qpdf for the structure, poppler for the rendered appearances.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/content_fixture.h"
#include "document/save.h"
#include "interactive/form_controls.h"
#include "support/tools.h"

namespace orvo::test {

enum class Layout { kLinearized, kPlain, kPacked };

inline const char* LayoutName(Layout l) {
  return l == Layout::kLinearized ? "linearized" : l == Layout::kPlain ? "plain" : "packed";
}

inline void SaveAs(TPDFDoc* doc, Layout layout, const std::string& path) {
  doc->linearized = layout == Layout::kLinearized;
  doc->packed = layout == Layout::kPacked;
  doc::SaveToFile(doc, path.c_str());
}

// What pikepdf reads of a file's form: widget -> key -> value text, plus
// the pseudo-widgets "doc" (version, Fields, DR fonts, DA check) and
// "page<n>" (Annots count). A widget is named by its T, or by its
// parent's T, a colon and its on state. Values: names /N, strings (text)
// or <hex> when not printable, numbers as %g, arrays [a b], dictionaries
// <</K v>> with sorted keys, streams as "stream", and pages, fields and
// widgets inside others as "ref".
inline constexpr char kFormDump[] = R"PY(
import sys, pikepdf
def r(o, inner=False):
    if isinstance(o, pikepdf.Stream): return 'stream'
    if inner and isinstance(o, pikepdf.Dictionary) and o.is_indirect and any(
            k in o for k in ('/Parent', '/Kids', '/Type')): return 'ref'
    if isinstance(o, pikepdf.Name): return str(o)
    if isinstance(o, pikepdf.String):
        b = bytes(o)
        if all(32 <= c < 127 for c in b): return '(' + b.decode('ascii') + ')'
        return '<' + b.hex() + '>'
    if isinstance(o, bool): return 'true' if o else 'false'
    if isinstance(o, int): return str(o)
    if isinstance(o, pikepdf.Array): return '[' + ' '.join(r(i, True) for i in o) + ']'
    if isinstance(o, pikepdf.Dictionary):
        return '<<' + ' '.join(k + ' ' + r(o[k], True) for k in sorted(o.keys())) + '>>'
    try: return '%g' % float(o)
    except Exception: return repr(o)
def tname(o):
    t = o.get('/T')
    if t is None: return None
    b = bytes(t)
    return b.decode('ascii') if all(32 <= c < 127 for c in b) else '<' + b.hex() + '>'
path = sys.argv[1]
password = sys.argv[2] if len(sys.argv) > 2 else ''
pdf = pikepdf.open(path, password=password)
out = []
root = pdf.Root
form = root.get('/AcroForm')
fields = []
dafonts = []
if form is not None:
    for f in form.get('/Fields', []):
        n = tname(f)
        kids = f.get('/Kids')
        fields.append((n if n is not None else '?') + ('*%d' % len(kids) if kids is not None else ''))
    drf = form.get('/DR', {}).get('/Font', {})
    out.append(('doc', 'DRFonts', '[' + ' '.join(sorted(drf.keys())) + ']'))
out.append(('doc', 'version', str(pdf.pdf_version)))
out.append(('doc', 'Fields', '[' + ' '.join(fields) + ']'))
infields = set()
if form is not None:
    for f in form.get('/Fields', []):
        infields.add(f.objgen)
        for k in f.get('/Kids', []): infields.add(k.objgen)
for pi, page in enumerate(pdf.pages):
    annots = page.obj.get('/Annots', [])
    out.append(('page%d' % pi, 'Annots', str(len(annots))))
    for a in annots:
        name = tname(a)
        if name is None:
            p = a.get('/Parent')
            on = [k for k in a.AP.N.keys() if k != '/Off'] if '/AP' in a else []
            name = (tname(p) if p is not None else '') + ':' + (on[0][1:] if on else '')
        for k in sorted(a.keys()):
            if k in ('/P', '/Parent'):
                v = a[k]
                out.append((name, k[1:], 'page%d' % [x.objgen for x in pdf.pages].index(v.objgen) if k == '/P' else '(' + str(tname(v)) + ')'))
                continue
            out.append((name, k[1:], r(a[k])))
        out.append((name, 'page', str(pi)))
        out.append((name, 'inFields', 'true' if a.objgen in infields else 'false'))
        if '/AP' in a:
            n = a.AP.N
            s = n if isinstance(n, pikepdf.Stream) else n[list(n.keys())[-1]]
            out.append((name, 'BBox', r(s.BBox)))
        if '/DA' in a:
            da = bytes(a.DA).decode('latin-1').split()
            font = da[0] if da else ''
            drf = form.get('/DR', {}).get('/Font', {}) if form is not None else {}
            out.append((name, 'DAfontInDR', 'true' if font in drf else 'false'))
for w, k, v in out: print(w + '\t' + k + '\t' + v)
)PY";

using FormDump = std::map<std::string, std::map<std::string, std::string>>;

inline FormDump ReadForm(const std::string& path, const std::string& password = "") {
  FormDump dump;
  std::vector<std::string> args{path};
  if (!password.empty()) args.push_back(password);
  std::istringstream lines(PythonOverFiles(kFormDump, args));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    dump[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return dump;
}

// The value, or "-" when the widget or key is missing.
inline std::string At(const FormDump& d, const std::string& widget, const std::string& key) {
  const auto w = d.find(widget);
  if (w == d.end()) return "-";
  const auto k = w->second.find(key);
  return k == w->second.end() ? "-" : k->second;
}

inline Raster RenderFile(const std::string& path, int page, int dpi, const std::string& password = "") {
  Raster r;
  const std::string out = path + ".render";
  const std::string p = std::to_string(page);
  const CommandResult run =
      RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + p + " -l " + p +
                 (password.empty() ? "" : " -upw " + ShellQuote(password)) +
                 " -singlefile -aa no -aaVector no " + ShellQuote(path) + " " + ShellQuote(out));
  EXPECT_EQ(run.status, 0) << run.output;
  if (run.status != 0) return r;
  const std::vector<uint8_t> ppm = ReadFileBytes(out + ".ppm");
  const std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32));
  int maxValue = 0, consumed = 0;
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxValue, &consumed) != 3) return r;
  r.rgb.assign(ppm.begin() + consumed + 1, ppm.end());
  return r;
}

// Gray level (0..255) of a rendered pixel, -1 outside.
inline int GrayAt(const Raster& r, int x, int y) {
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return -1;
  const size_t i = (static_cast<size_t>(y) * r.width + x) * 3;
  return (r.rgb[i] + r.rgb[i + 1] + r.rgb[i + 2]) / 3;
}

// Dark pixels (gray below 100) inside the page rectangle (points, PDF
// space) of a page `pageHeight` high rendered at `dpi`.
inline int DarkPixels(const Raster& r, double pageHeight, int dpi, double x1, double y1, double x2,
                      double y2) {
  const double s = dpi / 72.0;
  int dark = 0;
  for (int y = static_cast<int>((pageHeight - y2) * s); y < static_cast<int>((pageHeight - y1) * s); ++y)
    for (int x = static_cast<int>(x1 * s); x < static_cast<int>(x2 * s); ++x) {
      const int g = GrayAt(r, x, y);
      if (g >= 0 && g < 100) ++dark;
    }
  return dark;
}

// Text and a number, as names of fields and files are made.
inline std::string Join(const char* text, long long n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

inline TPDFRect Rect(double x1, double y1, double x2, double y2) { return TPDFRect{x1, y1, x2, y2}; }

inline TPDFColor GrayColor(double g) {
  TPDFColor c{};
  ULGrayToColor(&c, g);
  return c;
}

}  // namespace orvo::test
