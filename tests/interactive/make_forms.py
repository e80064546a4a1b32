# Forms written by pikepdf with their AcroForm dictionaries built by hand:
# nested fields, UTF-16 partial names, inherited types and flags, radio
# groups, check boxes, choice fields, widgets merged with their fields, and
# hostile trees. Usage: make_forms.py <output folder>
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

out = sys.argv[1]


def utf16(text):
    return String(b"\xfe\xff" + text.encode("utf-16-be"))


def new_pdf():
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 400))
    return pdf


def helv(pdf):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))


def stream(pdf, ops, w=14, h=14):
    return pdf.make_stream(ops, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h])


def widget(pdf, page, rect, **entries):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=rect, F=4, P=page.obj, **entries)
    d = pdf.make_indirect(d)
    annots = page.obj.get("/Annots")
    if annots is None:
        page.obj.Annots = Array()
    page.obj.Annots.append(d)
    return d


def main_form():
    pdf = new_pdf()
    page = pdf.pages[0]
    font = helv(pdf)
    on = lambda: stream(pdf, b"0 g 1 1 12 12 re f")
    off = lambda: stream(pdf, b"")
    fields = Array()

    # person (no type, Ff 2) with kids name (text), agree (check box) and a
    # UTF-16 partial name under a single-byte parent.
    person = pdf.make_indirect(Dictionary(T=String("person"), Ff=2))
    name = widget(pdf, page, [20, 340, 220, 360], Parent=person, T=String("name"), FT=Name.Tx,
                  V=String("Alice"), DA=String("/Helv 12 Tf 0 g"),
                  AP=Dictionary(N=stream(pdf, b"BT /Helv 12 Tf 2 4 Td (Alice) Tj ET", 200, 20)))
    name.AP.N.Resources = Dictionary(Font=Dictionary(Helv=font))
    agree = widget(pdf, page, [20, 300, 34, 314], Parent=person, T=String("agree"), FT=Name.Btn,
                   V=Name.Off, AS=Name.Off, AP=Dictionary(N=Dictionary(Off=off(), On=on())))
    accent = widget(pdf, page, [240, 340, 380, 360], Parent=person, T=utf16("caf\u00e9\u2013x"),
                    FT=Name.Tx, DA=String("/Helv 12 Tf 0 g"))
    person.Kids = Array([name, agree, accent])
    fields.append(person)

    # color: a radio group of three widgets, Green on.
    color = pdf.make_indirect(Dictionary(T=String("color"), FT=Name.Btn, Ff=49152, V=Name.Green))
    kids = Array()
    for i, state in enumerate(["Red", "Green", "Blue"]):
        kids.append(widget(pdf, page, [20 + 30 * i, 260, 34 + 30 * i, 274], Parent=color,
                           AS=Name("/" + state) if state == "Green" else Name.Off,
                           AP=Dictionary(N=Dictionary({"/Off": off(), "/" + state: on()}))))
    color.Kids = kids
    fields.append(color)

    # single: a radio button that is its own widget.
    fields.append(widget(pdf, page, [150, 260, 164, 274], T=String("single"), FT=Name.Btn, Ff=32768,
                         AS=Name.Off, AP=Dictionary(N=Dictionary(Off=off(), Only=on()))))

    # A UTF-16 name at the top level.
    fields.append(widget(pdf, page, [20, 220, 220, 240], T=utf16("\u00dcber"), FT=Name.Tx,
                         V=String("wide"), DA=String("/Helv 12 Tf 0 g")))

    # pick: a list box; combo: a combo box with only a default value.
    fields.append(widget(pdf, page, [20, 140, 120, 200], T=String("pick"), FT=Name.Ch,
                         Opt=Array([String("one"), String("two"), Array([String("x3"), String("three")])]),
                         V=String("two"), I=Array([1]), DA=String("/Helv 10 Tf 0 g")))
    fields.append(widget(pdf, page, [140, 180, 260, 200], T=String("combo"), FT=Name.Ch, Ff=0x20000,
                         Opt=Array([String("a"), String("b")]), DV=String("b"), DA=String("/Helv 10 Tf 0 g")))

    fields.append(widget(pdf, page, [280, 180, 380, 200], T=String("push"), FT=Name.Btn, Ff=0x10000))
    fields.append(widget(pdf, page, [280, 140, 380, 160], T=String("sig"), FT=Name.Sig))

    # inh: type and value on the parent, a kid without V of its own.
    inh = pdf.make_indirect(Dictionary(T=String("inh"), FT=Name.Tx, V=String("parent value")))
    kid = widget(pdf, page, [20, 100, 220, 120], Parent=inh, T=String("k"), DA=String("/Helv 12 Tf 0 g"))
    inh.Kids = Array([kid])
    fields.append(inh)

    # A field known to scripts by its mapping name.
    fields.append(widget(pdf, page, [20, 60, 220, 80], T=String("mapped"), TM=String("Mapping"),
                         FT=Name.Tx, DA=String("/Helv 12 Tf 0 g")))
    # An empty text field whose filled value must show when rendered.
    fields.append(widget(pdf, page, [20, 20, 380, 50], T=String("blank"), FT=Name.Tx,
                         DA=String("/Helv 24 Tf 0 g")))
    # A check box without appearances has no on state to switch to; a
    # choice field with an option that is not text.
    fields.append(widget(pdf, page, [240, 300, 254, 314], T=String("bare"), FT=Name.Btn, AS=Name.Off))
    fields.append(widget(pdf, page, [280, 100, 380, 120], T=String("badopt"), FT=Name.Ch,
                         Opt=Array([42, String("z")])))

    xfa = pdf.make_stream(b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'/>")
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
        Fields=fields, DA=String("/Helv 0 Tf 0 g"),
        DR=Dictionary(Font=Dictionary(Helv=font)), XFA=Array([String("template"), xfa])))
    pdf.save(out + "/form.pdf")


