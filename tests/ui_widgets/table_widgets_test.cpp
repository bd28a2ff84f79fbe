/*
 * Covers three widget behaviours: table items that compare by number rather than by text, a combo
 * box searched by typing, and message boxes that show text unformatted. The sorting tests go
 * through a real table as well as through the comparison operators. The combo and message box
 * tests drive live widgets with simulated keys and a timer, so they need a running QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <optional>

#include "GUI/message_boxes.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "GUI/widgets/searchable_stat_combo.h"
#include "qt_printers.h"
#include "shared/numeric_table_item.h"

namespace velmarn {
namespace {

// Fills one column, lets the table sort it and reads the texts back from top to bottom. The table
// takes ownership of the items, so they are freed with it.
QStringList sorted_column(const QStringList& texts, Qt::SortOrder order) {
  QTableWidget table(static_cast<int>(texts.size()), 1);
  for (int row = 0; row < texts.size(); ++row) {
    table.setItem(row, 0, new NumericTableWidgetItem(texts[row]));
  }
  table.sortItems(0, order);
  QStringList out;
  for (int row = 0; row < texts.size(); ++row) out << table.item(row, 0)->text();
  return out;
}

TEST(NumericTableWidgetItem, SortsNumbersAsNumbers) {
  EXPECT_EQ(sorted_column({"10", "9.5", "--"}, Qt::AscendingOrder),
            (QStringList{"--", "9.5", "10"}));
  // Descending is the exact reverse, so texts without a number go last here, though they come
  // first when ascending.
  EXPECT_EQ(sorted_column({"10", "9.5", "--"}, Qt::DescendingOrder),
            (QStringList{"10", "9.5", "--"}));
  // "€1,50" counts as 1.5: the currency sign is skipped and the comma is a decimal separator. "a"
  // and "b" precede even the negative number because they have none.
  EXPECT_EQ(sorted_column({"€1,50", "1.2", "-3", "b", "a"}, Qt::AscendingOrder),
            (QStringList{"a", "b", "-3", "1.2", "€1,50"}));
}

TEST(NumericTableWidgetItem, ComparisonsTable) {
  NumericTableWidgetItem euro("€1,50"), plain("1.2"), dash("--"), word("abc"), same(" 1.5 ");
  NumericTableWidgetItem by_data("ignored text");
  // A numeric UserRole value takes precedence over the text, so this item compares as 0.5.
  by_data.setData(Qt::UserRole, 0.5);
  NumericTableWidgetItem bad_data("7");
  bad_data.setData(Qt::UserRole, QString("n/a"));  // not a number: the text counts

  EXPECT_EQ(euro.numeric_value(), 1.5);
  EXPECT_EQ(by_data.numeric_value(), 0.5);
  EXPECT_EQ(bad_data.numeric_value(), 7.0);
  EXPECT_EQ(dash.numeric_value(), std::nullopt);

  EXPECT_TRUE(plain < euro);
  EXPECT_TRUE(euro > plain);
  // Equality is by value: "€1,50" and " 1.5 " are both 1.5 although their texts differ.
  EXPECT_TRUE(euro == same);
  EXPECT_TRUE(euro <= same && euro >= same);
  EXPECT_TRUE(by_data < plain);
  EXPECT_TRUE(dash < plain);  // no number sorts first
  EXPECT_FALSE(plain < dash);
  EXPECT_TRUE(plain > dash);
  EXPECT_FALSE(dash == plain);
  EXPECT_TRUE(dash < word);  // both textual: by text
  EXPECT_TRUE(word > dash);
  EXPECT_TRUE(dash <= word && !(dash >= word));
}

class StatComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [text, id] : std::initializer_list<std::pair<const char*, const char*>>{
             {"VPIP", "vpip"},
             {"3Bet", "three_bet"},
             {"Fold to 3Bet", "fold_to_three_bet"},
             {"Cbet Flop", "cbet_flop"},
             {"Bet River", "bet_river"},
             {"WTSD", "wtsd"}}) {
      // The id is stored as the item's user data, which currentData() and findData() use below.
      combo.addItem(text, id);
    }
    // The combo has to be visible for its completion popup to open.
    combo.show();
  }
  SearchableStatCombo combo;
};

TEST_F(StatComboTest, TypingOffersEveryItemContainingTheText) {
  combo.setCurrentIndex(0);
  // Clearing the line edit leaves the selected index at 0, which the "vpip" check below relies on.
  combo.lineEdit()->clear();
  QTest::keyClicks(combo.lineEdit(), "bet");
  QCompleter* completer = combo.completer();
  ASSERT_NE(completer, nullptr);
  QStringList offered;
  for (int row = 0; row < completer->completionModel()->rowCount(); ++row) {
    offered << completer->completionModel()->index(row, 0).data().toString();
  }
  // Matching ignores case and position: "bet" is found in "3Bet" and inside "Fold to 3Bet".
  // Matches keep the combo's own order.
  EXPECT_EQ(offered, (QStringList{"3Bet", "Fold to 3Bet", "Cbet Flop", "Bet River"}));
  EXPECT_EQ(combo.count(), 6);                        // nothing inserted
  EXPECT_EQ(combo.currentData().toString(), "vpip");  // typing alone selects nothing

  // Choosing "Cbet Flop" in the popup selects that item and shows its text.
  QAbstractItemView* popup = completer->popup();
  ASSERT_TRUE(popup->isVisible());
  // Row 2 belongs to the filtered list; in the combo "Cbet Flop" has index 3. Choosing it must map
  // back to the source item, not reuse the row number.
  popup->setCurrentIndex(completer->completionModel()->index(2, 0));
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(combo.currentData().toString(), "cbet_flop");
  EXPECT_EQ(combo.lineEdit()->text(), "Cbet Flop");
  EXPECT_EQ(combo.count(), 6);
}

TEST_F(StatComboTest, SelectingFromCodeShowsTheItemText) {
  combo.setCurrentIndex(combo.findData("wtsd"));
  EXPECT_EQ(combo.lineEdit()->text(), "WTSD");
  combo.lineEdit()->setText("zzz");
  combo.setCurrentIndex(combo.currentIndex());  // the same index again restores the text
  EXPECT_EQ(combo.lineEdit()->text(), "WTSD");
  combo.setCurrentIndex(-1);
  EXPECT_EQ(combo.currentIndex(), -1);
}


// Message boxes show their text as written: a player's or an alias's name in
// it is never read as markup.
TEST(MessageBoxes, TextIsPlain) {
  const QString text = "Alias '<b>x</b><img src=y>' eliminato.";
  std::optional<Qt::TextFormat> format;
  QString shown;
  // show_information blocks until the box closes, so the inspection is queued first and runs
  // inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      shown = box->text();
      // Closes the box, which lets show_information return.
      box->accept();
    }
  });
  show_information(nullptr, "Successo", text);
  // Still empty if the callback found no message box; stopping here keeps the next line from
  // dereferencing an empty optional.
  ASSERT_TRUE(format);
  EXPECT_EQ(*format, Qt::PlainText);
  EXPECT_EQ(shown, text);
}
}  // namespace
}  // namespace velmarn
