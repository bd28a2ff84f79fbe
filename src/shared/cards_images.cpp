/*
 * Finds playing cards in cell texts and draws them as images in table columns. Text is first cut
 * into normalised two-character tokens, and these tokens serve as image file names, cache keys and
 * fallback text. The cell setters store plain text in the item and make sure the column has the
 * delegate, which reads the tokens back from that text each time it paints. A card without an
 * image is still shown, as its token.
 */
#include "shared/cards_images.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>

#include "config/paths.h"
#include "shared/cards_text.h"

namespace velmarn {
namespace {

bool is_rank(QChar c) {
  // A ten is recognised only as "T": "10h" holds no rank directly before its suit, so it gives no
  // card.
  return QStringLiteral("23456789TJQKA").contains(c.toUpper());
}
bool is_suit(QChar c) {
  return QStringLiteral("cdhs").contains(c.toLower());
}

QString make_token(QChar rank, QChar suit) {
  // One spelling per card, "aH" becoming "Ah", so that differently written texts share one image
  // file and one cache entry.
  return QString(rank.toUpper()) + suit.toLower();
}

// The token a card text stands for (its first two characters, normalised), or
// none when they are no rank and suit: only a token ever becomes part of a path.
std::optional<QString> card_token(const QString& text) {
  const QString t = text.trimmed();
  // The length is tested first, which makes the two index accesses valid. Characters after the
  // second are ignored, so "Ahx" stands for "Ah".
  if (t.size() < 2 || !is_rank(t[0]) || !is_suit(t[1])) return std::nullopt;
  return make_token(t[0], t[1]);
}

// (token, width, height) -> image or a remembered miss. GUI thread only.
std::map<std::tuple<QString, int, int>, QPixmap>& pixmap_cache() {
  static std::map<std::tuple<QString, int, int>, QPixmap> cache;
  return cache;
}

std::vector<std::string> to_std(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

QStringList tokenize_cards(const QString& text) {
  QStringList tokens;
  // Moves two characters after a card and one otherwise, so separators are optional: "AhKd" and
  // "[Ah, Kd]" both give Ah and Kd. Any neighbouring rank and suit letters count, even inside a
  // word. The signed index and bound make an empty text end the loop at once.
  for (qsizetype i = 0; i + 1 < text.size();) {
    if (is_rank(text[i]) && is_suit(text[i + 1])) {
      tokens << make_token(text[i], text[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
  return tokens;
}

// Each entry gives at most one card, so "AhKd" as a single entry yields only Ah; entries that are
// no card are dropped.
QStringList tokenize_cards(const QStringList& cards) {
  QStringList tokens;
  for (const QString& card : cards) {
    if (const auto token = card_token(card)) tokens << *token;
  }
  return tokens;
}

QString card_asset_path(const QString& token) {
  const auto card = card_token(token);
  if (!card) return {};
  const std::string relative = "assets/cards/" + card->toStdString() + "_30x45.png";
  // The path is composed without checking that the file exists; card_pixmap does that.
  return QString::fromStdString(program_path(relative).string());
}

QPixmap card_pixmap(const QString& token, QSize size) {
  const auto card = card_token(token);
  if (!card) return {};
  const auto key = std::make_tuple(*card, size.width(), size.height());
  auto& cache = pixmap_cache();
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  QPixmap pixmap;
  const QString path = card_asset_path(*card);
  if (QFileInfo::exists(path) && pixmap.load(path)) {
    // Keeping the proportions can leave one side shorter than asked: a 30 by 45 image fitted into
    // 40 by 40 is about 26 wide. The painter therefore centres by the real size.
    pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } else {
    pixmap = QPixmap();
  }
  // A null pixmap is stored too, so a missing file costs one disk check per size instead of one
  // per repaint. An image added later is not seen until the cache is cleared.
  cache.emplace(key, pixmap);
  return pixmap;
}

QPixmap card_pixmap(const QString& token, int width, int height) {
  return card_pixmap(token, QSize(width, height));
}

void CardImagesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QStringList tokens = tokenize_cards(index.data(Qt::DisplayRole).toString());
  if (tokens.isEmpty()) {
    // Cells without a card keep the normal text drawing, so a column may mix cards and plain text.
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The cell's text area: the whole cell inside the style's text margins (the
  // style's own text rectangle hugs the text, which the cards do not follow).
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, widget) + 1;
  const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
  opt.text.clear();  // background and selection as usual, the cards instead of the text
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  const int count = static_cast<int>(tokens.size());
  // Gaps lie only between cards: five cards have four of them.
  const int total = count * CARD_WIDTH + (count - 1) * CARD_SPACING;
  // The max keeps the first card at the left edge of the area when the row is wider than the cell,
  // so the excess runs out on the right.
  int x = area.x() + std::max(0, (area.width() - total) / 2);
  const int y = area.y() + std::max(0, (area.height() - CARD_HEIGHT) / 2);

  // The hint and the pen set below must not carry over to the cells painted next with the same
  // painter.
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  const bool selected = opt.state & QStyle::State_Selected;
  // Used by the text fallback only, so that a token stays readable on a selected row.
  painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  for (const QString& token : tokens) {
    const QRect box(x, y, CARD_WIDTH, CARD_HEIGHT);
    const QPixmap pixmap = card_pixmap(token);
    if (!pixmap.isNull()) {
      // The pixmap's size is in device pixels while the painter works in logical ones; at a ratio
      // of 2, a 60 pixel wide image takes up 30.
      const QSize s = pixmap.size() / pixmap.devicePixelRatio();
      painter->drawPixmap(x + (CARD_WIDTH - s.width()) / 2, y + (CARD_HEIGHT - s.height()) / 2,
                          pixmap);
    } else {
      painter->drawText(box, Qt::AlignCenter, token);
    }
    // Advances by the full box, not by the image's width, so narrower images do not shift the
    // cards after them.
    x += CARD_WIDTH + CARD_SPACING;
  }
  painter->restore();
}

QSize CardImagesDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const int count = static_cast<int>(tokenize_cards(index.data(Qt::DisplayRole).toString()).size());
  if (count > 0) {
    // Only ever enlarges the default hint, so a cell whose text or font needs more room keeps it.
    size.setWidth(std::max(size.width(), count * CARD_WIDTH + (count - 1) * CARD_SPACING + 8));
    size.setHeight(std::max(size.height(), CARD_CELL_HEIGHT));
  }
  return size;
}

void ensure_cards_delegate(QTableWidget* table, int column) {
  if (!table) return;
  // Called for every cell that is set, so without this test each call would create another
  // delegate for the column.
  if (qobject_cast<CardImagesDelegate*>(table->itemDelegateForColumn(column))) return;
  // The view does not take ownership of a column's delegate; making the table its parent gets it
  // deleted along with the table.
  table->setItemDelegateForColumn(column, new CardImagesDelegate(table));
}

QString card_display_text(const QString& cards, bool sort_by_rank) {
  if (sort_by_rank) return QString::fromStdString(ordered_cards_string(cards.toStdString()));
  const QStringList tokens = tokenize_cards(cards);
  // Rejoined with single blanks, "AhKd" reads "Ah Kd"; a text with no card in it survives,
  // trimmed.
  return tokens.isEmpty() ? cards.trimmed() : tokens.join(' ');
}

QString card_display_text(const QStringList& cards, bool sort_by_rank) {
  if (sort_by_rank) return QString::fromStdString(ordered_cards_string(to_std(cards)));
  const QStringList tokens = tokenize_cards(cards);
  if (!tokens.isEmpty()) return tokens.join(' ');
  QStringList kept;
  for (const auto& c : cards) {
    if (!c.trimmed().isEmpty()) kept << c.trimmed();
  }
  return kept.join(' ');
}

namespace {
void put_cell(QTableWidget* table, int row, int column, const QString& text,
              const QString& empty_text) {
  // Tested before the item is created, since without a table nothing would own it.
  if (!table) return;
  auto* item = new QTableWidgetItem(text.isEmpty() ? empty_text : text);
  item->setTextAlignment(Qt::AlignCenter);
  // The table takes ownership of the item and deletes the one that stood in the cell before.
  table->setItem(row, column, item);
  ensure_cards_delegate(table, column);
}
}  // namespace

void set_cards_cell(QTableWidget* table, int row, int column, const QString& cards,
                    const QString& empty_text, bool sort_by_rank) {
  put_cell(table, row, column, card_display_text(cards, sort_by_rank), empty_text);
}

void set_cards_cell(QTableWidget* table, int row, int column, const QStringList& cards,
                    const QString& empty_text, bool sort_by_rank) {
  put_cell(table, row, column, card_display_text(cards, sort_by_rank), empty_text);
}

namespace detail {
void clear_card_pixmap_cache() {
  // Forgets the remembered misses along with the images, so the next paint looks for the files
  // again.
  pixmap_cache().clear();
}
}  // namespace detail

}  // namespace velmarn
