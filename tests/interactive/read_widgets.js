// One line per widget as mutool sees it: label (partial name), field
// type, flags and value. Usage: mutool run read_widgets.js <file> [password]
var doc = new PDFDocument(scriptArgs[0]);
if (scriptArgs.length > 1) doc.authenticatePassword(scriptArgs[1]);
for (var i = 0; i < doc.countPages(); ++i) {
  var widgets = doc.loadPage(i).getWidgets();
  for (var j = 0; j < widgets.length; ++j) {
    var w = widgets[j];
    print(w.getLabel() + "|" + w.getFieldType() + "|" + w.getFieldFlags() + "|" + w.getValue());
  }
}
