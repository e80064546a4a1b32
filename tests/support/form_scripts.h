// Forms that tests of several folders make with pikepdf.
#pragma once

namespace orvo::test {

// An empty signature field that pikepdf puts below `depth` parents, each
// named n or without a name: one file per argument "path,depth,named"
// (for PythonOverFiles). Prints each file's terminal fields by their full
// names, walked without recursion, one "path name" line each.
inline constexpr char kDeepSignatureFields[] = R"PY(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
for arg in sys.argv[1:]:
    path, depth, named = arg.split(',')
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    page = pdf.pages[0].obj
    node = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Sig, T=String('sig'),
                                        Rect=[10, 10, 90, 40], F=4, P=page))
    page.Annots = Array([node])
    for _ in range(int(depth)):
        parent = pdf.make_indirect(Dictionary(Kids=Array([node])))
        if named == '1': parent.T = String('n')
        node.Parent = parent
        node = parent
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([node])))
    pdf.save(path)
    with pikepdf.open(path) as again:
        stack = [(f, '') for f in again.Root.AcroForm.Fields]
        while stack:
            f, prefix = stack.pop()
            name = prefix + ('.' if prefix and '/T' in f else '') + (str(f.T) if '/T' in f else '')
            if '/Kids' in f: stack.extend((k, name) for k in f.Kids)
            else: print(path, name)
)PY";

}  // namespace orvo::test
