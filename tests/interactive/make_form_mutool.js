// A form built object by object through mutool: a text field whose kids
// are its widgets and take their type from it. Usage: mutool run
// make_form_mutool.js <out>
var doc = new PDFDocument();
doc.insertPage(-1, doc.addPage([0, 0, 300, 300], 0, doc.newDictionary(), ""));
var page = doc.findPage(0);
function rect(a) {
  var r = doc.newArray();
  for (var i = 0; i < 4; ++i) r.push(a[i]);
  return r;
}
var annots = doc.newArray();
var parent = doc.addObject(doc.newDictionary());
parent.put("T", doc.newString("addr"));
parent.put("FT", doc.newName("Tx"));
var kids = doc.newArray();
["street", "city"].forEach(function (n, i) {
  var w = doc.addObject(doc.newDictionary());
  w.put("Type", doc.newName("Annot"));
  w.put("Subtype", doc.newName("Widget"));
  w.put("Rect", rect([10, 200 - 30 * i, 200, 220 - 30 * i]));
  w.put("T", doc.newString(n));
  w.put("Parent", parent);
  w.put("P", page);
  w.put("F", 4);
  w.put("DA", doc.newString("/Helv 10 Tf 0 g"));
  kids.push(w);
  annots.push(w);
});
parent.put("Kids", kids);
page.put("Annots", annots);
var fields = doc.newArray();
fields.push(parent);
var form = doc.newDictionary();
form.put("Fields", fields);
form.put("DA", doc.newString("/Helv 0 Tf 0 g"));
doc.getTrailer().get("Root").put("AcroForm", form);
doc.save(scriptArgs[0]);
