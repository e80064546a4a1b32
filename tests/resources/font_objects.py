#!/usr/bin/python3
"""Reads the font objects of a PDF with pikepdf.

  font_objects.py list FILE
      one line per embedded TrueType program:
      FORM DESCRIPTOR BASEFONT FONTNAME   (FORM simple or cid; mutool
      extract names the program after its descriptor)
  font_objects.py whole FILE OUT FONT_FILE...
      writes OUT with every FontFile2 replaced by the whole font program
      whose PostScript name the font carries (after its subset tag)
"""
import sys

import pikepdf
from fontTools.ttLib import TTFont


def programs(pdf):
    for page in pdf.pages:
        for _, font in page.Resources.Font.items():
            if font.Subtype == "/TrueType":
                fd, form = font.FontDescriptor, "simple"
            elif font.Subtype == "/Type0":
                fd, form = font.DescendantFonts[0].FontDescriptor, "cid"
            else:
                continue
            yield form, font, fd


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    pdf = pikepdf.open(path)
    if cmd == "list":
        for form, font, fd in programs(pdf):
            print(form, fd.objgen[0], str(font.BaseFont)[1:], str(fd.FontName)[1:])
        return
    out, sources = sys.argv[3], sys.argv[4:]
    by_name = {}
    for s in sources:
        by_name[TTFont(s)["name"].getDebugName(6)] = open(s, "rb").read()
    for _, font, fd in programs(pdf):
        whole = by_name[str(font.BaseFont)[1:].split("+", 1)[1]]
        fd.FontFile2.write(whole)
        fd.FontFile2.Length1 = len(whole)
    pdf.save(out)


if __name__ == "__main__":
    main()
