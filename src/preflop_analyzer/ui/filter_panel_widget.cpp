/*
 * Builds the filter row and reports its choices when the button is pressed. Combo entries carry
 * their key as item data, which get_filters reads back through value_of. A change of table size
 * refills the positions at once, while filtersChanged waits for the click.
 */
#include "preflop_analyzer/ui/filter_panel_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "config/game_config.h"

namespace velmarn {
namespace {

const QString ALL = QStringLiteral("Tutti");

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> value_of(const QComboBox* combo) {
  // Goes by the item data, not the shown text: the "Tutti" entries hold an invalid QVariant, and a
  // combo without a current item returns one too, so both mean no filter.
  const QVariant data = combo->currentData();
  if (!data.isValid() || data.toString().isEmpty()) return std::nullopt;
  return data.toString();
}

}  // namespace

FilterPanelWidget::FilterPanelWidget(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  m_table = new QComboBox(this);
  m_table->addItem(ALL, QVariant());
  for (std::string_view key : PLAYER_COUNT_KEYS) {
    m_table->addItem(text_of(PLAYER_COUNT_LABELS.at(key)), text_of(key));
  }
  m_position = new QComboBox(this);
  m_position->addItem(ALL, QVariant());
  m_stack = new QComboBox(this);
  m_stack->addItem(ALL, QVariant());
  for (std::string_view key : STACK_RANGE_KEYS) m_stack->addItem(text_of(key), text_of(key));
  m_apply = new QPushButton(QStringLiteral("Applica"), this);

  layout->addWidget(new QLabel(QStringLiteral("Tavolo:"), this));
  layout->addWidget(m_table);
  layout->addWidget(new QLabel(QStringLiteral("Posizione:"), this));
  layout->addWidget(m_position);
  layout->addWidget(new QLabel(QStringLiteral("Stack:"), this));
  layout->addWidget(m_stack);
  layout->addWidget(m_apply);
  layout->addStretch();

  // Connected only after the combos are filled: the first item added to an empty combo already
  // changes its index, which would run refill_positions before m_position exists.
  connect(m_table, &QComboBox::currentIndexChanged, this, &FilterPanelWidget::refill_positions);
  connect(m_apply, &QPushButton::clicked, this, [this] {
    const PanelFilters f = get_filters();
    emit filtersChanged(f.player_count.value_or(QString()), f.position.value_or(QString()),
                        f.stack_range.value_or(QString()));
  });
}

void FilterPanelWidget::refill_positions() {
  // Drops the chosen position too, so a new table size starts again at "Tutti" and cannot keep a
  // position it does not offer.
  m_position->clear();
  m_position->addItem(ALL, QVariant());
  if (const auto key = value_of(m_table)) {
    if (const auto* positions = POSITIONS_BY_COUNT.find(key->toStdString())) {
      for (std::string_view position : *positions) {
        m_position->addItem(text_of(position), text_of(position));
      }
    }
  }
  m_position->setCurrentIndex(0);
}

PanelFilters FilterPanelWidget::get_filters() const {
  return {value_of(m_table), value_of(m_position), value_of(m_stack)};
}

}  // namespace velmarn
