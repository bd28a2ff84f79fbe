/*
 * Shows a list of conditions as clickable chips and gathers the selected ones into groups. m_items
 * and m_groups are the only model; redraw throws away the chips and builds them again from these
 * two lists, and also sets which buttons are enabled. The public methods that change the model
 * therefore end in redraw. Clicks on a chip come back through callbacks that carry the item's
 * position, which stays right because a change of the list replaces the chips.
 */
#include "GUI/dialogs/_custom_filter_logic_panel.h"

#include <functional>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "GUI/dialogs/custom_filter_hand_strength_widgets.h"

namespace velmarn {

namespace {

// An item chip: a press anywhere but on its "x" flips the selection.
class ItemChip : public QFrame {
 public:
  // Takes its look from the item once, at construction: a change of selection shows only through a
  // new chip. The two callbacks are the chip's whole link to the panel.
  ItemChip(const LogicItem& item, std::function<void()> on_press, std::function<void()> on_remove)
      : m_on_press(std::move(on_press)) {
    setObjectName(QStringLiteral("itemChip"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the frame when the pointer enters or leaves, which the :hover rule below
    // relies on.
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Click per selezionare, poi usa And/Or/Not per raggruppare"));
    setStyleSheet(item.selected
                      ? QStringLiteral("QFrame#itemChip { background: #cce5ff;"
                                       " border: 1px solid #4a90d9; border-radius: 4px; }"
                                       "QFrame#itemChip:hover { background: #e8f4f8; }")
                      : QStringLiteral("QFrame#itemChip { background: white;"
                                       " border: 1px solid #00a6d6; border-radius: 4px; }"
                                       "QFrame#itemChip:hover { background: #e8f4f8; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    row->setSpacing(4);
    // Both prefixes are two characters long, and text() returns them with the label, so a selected
    // item "Pair" reads "* Pair".
    m_text = new QLabel((item.selected ? QStringLiteral("* ") : QStringLiteral("  ")) +
                        QString::fromStdString(item.label));
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("background: transparent; border: none; color: #111;"));
    row->addWidget(m_text, 1);
    auto* remove = new QPushButton(QStringLiteral("x"));
    remove->setFixedSize(18, 18);
    remove->setCursor(Qt::ArrowCursor);
    remove->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; color: #777; font-weight: bold; }"
        "QPushButton:hover { color: #d00; }"));
    // The button takes its own mouse presses, so a click on it doesn't reach mousePressEvent and
    // flip the selection as well.
    connect(remove, &QPushButton::clicked, this, std::move(on_remove));
    row->addWidget(remove);
  }
  QString text() const { return m_text->text(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // Accepted before the callback, which replaces this chip in the panel; nothing of the chip
      // is used after it.
      event->accept();
      // The redraw this starts releases the chip only after the event.
      m_on_press();
      return;
    }
    QFrame::mousePressEvent(event);
  }

 private:
  std::function<void()> m_on_press;
  QLabel* m_text = nullptr;
};

QString op_caption(const std::string& op) { return QString::fromStdString(op).toUpper(); }

}  // namespace

LogicPanel::LogicPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(panel_title(QStringLiteral("Logic")));

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  const QString style = QStringLiteral(
      "QPushButton { background: #e8e8e8; color: #333; border: 1px solid #aaa;"
      " border-radius: 3px; padding: 3px 8px; }"
      "QPushButton:disabled { background: #f0f0f0; color: #bbb; border: 1px solid #ddd; }");
  // The order of the calls is the order on the bar from left to right. Buttons start disabled, and
  // redraw enables them by the number of selected items.
  auto make = [&](const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setStyleSheet(style);
    b->setEnabled(false);
    bar->addWidget(b);
    return b;
  };
  m_and = make("And");
  m_or = make("Or");
  m_not = make("Not");
  m_ungroup = make("Ungroup");
  bar->addStretch(1);
  layout->addLayout(bar);
  connect(m_and, &QPushButton::clicked, this, [this] { group_selected("and"); });
  connect(m_or, &QPushButton::clicked, this, [this] { group_selected("or"); });
  connect(m_not, &QPushButton::clicked, this, [this] { group_selected("not"); });

