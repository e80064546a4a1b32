/* The drawing both page benchmarks do: 1,000 path operations on a Letter
   page, in groups of eight (stroke colour, move, line, curve, stroke, fill
   colour, rectangle, fill), at coordinates that change with every group.
   DRAW_PAGE is defined by the including program for its own calls; `y`
   runs downwards from the top of the page. */
#ifndef ORVO_BENCH_DRAWING_PAGES_H
#define ORVO_BENCH_DRAWING_PAGES_H

#define BENCH_PAGES 1000
#define BENCH_GROUPS 125 /* 8 operations each */

typedef struct BenchGroup {
  double r, g, b;
  double x0, y0, x1, y1;               /* the line */
  double cx1, cy1, cx2, cy2, cx3, cy3; /* the curve */
  double rx, ry, rw, rh;               /* the rectangle */
} BenchGroup;

static void BenchGroupAt(int page, int i, BenchGroup* g) {
  const double t = (double)((page * 131 + i * 17) % 997) / 997.0;
  g->r = t;
  g->g = 1 - t;
  g->b = 0.5 * t;
  g->x0 = 20 + 4.25 * i;
  g->y0 = 30 + 600 * t;
  g->x1 = g->x0 + 40.5;
  g->y1 = g->y0 + 12.75;
  g->cx1 = g->x0 + 10.2;
  g->cy1 = g->y0 - 20.4;
  g->cx2 = g->x0 + 30.6;
  g->cy2 = g->y0 + 20.4;
  g->cx3 = g->x1;
  g->cy3 = g->y0;
  g->rx = 30 + 500 * t;
  g->ry = 40 + 5.5 * i;
  g->rw = 25.25;
  g->rh = 10.125;
}

#endif