def hostile():
    # Kids that lead back to an ancestor or to the node itself, one real
    # field beside them; T values that are not strings, odd-length UTF-16.
    pdf = new_pdf()
    a = pdf.make_indirect(Dictionary(T=String("a")))
    b = pdf.make_indirect(Dictionary(T=String("b"), Kids=Array([a])))
    a.Kids = Array([b])
    c = pdf.make_indirect(Dictionary(T=String("c")))
    c.Kids = Array([c])
    p = pdf.make_indirect(Dictionary(T=String("p"), FT=Name.Tx))
    numbered = pdf.make_indirect(Dictionary(T=5, Parent=p))
    named = pdf.make_indirect(Dictionary(T=Name.x, FT=Name.Tx))
    odd = pdf.make_indirect(Dictionary(T=String(b"\xfe\xff\x00A\x00"), FT=Name.Tx))
    p.Kids = Array([numbered])
    real = pdf.make_indirect(Dictionary(T=String("real"), FT=Name.Tx, V=String("ok")))
    pdf.Root.AcroForm = Dictionary(Fields=Array([a, c, 7, Name.junk, p, named, odd, real]))
    pdf.save(out + "/cycles.pdf")

    # A chain of nested fields far deeper than any form, beside a chain of
    # a depth forms can have.
    pdf = new_pdf()
    def chain(depth, leaf):
        node = pdf.make_indirect(Dictionary(T=String(leaf), FT=Name.Tx))
        for _ in range(depth):
            parent = pdf.make_indirect(Dictionary(T=String("n"), Kids=Array([node])))
            node.Parent = parent
            node = parent
        return node
    pdf.Root.AcroForm = Dictionary(Fields=Array([chain(100000, "deep"), chain(100, "fine")]))
    pdf.save(out + "/deep.pdf")

    # Wide arrays: a Fields array mostly of junk and a radio group with
    # very many widgets.
    pdf = new_pdf()
    many = [pdf.make_indirect(Dictionary(AS=Name.Off, AP=Dictionary(N=Dictionary({"/Off": Dictionary(),
                              "/s%d" % i: Dictionary()})))) for i in range(50000)]
    group = pdf.make_indirect(Dictionary(T=String("wide"), FT=Name.Btn, Ff=32768, Kids=Array(many)))
    junk = Array([pikepdf.Object.parse(b"null")] * 200000)
    junk.append(group)
    pdf.Root.AcroForm = Dictionary(Fields=junk)
    pdf.save(out + "/wide.pdf")


