#pragma once

// The lines of the report lists: one row per statistic (name, value, sample
// counts as a clickable button) and the title line of a group of rows. The
// widgets read nothing themselves; the windows feed them results.

#include <cstdint>
#include <optional>
#include <string>

#include <QFrame>

#include "stats_builder/base_statistic.h"

class QLabel;
class QPushButton;

namespace velmarn {

class StatRow : public QFrame {
  Q_OBJECT

 public:
  StatRow(const QString& stat_id, const QString& stat_name, QWidget* parent = nullptr);

  const QString& stat_id() const { return m_stat_id; }
  const QString& stat_name() const { return m_stat_name; }

  void set_result(const StatResult& result);
  // A value of none, or enough_sample false, shows "—"; missing counts "?".
  void set_result(std::optional<double> value, std::optional<std::int64_t> numerator,
                  std::optional<std::int64_t> denominator, bool enough_sample);

  QString value_text() const;
  QString value_color() const { return m_value_color; }
  QString sample_text() const;
  QPushButton* sample_button() const { return m_sample; }

 signals:
  void sample_clicked(const QString& stat_id);
  // A click on the row itself (outside the sample button).
  void breakdown_clicked(const QString& stat_id);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* _build_name_label();
  QLabel* _build_value_label();
  QPushButton* _build_sample_button();
  void show_value(const QString& text, const QString& color, bool bold);

  QString m_stat_id;
  QString m_stat_name;
  QString m_value_color;
  QLabel* m_value = nullptr;
  QPushButton* m_sample = nullptr;
};

// A group title; a separator only, never registered among the rows.
class SectionHeader : public QFrame {
  Q_OBJECT

 public:
  explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
  QString title() const;

 private:
  QLabel* m_title = nullptr;
};

}  // namespace velmarn
