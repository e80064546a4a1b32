// Files of many producers, made once per build tree, and the independent
// check that what we write from them is what was read: every real of every
// object reads back as in the source, pages render to the same pixels and
// text in poppler and MuPDF, qpdf finds nothing to warn about (nor in the
// linearization when there is one), the readers say nothing they did not
// say of the source, and no reference leads to an object the file lacks.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/tools.h"

namespace orvo::test {

// Each producer's file, by the name the fixture script gives it.
struct ProducerFile {
  const char* name;
  const char* what;  // what in it others' writers and ours have got wrong
};

inline const std::vector<ProducerFile>& ProducerFiles() {
  static const std::vector<ProducerFile> files = {
      {"ps2pdf.pdf", "first object a stream whose Length is an object of its own; reals in MediaBox"},
      {"pdflatex.pdf", "object streams; embedded Type 1 fonts with real ItalicAngle and widths"},
      {"magick.pdf", "an image page with a Thumb image"},
      {"magick-pages.pdf", "three pages, each with a Thumb image, and metadata"},
      {"type3.pdf", "a Type 3 font of 2048 units to the em under a flipped page matrix"},
      {"outlines.pdf", "a direct Outlines dictionary shown at opening; destinations at real points"},
      {"stale.pdf", "references to a freed object number and to one beyond the table"},
      {"qpdf-objstm.pdf", "the Type 3 file in object streams"},
      {"qpdf-linear.pdf", "the thumbnailed pages linearized"},
      {"qpdf-linear-outlines.pdf", "the outlines file linearized by qpdf, in object streams"},
      {"mutool.pdf", "MuPDF's page maker, with a rotated page"},
      {"cairo.pdf", "cairo's rewrite of the Ghostscript file"},
  };
  return files;
}

constexpr char kProducerScript[] = R"SH(set -e
ps2pdf pages.ps ps2pdf.pdf
pdflatex -interaction=batchmode -halt-on-error latex.tex >/dev/null
mv latex.pdf pdflatex.pdf
convert -size 64x48 gradient:red-blue a.png
convert -size 40x60 gradient:green-yellow b.png
# The Debian policy refuses ImageMagick's coder by the name PDF; EPDF (one
# page) and PDFA (many) are the same writer.
convert a.png epdf:magick.pdf
convert a.png b.png a.png pdfa:magick-pages.pdf
/usr/bin/python3 type3.py type3.pdf
/usr/bin/python3 outlines.py outlines.pdf
/usr/bin/python3 stale.py outlines.pdf stale.pdf
qpdf --object-streams=generate type3.pdf qpdf-objstm.pdf
qpdf --linearize magick-pages.pdf qpdf-linear.pdf
qpdf --linearize --object-streams=generate outlines.pdf qpdf-linear-outlines.pdf
mutool create -o mutool.pdf a.txt b.txt
pdftocairo -pdf ps2pdf.pdf cairo.pdf
/usr/bin/python3 expect.py
)SH";

// Each file holds what it was made for, so that a producer changing its
// ways does not leave a case quietly untested.
constexpr char kExpectPy[] = R"PY(import re, pikepdf
from decimal import Decimal
def raw(name): return open(name, 'rb').read()
def thumbs(name, pages, linearized=False):
    with pikepdf.open(name) as p:
        assert len(p.pages) == pages and all('/Thumb' in g.obj for g in p.pages), name
        assert p.is_linearized == linearized, name
thumbs('magick.pdf', 1)
thumbs('magick-pages.pdf', 3)
thumbs('qpdf-linear.pdf', 3, True)
first = re.search(rb'\n\d+ 0 obj\s*<<(.*?)>>', raw('ps2pdf.pdf'), re.S).group(1)
assert re.search(rb'/Length \d+ 0 R', first), first
assert all(b'/ObjStm' in raw(n) for n in ('pdflatex.pdf', 'qpdf-objstm.pdf', 'qpdf-linear-outlines.pdf'))
with pikepdf.open('outlines.pdf') as p:
    assert not p.Root.Outlines.is_indirect and p.Root.PageMode == pikepdf.Name.UseOutlines
