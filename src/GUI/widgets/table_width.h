#pragma once

// A table whose columns are fitted to their contents and then widened
// together to fill the table, so a wide window shows no empty strip at the
// right; the share is worked out again whenever the table changes width.
// Narrower than its contents, the table keeps the fitted widths and scrolls.

class QTableView;

namespace velmarn {

// Fits the columns to their contents now and shares out the rest of the
// width, now and at every later resize of the table (installed once).
void fit_columns_to_width(QTableView* table);

}  // namespace velmarn
