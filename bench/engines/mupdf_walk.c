/* The same walk through MuPDF: every object of the xref, every stream
   decoded.
     usage: mupdf_walk FILE.pdf */
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_UNLIMITED);
  pdf_document* doc = pdf_open_document(ctx, argv[1]);
  unsigned objects = 0, streams = 0;
  unsigned long long decoded = 0;
  /* The xref length counts object 0 as well, and the loop skips it by starting at 1. */
  int count = pdf_xref_len(ctx, doc);
  for (int n = 1; n < count; ++n) {
    /* fz_try around each object means an object or stream that fails to load is skipped, and the
       walk goes on. */
    fz_try(ctx) {
      pdf_obj* o = pdf_load_object(ctx, doc, n);
      if (!pdf_is_null(ctx, o)) {
        ++objects;
        if (pdf_obj_num_is_stream(ctx, doc, n)) {
          ++streams;
          fz_buffer* b = pdf_load_stream_number(ctx, doc, n);
          /* fz_buffer_storage returns the decoded length, which is added to the total. */
          decoded += fz_buffer_storage(ctx, b, NULL);
          fz_drop_buffer(ctx, b);
        }
      }
      pdf_drop_obj(ctx, o);
    }
    fz_catch(ctx) {}
  }
  printf("%u objects, %u streams, %llu decoded bytes\n", objects, streams, decoded);
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
  return 0;
}