# qpdf gives the outlines an object of their own when it linearizes.
with pikepdf.open('qpdf-linear-outlines.pdf') as p:
    assert p.is_linearized and '/Outlines' in p.Root
with pikepdf.open('type3.pdf') as p:
    assert p.pages[0].Resources.Font.F1.FontMatrix[0] == Decimal('0.00048828125')
assert b'999 0 R' in raw('stale.pdf') and b'/Doomed' not in raw('stale.pdf')
)PY";

constexpr char kPagesPs[] = R"PS(%!PS
/Helvetica findfont 20 scalefont setfont
1 1 3 { /n exch def n 2 eq { << /PageSize [300.5 400.25] >> setpagedevice } if
72 300 moveto (Page ) show n 3 string cvs show
newpath 72 72 moveto 200.125 250.75 lineto stroke showpage } for
)PS";

constexpr char kLatex[] = R"TEX(\documentclass{article}
\pdfinfoomitdate=1 \pdftrailerid{} \pdfsuppressptexinfo=-1
\begin{document}
\section{First}
Text on page one, $x^2 + \sqrt{y} = \frac{1}{2}$.
\newpage
\section{Second}
Page two.
\end{document}
)TEX";

// Shaped like an office suite's export: glyph space of 2048 units to the
// em, drawn upside down under a flipped page matrix, glyphs that paint boxes.
constexpr char kType3Py[] = R"PY(import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
procs = Dictionary()
for name, ops in (('a', b'2048 0 0 0 1600 1600 d1 0 0 1600 1600 re f'),
                  ('b', b'2048 0 0 -300 1800 1500 d1 100 -300 1500 1800 re f')):
    procs[Name('/' + name)] = pdf.make_stream(ops)
font = pdf.make_indirect(Dictionary(
    Type=Name.Font, Subtype=Name.Type3,
    FontMatrix=pikepdf.Object.parse(b'[.00048828125 0 0 -.00048828125 0 0]'),
    FontBBox=pikepdf.Object.parse(b'[0 -300 1800 1600]'),
    CharProcs=procs, FirstChar=97, LastChar=98, Widths=Array([2048, 2048]),
    Encoding=Dictionary(Type=Name.Encoding, Differences=Array([97, Name.a, Name.b])),
    Resources=Dictionary()))
for text in (b'abba', b'ba'):
    content = (b'1 0 0 -1 0 841.89 cm BT /F1 24.5 Tf 72.25 100.125 Td (' + text +
               b') Tj ET 0.2 0.4 0.6 rg 50.5 300.75 120.125 80.0625 re f')
    page = pdf.add_blank_page(page_size=(595.276, 841.89))
    page.obj[Name.Contents] = pdf.make_stream(content)
    page.obj[Name.Resources] = Dictionary(Font=Dictionary(F1=font))
pdf.save(sys.argv[1])
)PY";

// The items are indirect and lead to pages at given points; the Outlines
// dictionary itself sits in the catalog.
constexpr char kOutlinesPy[] = R"PY(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pages = []
for i in range(3):
    page = pdf.add_blank_page(page_size=(300.84, 400.5))
    page.obj[Name.Contents] = pdf.make_stream(b'0.5 g 20.5 20.25 100.125 %d re f' % (40 * (i + 1)))
    pages.append(page.obj)
items = [pdf.make_indirect(Dictionary(Title=String('Chapter %d' % i),
         Dest=Array([pages[i], Name.XYZ, 3.84, 392.5, 0]))) for i in range(3)]
for i, item in enumerate(items):
    if i > 0: item[Name.Prev] = items[i - 1]
    if i + 1 < len(items): item[Name.Next] = items[i + 1]
pdf.Root[Name.Outlines] = Dictionary(Type=Name.Outlines, First=items[0], Last=items[-1], Count=3)
pdf.Root[Name.PageMode] = Name.UseOutlines
pdf.save(sys.argv[1])
)PY";

