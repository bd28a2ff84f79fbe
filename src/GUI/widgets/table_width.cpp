/*
 * Keeps a table's columns filling its viewport through one helper object per table. A fit measures
 * the columns and stores their widths; spreading then adds shares of the spare room, right after
 * the fit and at each viewport resize. Because it starts from the stored widths and not the
 * current ones, repeated resizes do not add up.
 */
#include "GUI/widgets/table_width.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace velmarn {
namespace {

constexpr const char* FILLER_NAME = "columnWidthFiller";

class ColumnWidthFiller : public QObject {
 public:
  explicit ColumnWidthFiller(QTableView* table) : QObject(table), m_table(table) {
    setObjectName(QString::fromLatin1(FILLER_NAME));
    table->viewport()->installEventFilter(this);
  }

  void fit() {
    m_table->resizeColumnsToContents();
    QHeaderView* header = m_table->horizontalHeader();
    m_fitted.assign(static_cast<std::size_t>(header->count()), 0);
    for (int c = 0; c < header->count(); ++c) {
      m_fitted[static_cast<std::size_t>(c)] = header->sectionSize(c);
    }
    spread();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == m_table->viewport()) spread();
    // The resize still goes on to the viewport.
    return false;
  }

 private:
  // Each visible column gets an equal part of the room left over; the
  // remainder of the division goes to the first ones.
  void spread() {
    QHeaderView* header = m_table->horizontalHeader();
    // Once the number of columns has changed, the stored widths no longer match, so nothing is
    // resized until the next fit.
    if (static_cast<int>(m_fitted.size()) != header->count()) return;
    std::vector<int> visible;
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
      if (header->isSectionHidden(c)) continue;
      visible.push_back(c);
      total += m_fitted[static_cast<std::size_t>(c)];
    }
    if (visible.empty()) return;
    const int room = std::max(0, m_table->viewport()->width() - total);
    const int n = static_cast<int>(visible.size());
    for (int i = 0; i < n; ++i) {
      const int c = visible[static_cast<std::size_t>(i)];
      // With 11 pixels left for 3 columns the shares are 4, 4 and 3.
      const int extra = room / n + (i < room % n ? 1 : 0);
      header->resizeSection(c, m_fitted[static_cast<std::size_t>(c)] + extra);
    }
  }

  QTableView* m_table;
  std::vector<int> m_fitted;  // the widths of the last fit to contents
};

}  // namespace

void fit_columns_to_width(QTableView* table) {
  if (!table) return;
  auto* filler = dynamic_cast<ColumnWidthFiller*>(
      table->findChild<QObject*>(QString::fromLatin1(FILLER_NAME), Qt::FindDirectChildrenOnly));
  // The table becomes the parent and deletes it.
  if (!filler) filler = new ColumnWidthFiller(table);
  filler->fit();
}

}  // namespace velmarn
