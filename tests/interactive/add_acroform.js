// Gives a file whose widgets carry their fields an AcroForm listing them.
// Usage: mutool run add_acroform.js <in> <out>
var doc = new PDFDocument(scriptArgs[0]);
var fields = doc.newArray();
for (var i = 0; i < doc.countPages(); ++i) {
  var annots = doc.findPage(i).get("Annots");
  if (!annots) continue;
  for (var j = 0; j < annots.length; ++j)
    if (annots.get(j).get("FT")) fields.push(annots.get(j));
}
var form = doc.newDictionary();
form.put("Fields", fields);
form.put("DA", doc.newString("/Helv 0 Tf 0 g"));
doc.getTrailer().get("Root").put("AcroForm", form);
doc.save(scriptArgs[1]);