// An annotation taken out of the file (its number left a free entry) and
// a number beyond the table, both still referred to.
constexpr char kStalePy[] = R"PY(import re, sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.open(sys.argv[1])
gone = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
                                    Rect=Array([10, 10, 50.5, 50.5]), Doomed=True))
pdf.pages[0].obj[Name.Annots] = Array([gone])
pdf.Root[Name.Stale] = Array([gone, 1.5])
pdf.save(sys.argv[2], qdf=True, object_stream_mode=pikepdf.ObjectStreamMode.disable)
text = open(sys.argv[2], 'rb').read()
text, n = re.subn(rb'\n\d+ 0 obj\n<<\n  /Doomed true.*?endobj\n', b'\n', text, flags=re.S)
assert n == 1
text = text.replace(b'/Stale [', b'/Stale [ 999 0 R', 1)
root = re.search(rb'/Root (\d+ 0 R)', text[text.rindex(b'trailer'):]).group(1)
body = text[:text.rindex(b'\nxref\n') + 1]
offsets = {int(m.group(1)): m.start(1) for m in re.finditer(rb'(?m)^(\d+) 0 obj$', body)}
size = max(offsets) + 1
xref = b'xref\n0 %d\n0000000000 65535 f \n' % size
for i in range(1, size):
    xref += b'%010d 00000 n \n' % offsets[i] if i in offsets else b'0000000000 00000 f \n'
open(sys.argv[2], 'wb').write(body + xref + b'trailer\n<< /Size %d /Root %s >>\nstartxref\n%d\n%%%%EOF\n'
                              % (size, root, len(body)))
)PY";

// The producers' files; the test fails when they could not be made.
inline const ScriptFixtures& ProducerFixtures() {
  static const ScriptFixtures fixtures = MakeScriptFixtures(
      "producers", kProducerScript,
      {"ps2pdf", "pdflatex", "convert", "qpdf", "mutool", "pdftocairo", "/usr/bin/python3"},
      {{"pages.ps", kPagesPs},
       {"latex.tex", kLatex},
       {"type3.py", kType3Py},
       {"outlines.py", kOutlinesPy},
       {"stale.py", kStalePy},
       {"expect.py", kExpectPy},
       {"a.txt",
        "%%MediaBox 0 0 300.5 200.25\n%%Font F1 Times-Roman\nBT /F1 20 Tf 30 100 Td (Mutool a) Tj ET\n"},
       {"b.txt",
        "%%MediaBox 0 0 200 300\n%%Rotate 90\n%%Font F1 Courier\nBT /F1 20 Tf 30.5 100 Td (Mutool b) Tj "
        "ET\n"}});
  return fixtures;
}

// Run by the system Python (pikepdf). Its arguments are a scratch folder
// and a manifest of tab-separated lines: kind, source, output, and the
// source pages the output's pages show in order ("*" for all of them). It
// prints one line per manifest line: the output, "ok" or "FAIL", the count
// of reals compared, then "| check: what" for each check that failed.
constexpr char kSameAsSourceCheck[] = R"PY(
import glob, hashlib, os, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal
import pikepdf
from pikepdf import ObjectType as T
sys.setrecursionlimit(100000)

scratch, manifest = sys.argv[1], sys.argv[2]
jobs = [line.rstrip('\n').split('\t') for line in open(manifest) if line.strip()]

