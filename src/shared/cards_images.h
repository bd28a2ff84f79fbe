#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

class QTableWidget;

// Card images in table cells: the cell keeps the card text ("As Kd"), so
// sorting and copying work on text, while the column's delegate paints each
// card token as a small image.
namespace velmarn {

inline constexpr int CARD_WIDTH = 20;
inline constexpr int CARD_HEIGHT = 30;
inline constexpr QSize CARD_SIZE{CARD_WIDTH, CARD_HEIGHT};
inline constexpr int CARD_SPACING = 2;
inline constexpr int CARD_CELL_HEIGHT = 36;  // row height of tables that show card images

// The card tokens (rank 2-9 T J Q K A, suit c d h s, any case) found in a
// text, normalised to "Ah"; from a list, each element whose first two
// characters form a token.
QStringList tokenize_cards(const QString& text);
QStringList tokenize_cards(const QStringList& cards);

// The image file of a card under the program root ("assets/cards/Ah_30x45.png"),
// named after the card token its text begins with; empty when it begins with
// none, so no other text ever reaches a file path.
QString card_asset_path(const QString& token);

// The card's image scaled to fit the size (aspect kept, smooth), or a null
// pixmap when the text begins with no card token or the file is missing or
// unreadable.
// Results, misses included, are kept for the process: each file is read once.
QPixmap card_pixmap(const QString& token, QSize size = CARD_SIZE);
QPixmap card_pixmap(const QString& token, int width, int height);

class CardImagesDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Installs a card delegate on the column once; later calls keep it.
void ensure_cards_delegate(QTableWidget* table, int column);

// The text a card cell holds: sorted high card first, or the tokens in the
// given order (the trimmed text when it holds none).
QString card_display_text(const QString& cards, bool sort_by_rank = true);
QString card_display_text(const QStringList& cards, bool sort_by_rank = true);

// Puts a centred item with the card text (or empty_text when there are no
// cards) into the cell and makes the column paint card images.
void set_cards_cell(QTableWidget* table, int row, int column, const QString& cards,
                    const QString& empty_text = {}, bool sort_by_rank = true);
void set_cards_cell(QTableWidget* table, int row, int column, const QStringList& cards,
                    const QString& empty_text = {}, bool sort_by_rank = true);

namespace detail {
// Forgets every cached image and miss (tests that switch the program root).
void clear_card_pixmap_cache();
}  // namespace detail

}  // namespace velmarn