def shapes():
    # Shapes other producers write: fields whose widgets are kids without
    # a name of their own (one or two of them), values set only on a
    # parent, empty strings, UTF-16 options, a password field.
    pdf = new_pdf()
    page = pdf.pages[0]
    font = helv(pdf)
    fields = Array()

    def parent(**entries):
        return pdf.make_indirect(Dictionary(**entries))

    def with_widgets(field, rects, **entries):
        field.Kids = Array([widget(pdf, page, r, Parent=field, **entries) for r in rects])
        fields.append(field)

    shown = lambda text: stream(pdf, b"BT /Helv 12 Tf 2 4 Td (" + text + b") Tj ET", 160, 20)
    one = parent(T=String("Text Box 1"), FT=Name.Tx, V=String("old"), DA=String("/Helv 12 Tf 0 g"))
    with_widgets(one, [[20, 360, 180, 380]], AP=Dictionary(N=shown(b"old")))
    for w in one.Kids:
        w.AP.N.Resources = Dictionary(Font=Dictionary(Helv=font))
    two = parent(T=String("twice"), FT=Name.Tx, V=String("both"), DA=String("/Helv 12 Tf 0 g"))
    with_widgets(two, [[20, 330, 180, 350], [200, 330, 360, 350]], AP=Dictionary(N=stream(pdf, b"")))
    box = parent(T=String("Check Box 1"), FT=Name.Btn, V=Name.Off)
    with_widgets(box, [[20, 300, 34, 314]], AS=Name.Off,
                 AP=Dictionary(N=Dictionary(Off=stream(pdf, b""), Yes=stream(pdf, b"0 g 1 1 12 12 re f"))))

    inh = parent(T=String("inh"), FT=Name.Tx, V=String("pv"), DV=String("pdv"))
    inh.Kids = Array([widget(pdf, page, [20, 270, 120, 290], Parent=inh, T=String("a")),
                      widget(pdf, page, [140, 270, 240, 290], Parent=inh, T=String("b"), V=String("own"))])
    fields.append(inh)
    dvonly = parent(T=String("dvonly"), FT=Name.Tx, DV=String("d"))
    dvonly.Kids = Array([widget(pdf, page, [260, 270, 360, 290], Parent=dvonly, T=String("k"))])
    fields.append(dvonly)

    fields.append(widget(pdf, page, [20, 240, 120, 260], T=String("empty"), FT=Name.Tx, V=String("")))
    fields.append(widget(pdf, page, [140, 240, 240, 260], T=String(""), FT=Name.Tx, V=String("anon")))

    fields.append(widget(pdf, page, [20, 160, 120, 230], T=String("lb"), FT=Name.Ch,
                         Opt=Array([utf16("five"), utf16("six"), utf16("caf\u00e9"), String("")]),
                         V=utf16("five"), I=Array([0])))
    fields.append(widget(pdf, page, [140, 160, 240, 230], T=String("pairs"), FT=Name.Ch,
                         Opt=Array([Array([utf16("e1"), utf16("One")]), Array([utf16("e2"), String("Two")])])))
    fields.append(widget(pdf, page, [20, 120, 120, 140], T=String("pw"), FT=Name.Tx, Ff=0x2000,
                         V=String("plain"), DA=String("/Helv 12 Tf 0 g")))

    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
        Fields=fields, DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=font))))
    pdf.save(out + "/shapes.pdf")


def flat(count, name):
    # `count` text fields, each its own widget, for counting the work.
    pdf = new_pdf()
    page = pdf.pages[0]
    fields = Array()
    for i in range(count):
        fields.append(widget(pdf, page, [10, 10, 100, 30], T=String("f%d" % i), FT=Name.Tx,
                             V=String("v%d" % i)))
    pdf.Root.AcroForm = Dictionary(Fields=fields)
    pdf.save(out + "/" + name)


main_form()
hostile()
shapes()
flat(2000, "flat2000.pdf")
flat(4000, "flat4000.pdf")