def run(*cmd):
    p = subprocess.run(cmd, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode('utf-8', 'replace')

# What a reader says on standard error, without the file's name, the
# progress lines, MuPDF's note about its own build and the positions in
# the file poppler gives (a save lays the file out anew).
def said(tool, text, path):
    lines = set()
    for line in text.splitlines():
        line = re.sub(r'^Syntax (Error|Warning) \(\d+\)', r'Syntax \1', line.replace(path, '<file>').strip())
        if line and not line.startswith('page <file>') and 'ICC support is not available' not in line:
            lines.add(tool + ': ' + line)
    return lines

def numbered(pattern):
    return sorted(glob.glob(pattern), key=lambda p: int(re.findall(r'(\d+)\.p[pn]m$', p)[0]))

def digest(path):
    with open(path, 'rb') as f: return hashlib.md5(f.read()).hexdigest()

def readers(path):
    base = os.path.join(scratch, hashlib.md5(path.encode()).hexdigest())
    os.makedirs(base, exist_ok=True)
    notes = set()
    _, _, e = run('pdfinfo', path); notes |= said('pdfinfo', e, path)
    _, text, e = run('pdftotext', path, '-'); notes |= said('pdftotext', e, path)
    _, _, e = run('pdftoppm', '-r', '36', path, base + '/p'); notes |= said('pdftoppm', e, path)
    _, _, e = run('mutool', 'draw', '-q', '-r', '36', '-o', base + '/m-%d.pnm', path)
    notes |= said('mutool draw', e, path)
    return {'text': text.split(b'\f')[:-1], 'poppler': [digest(p) for p in numbered(base + '/p-*.ppm')],
            'mupdf': [digest(p) for p in numbered(base + '/m-*.pnm')], 'said': notes}

def warnings(out, e, path):
    lines = (out.decode('latin-1') + e).replace(path, '<file>').splitlines()
    return ' / '.join(l for l in lines if 'WARNING' in l or 'rror' in l)[:600] or lines[-1]

def written(path, linearized):
    faults = []
    s, out, e = run('qpdf', '--check', path)
    if s != 0 or b'WARNING' in out or e.strip():
        faults.append('qpdf --check: ' + warnings(out, e, path))
    if linearized:
        s, out, e = run('qpdf', '--check-linearization', path)
        if s != 0 or b'no linearization errors' not in out:
            faults.append('qpdf --check-linearization: ' + warnings(out, e, path))
    # References as they stand, read by MuPDF: qpdf reads "0 0 R" as null,
    # MuPDF an object number past any table (and warns).
    _, out, e = run('mutool', 'show', path, 'grep')
    if 'invalid object number' in e:
        faults.append('references to nothing: ' + ' / '.join(sorted(said('mutool show', e, path))))
    held, refs = set(), set()
    for line in out.decode('latin-1').splitlines():
        m = re.match(r'(\d+) (\d+) obj (.*)', line)
        if not m: continue
        held.add(int(m.group(1)))
        refs |= {(int(n), int(g)) for n, g in re.findall(r'(?<![\d.])(\d+) (\d+) R\b', m.group(3))}
    lost = sorted(r for r in refs if r[0] not in held)
    if lost: faults.append('references to nothing: ' + ' '.join('%d %d R' % r for r in lost[:5]))
    return faults

# Reals compared by a walk from the same starting points in both files,
# by keys and array positions, each source object visited once; so the
# pairing survives any renumbering. Copies leave behind, by design, what
# their pages reach through Parent and B, and the pages not selected.
def reals(pairs, copy):
    seen, count, faults = set(), 0, []
    missing = object()
    def numeric(v):
        return isinstance(v, (int, Decimal)) and not isinstance(v, bool)
    def walk(path, a, b):
        nonlocal count
        if isinstance(a, Decimal):
            count += 1
            if not numeric(b) or abs(a - Decimal(b)) > abs(a) * Decimal('5e-10'):
                faults.append('%s: %s read back as %s' % (path, a, 'nothing' if b is missing else b))
            return
        if not isinstance(a, pikepdf.Object): return
        if a.is_indirect:
            if a.objgen in seen: return
            seen.add(a.objgen)
        ta = a._type_code
        tb = b._type_code if isinstance(b, pikepdf.Object) else None
        if ta in (T.dictionary, T.stream):
            if copy and a.get('/Type') == pikepdf.Name.Page and tb not in (T.dictionary, T.stream): return
            for k in sorted(a.keys()):
                if copy and k in ('/Parent', '/B'): continue
                walk(path + k, a[k], b[k] if tb in (T.dictionary, T.stream) and k in b else missing)
        elif ta == T.array:
            n = len(b) if tb == T.array else 0
            for i, x in enumerate(a): walk('%s[%d]' % (path, i), x, b[i] if i < n else missing)
    for path, a, b in pairs: walk(path, a, b)
    return count, faults

with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    seen_files = {}
    for kind, src, out, _ in jobs:
        for f in (src, out):
            if f not in seen_files: seen_files[f] = pool.submit(readers, f)
    checks = {out: pool.submit(written, out, kind.endswith('linearized')) for kind, _, out, _ in jobs}
    for kind, src, out, pages in jobs:
        a, b = seen_files[src].result(), seen_files[out].result()
        faults = list(checks[out].result())
        with pikepdf.open(src) as s, pikepdf.open(out) as o:
            chosen = list(range(len(s.pages))) if pages == '*' else [int(p) for p in pages.split(',')]
            if len(o.pages) != len(chosen):
                faults.append('pages: %d where %d were expected' % (len(o.pages), len(chosen)))
            copy = kind.startswith('copy')
            if copy:
                pairs = [('page%d' % i, s.pages[i].obj, o.pages[j].obj)
                         for j, i in enumerate(chosen) if j < len(o.pages)]
            else:
                pairs = [('/Root', s.Root, o.Root)]
                if s.trailer.get('/Info') is not None:
                    pairs.append(('/Info', s.trailer.Info, o.trailer.get('/Info')))
            count, lost = reals(pairs, copy)
        if lost: faults.append('reals: %d of %d differ: %s' % (len(lost), count, '; '.join(lost[:4])))
        for tool in ('poppler', 'mupdf', 'text'):
            got = [j for j, i in enumerate(chosen)
                   if i >= len(a[tool]) or j >= len(b[tool]) or a[tool][i] != b[tool][j]]
            if got:
                faults.append('%s: pages %s differ from the source' % (tool, got))
        new = sorted(b['said'] - a['said'])
        if new: faults.append('readers: ' + ' / '.join(new[:4]))
        print(out, 'FAIL' if faults else 'ok', 'reals=%d' % count, ''.join(' | ' + f for f in faults))
)PY";

