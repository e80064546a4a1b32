# The same work as field_fill_orvo through pikepdf (qpdf underneath): walk
# the AcroForm field tree, read every terminal field's value, fill every
# text field with its index (dropping its appearance), save.
#   usage: /usr/bin/python3 field_fill_pikepdf.py IN.pdf OUT.pdf
import sys

import pikepdf

with pikepdf.open(sys.argv[1]) as pdf:
    stack = [(f, None) for f in reversed(list(pdf.Root.AcroForm.Fields))]
    index = filled = 0
    while stack:
        node, ft = stack.pop()
        ft = node.get("/FT", ft)
        kids = node.get("/Kids")
        if kids is not None:
            stack.extend((k, ft) for k in reversed(list(kids)))
            continue
        node.get("/V")
        if ft == "/Tx":
            node.V = pikepdf.String("filled %d" % index)
            if "/AP" in node:
                del node.AP
            filled += 1
        index += 1
    pdf.save(sys.argv[2])
    print(index, "fields,", filled, "filled")
