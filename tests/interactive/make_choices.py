# Choice fields whose options are written the way other producers write
# them: UTF-16BE text strings (with the byte order mark) beside
# PDFDocEncoding ones, plain options beside [export display] pairs.
# Usage: make_choices.py <output folder>
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

out = sys.argv[1]


def utf16(text):
    return String(b"\xfe\xff" + text.encode("utf-16-be"))


def pair(export, display):
    return Array([export, display])


pdf = pikepdf.new()
pdf.add_blank_page(page_size=(400, 400))
page = pdf.pages[0]
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
page.obj.Annots = Array()


def field(name, rect, flags, options):
    # Each field is its own widget, with an empty appearance as a producer
    # leaves it before anything is chosen.
    ap = pdf.make_stream(b"", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, rect[2] - rect[0],
                                                                         rect[3] - rect[1]])
    d = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=rect, F=4, P=page.obj,
                                     T=String(name), FT=Name.Ch, Ff=flags, Opt=Array(options),
                                     DA=String("/Helv 14 Tf 0 g"), AP=Dictionary(N=ap)))
    page.obj.Annots.append(d)
    return d


fields = Array([
    # A list box: UTF-16 options, a PDFDocEncoding one, a UTF-16 pair.
    field("list", [20, 250, 180, 350], 0,
          [utf16("Man"), utf16("Woman"), String("Child"), pair(utf16("e4"), utf16("Caf\u00e9"))]),
    # A combo box: pairs with UTF-16 and PDFDocEncoding export values, plain
    # options in either form, and a pair whose display text is another
    # option's export value.
    field("combo", [20, 150, 380, 180], 0x20000,
          [pair(utf16("m"), utf16("Man")), pair(String("w"), utf16("Woman")), utf16("Child"),
           String(b"Caf\xe9"), pair(String("x"), String("y")), pair(String("y"), String("Why"))]),
])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
    Fields=fields, DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=font))))
pdf.save(out + "/choices.pdf")