  auto* canvas = new QFrame;
  canvas->setObjectName(QStringLiteral("logicCanvas"));
  canvas->setMinimumHeight(120);
  canvas->setStyleSheet(QStringLiteral(
      "QFrame#logicCanvas { background: #d9edf3; border: 1px solid #00a6d6; border-radius: 4px; }"));
  auto* canvas_layout = new QVBoxLayout(canvas);
  canvas_layout->setContentsMargins(4, 4, 4, 4);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The column follows the width of the viewport, so long labels wrap rather than run out of
  // sight, there being no horizontal scroll bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("chipColumn"));
  column->setStyleSheet(QStringLiteral("QWidget#chipColumn { background: transparent; }"));
  m_chips = new QVBoxLayout(column);
  m_chips->setContentsMargins(0, 0, 0, 0);
  m_chips->setSpacing(4);
  m_placeholder = new QLabel(QStringLiteral("Seleziona le condizioni\nda Hand Value o Board"));
  m_placeholder->setAlignment(Qt::AlignCenter);
  m_placeholder->setStyleSheet(QStringLiteral("color: #777; background: transparent;"));
  m_chips->addWidget(m_placeholder);
  // The placeholder and this stretch stay at the end of the layout for good; redraw inserts the
  // chips before them, which keeps the chips at the top.
  m_chips->addStretch(1);
  scroll->setWidget(column);
  scroll->viewport()->setAutoFillBackground(false);
  canvas_layout->addWidget(scroll);
  layout->addWidget(canvas, 1);
  // Must come last: redraw uses the layout, the placeholder and the four buttons without testing
  // them for null.
  redraw();
}

void LogicPanel::set_items(std::vector<LogicItem> items) {
  m_items = std::move(items);
  redraw();
}

void LogicPanel::toggle_item(std::size_t index) {
  if (index >= m_items.size()) return;
  m_items[index].selected = !m_items[index].selected;
  redraw();
}

// Takes the item out of this panel's list alone and sends no signal. A later set_items replaces
// the list with whatever the caller passes.
void LogicPanel::remove_item(std::size_t index) {
  if (index >= m_items.size()) return;
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
  redraw();
}

// Moves the selected items, in list order, out of m_items into one new group. With A and C
// selected out of A, B, C, "and" leaves B in the list and adds the group (A, C). Too few selected
// items change nothing.
void LogicPanel::group_selected(const std::string& op) {
  std::size_t selected = 0;
  for (const auto& item : m_items) selected += item.selected ? 1 : 0;
  // "not" can stand on one item, the others join at least two. redraw enables the buttons by the
  // same numbers, so change both together.
  const std::size_t needed = op == "not" ? 1 : 2;
  if (selected < needed) return;
  LogicGroup group{op, {}};
  std::vector<LogicItem> rest;
  for (auto& item : m_items) {
    if (item.selected) {
      group.items.push_back(item);
    } else {
      rest.push_back(item);
    }
  }
  m_items = std::move(rest);
  m_groups.push_back(std::move(group));
  redraw();
}

QStringList LogicPanel::chip_texts() const {
  QStringList out;
  for (auto* w : m_chip_widgets) {
    // ItemChip has no Q_OBJECT, so qobject_cast can't tell it from another QFrame; group chips are
    // plain labels and take the second branch.
    if (auto* chip = dynamic_cast<ItemChip*>(w)) {
      out << chip->text();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      out << label->text();
    }
  }
  return out;
}

void LogicPanel::redraw() {
  for (auto* w : m_chip_widgets) {
    m_chips->removeWidget(w);
    w->hide();
    // redraw can run from inside a chip's own mouse press or its button's click, so deleting at
    // once would destroy an object still in use. Until the event loop deletes it the old chip
    // remains a child of the column, which is why it is hidden first.
    w->deleteLater();
  }
  m_chip_widgets.clear();
  // Running insert position: with two groups, the first item chip goes in at 2.
  int at = 0;
  for (const auto& group : m_groups) {
    QStringList labels;
    for (const auto& item : group.items) labels << QString::fromStdString(item.label);
    auto* chip = new QLabel(QStringLiteral("  (%1) %2").arg(op_caption(group.op), labels.join(", ")));
    chip->setWordWrap(true);
    chip->setStyleSheet(QStringLiteral(
        "QLabel { background: #fff3cd; border: 1px solid #ffc107; border-radius: 4px;"
        " padding: 3px; color: #111; }"));
    m_chips->insertWidget(at++, chip);
    m_chip_widgets.push_back(chip);
  }
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    // The position is captured by value and is good only for the present list, so code that
    // changes m_items has to redraw before the next click.
    auto* chip = new ItemChip(
        m_items[i], [this, i] { toggle_item(i); }, [this, i] { remove_item(i); });
    m_chips->insertWidget(at++, chip);
    m_chip_widgets.push_back(chip);
  }
  m_placeholder->setVisible(m_items.empty() && m_groups.empty());
  std::size_t selected = 0;
  for (const auto& item : m_items) selected += item.selected ? 1 : 0;
  m_and->setEnabled(selected >= 2);
  m_or->setEnabled(selected >= 2);
  m_not->setEnabled(selected >= 1);
  m_ungroup->setEnabled(false);
}

}  // namespace velmarn