// Runs the check over `jobs` (kind, source, output, pages) and returns
// its line for each output; the run itself failing fails the test.
struct SameAsSourceJob {
  std::string kind, source, output, pages;
};

inline std::map<std::string, std::string> CheckSameAsSource(const std::vector<SameAsSourceJob>& jobs,
                                                            const std::string& scratch) {
  std::string manifest;
  for (const SameAsSourceJob& j : jobs)
    manifest += j.kind + '\t' + j.source + '\t' + j.output + '\t' + j.pages + '\n';
  WriteFileBytes(scratch + "/manifest.tsv", manifest);
  const std::string lines = PythonOverFiles(kSameAsSourceCheck, {scratch, scratch + "/manifest.tsv"});
  std::map<std::string, std::string> byOutput;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) byOutput[line.substr(0, line.find(' '))] = line;
  return byOutput;
}

// Expects every output of `jobs` to read as its source; returns how many
// reals the walks compared, so a caller can see they met what it made.
inline size_t ExpectSameAsSource(const std::vector<SameAsSourceJob>& jobs, const std::string& scratch) {
  const std::map<std::string, std::string> lines = CheckSameAsSource(jobs, scratch);
  size_t reals = 0;
  for (const SameAsSourceJob& job : jobs) {
    const auto line = lines.find(job.output);
    EXPECT_NE(line, lines.end()) << job.output;
    if (line == lines.end()) continue;
    EXPECT_NE(line->second.find(" ok "), std::string::npos) << line->second;
    reals += std::stoul(line->second.substr(line->second.find("reals=") + 6));
  }
  return reals;
}

}  // namespace orvo::test
