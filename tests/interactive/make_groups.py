# Fields of other producers whose widgets are kids with states of their
# own: check box fields over several widgets, each widget with its own on
# state (as Acrobat makes boxes that share a name), one over widgets that
# share their on state, and a combo box that keeps its selection in I.
# Usage: make_groups.py <output folder>
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

out = sys.argv[1]

pdf = pikepdf.new()
pdf.add_blank_page(page_size=(400, 400))
page = pdf.pages[0]
page.obj.Annots = Array()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))


def face(ops):
    return pdf.make_stream(ops, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 20, 20])


def boxes(name, y, states, shown, **entries):
    # One field, a widget kid per state, 40 points apart from x = 20; the
    # on face fills the box, the off face is empty.
    field = pdf.make_indirect(Dictionary(T=String(name), FT=Name.Btn, **entries))
    kids = Array()
    for i, state in enumerate(states):
        w = pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Widget, Rect=[20 + 40 * i, y, 40 + 40 * i, y + 20], F=4,
            P=page.obj, Parent=field, AS=Name("/" + shown[i]),
            AP=Dictionary(N=Dictionary({"/Off": face(b""), "/" + state: face(b"0 g 0 0 20 20 re f")}))))
        page.obj.Annots.append(w)
        kids.append(w)
    field.Kids = kids
    return field


four = ["Option1", "Option2", "Option3", "Option3"]
fields = Array([
    boxes("CheckboxGroup", 340, four, ["Off"] * 4),
    boxes("CheckboxGroupChecked", 300, four, ["Off", "Off", "Option3", "Option3"], V=Name.Option3),
    boxes("Shared", 260, ["Yes", "Yes"], ["Off", "Off"], V=Name.Off),
])
combo = pdf.make_indirect(Dictionary(
    Type=Name.Annot, Subtype=Name.Widget, Rect=[20, 180, 220, 200], F=4, P=page.obj, T=String("Combo"),
    FT=Name.Ch, Ff=0x20000, Opt=Array([String(s) for s in ["one", "two", "three", "four", "five"]]),
    V=String("five"), I=Array([4]), DA=String("/Helv 12 Tf 0 g")))
page.obj.Annots.append(combo)
fields.append(combo)
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
    Fields=fields, DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=font))))
pdf.save(out + "/groups.pdf", compress_streams=False)
