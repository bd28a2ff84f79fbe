#pragma once

// The per-street statistics report of one player or one alias: every
// statistic of a street with its percentage and sample counts, grouped in
// sections, under the table-size, position and stack filters.

#include <QPointer>

#include "report/_street_report_base.h"

class QComboBox;

namespace velmarn {

class ReportWindow : public StreetReportBase {
  Q_OBJECT

 public:
  explicit ReportWindow(QWidget* parent = nullptr);

  QComboBox* player_combo() const { return m_player_combo; }
  // The player text, trimmed.
  std::string _player_name() const;
  void _load_players();
  // The last sample-hands window opened.
  QWidget* sample_hands_window() const { return m_sample_window; }

 protected:
  std::string selection() const override { return _player_name(); }
  void warn_no_selection() override;
  bool recover_selection() override;
  std::uint64_t key_alias_generation() const override;
  StreetLoaderBase* make_loader(const std::string& street, const ReportFilters& filters) override;
  QString loading_status(const QString& street_label) const override;
  QString finished_status(std::size_t rows, const QString& street_label) const override;
  QString cached_status(std::size_t results, const QString& street_label) const override;
  bool trailing_headers() const override { return true; }
  const char* log_tag() const override { return "[report]"; }
  void _open_stat_hands(const QString& stat_id) override;
  QString breakdown_title() const override { return QString::fromStdString(_player_name()); }
  std::optional<std::function<std::vector<std::string>()>> breakdown_members() override;

 private:
  QComboBox* m_player_combo = nullptr;
  // Why the player list could not be read, while it could not.
  QString m_players_error;
  QPointer<QWidget> m_sample_window;
};

}  // namespace velmarn
