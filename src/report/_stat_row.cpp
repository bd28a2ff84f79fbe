/*
 * Draws the lines of a report list. A StatRow starts with dashes, takes its figures later through
 * set_result, and turns clicks into two signals that carry its stat_id: one from the sample
 * button, one from the rest of the row. Both set_result overloads end in show_value, which writes
 * text, colour and style together. SectionHeader is a plain title line in the same horizontal
 * layout.
 */
#include "report/_stat_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace velmarn {
namespace {

constexpr const char* PANEL = "#2A2A2A";
constexpr const char* TEXT = "#EEEEEE";
constexpr const char* DIM = "#AAAAAA";
constexpr const char* GOOD = "#66BB6A";
// Stands for a value or sample not yet known, and for a value that may not be shown.
constexpr const char* DASH = "\u2014";

QString count_text(std::optional<std::int64_t> n) {
  return n ? QString::number(*n) : QStringLiteral("?");
}

}  // namespace

StatRow::StatRow(const QString& stat_id, const QString& stat_name, QWidget* parent)
    : QFrame(parent), m_stat_id(stat_id), m_stat_name(stat_name) {
  // The style rule is tied to this object name. A bare QFrame rule would also reach the labels
  // inside, because QLabel derives from QFrame.
  setObjectName(QStringLiteral("statRow"));
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(
      QStringLiteral("QFrame#statRow { background-color: %1; border: none; border-radius: 3px; }")
          .arg(PANEL));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 5, 10, 5);
  layout->setSpacing(10);
  layout->addWidget(_build_name_label());
  layout->addStretch();
  layout->addWidget(_build_value_label());
  layout->addWidget(_build_sample_button());
  // Connected after the builders have run, since m_sample is null until _build_sample_button sets
  // it.
  connect(m_sample, &QPushButton::clicked, this, [this] { emit sample_clicked(m_stat_id); });
}

QLabel* StatRow::_build_name_label() {
  auto* label = new QLabel(m_stat_name, this);
  label->setMinimumWidth(260);
  // The label does not handle clicks itself, so they pass on to the row's mouseReleaseEvent; the
  // hand cursor and the tooltip announce that.
  label->setCursor(Qt::PointingHandCursor);
  label->setToolTip(QStringLiteral("Dettaglio per posizione, tavolo e stack"));
  label->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(TEXT));
  return label;
}

QLabel* StatRow::_build_value_label() {
  m_value = new QLabel(this);
  m_value->setMinimumWidth(70);
  m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Needs m_value to exist already, as show_value writes into it.
  show_value(DASH, DIM, true);
  return m_value;
}

QPushButton* StatRow::_build_sample_button() {
  m_sample = new QPushButton(DASH, this);
  m_sample->setMinimumWidth(110);
  m_sample->setFlat(true);
  m_sample->setCursor(Qt::PointingHandCursor);
  m_sample->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                     " font-size: 11px; text-align: right; padding-right: 4px; }"
                     "QPushButton:hover { color: #2979FF; text-decoration: underline; }")
          .arg(DIM));
  return m_sample;
}

void StatRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row cancels the click, as with a button. Clicks on the sample button are
  // consumed by the button and do not arrive here.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit breakdown_clicked(m_stat_id);
    event->accept();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void StatRow::show_value(const QString& text, const QString& color, bool bold) {
  // Remembered apart from the style sheet so that value_color() can report it without parsing the
  // style text.
  m_value_color = color;
  m_value->setText(text);
  m_value->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px; font-weight: %2; background: transparent;")
          .arg(color, bold ? QStringLiteral("bold") : QStringLiteral("normal")));
}

void StatRow::set_result(const StatResult& result) {
  set_result(result.value, result.numerator, result.denominator, result.enough_sample);
}

// The value is expected in percent already, as only a percent sign is added. Example: 30.0 with 12
// and 40 shows "30.0%" and "12/40" in the plain colour; 49.96 shows "50.0%" but also stays plain,
// because it is below 50.
void StatRow::set_result(std::optional<double> value, std::optional<std::int64_t> numerator,
                         std::optional<std::int64_t> denominator, bool enough_sample) {
  // Set before the early return, so the counts are visible even when the sample is too small for a
  // value.
  m_sample->setText(count_text(numerator) + "/" + count_text(denominator));
  if (!value || !enough_sample) {
    show_value(DASH, DIM, true);
    return;
  }
  // The colour follows the value itself, not its one-decimal text.
  show_value(QString::number(*value, 'f', 1) + "%", *value >= 50.0 ? GOOD : TEXT, true);
}

QString StatRow::value_text() const {
  return m_value->text();
}

QString StatRow::sample_text() const {
  return m_sample->text();
}

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("sectionHeader"));
  setStyleSheet(
      QStringLiteral("QFrame#sectionHeader { background-color: #1F1F1F; border: none;"
                     " border-top: 1px solid #3A3A3A; border-radius: 0px; }"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 4);
  m_title = new QLabel(title, this);
  // Starts from the label's own font, so the family stays that of the application and only weight,
  // size, spacing and capitals change.
  QFont font = m_title->font();
  font.setBold(true);
  font.setPixelSize(11);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  // Affects drawing only; title() returns the text as it was passed in.
  font.setCapitalization(QFont::AllUppercase);
  m_title->setFont(font);
  m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(TEXT));
  layout->addWidget(m_title);
  layout->addStretch();
}

QString SectionHeader::title() const {
  return m_title->text();
}

}  // namespace velmarn
