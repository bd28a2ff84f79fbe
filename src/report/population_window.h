#pragma once

// The per-street report of a saved player population: the statistics summed
// over all its members, with the population selector and its editor in
// place of the player selector.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "report/_street_report_base.h"

class QComboBox;
class QPushButton;

namespace velmarn {

class PopulationWindow : public StreetReportBase {
  Q_OBJECT

 public:
  explicit PopulationWindow(QWidget* parent = nullptr);

  QComboBox* population_combo() const { return m_population_combo; }
  QPushButton* manage_button() const { return m_manage_button; }
  const std::vector<std::string>& members() const { return m_members; }
  std::string _population_name() const;
  QWidget* sample_hands_window() const { return m_sample_window; }

  void _reload_populations();
  void _resolve_and_load_current();
  void _open_editor();

 protected:
  // Runs the editor modally; the saved population's name, none after a
  // cancel or a delete.
  virtual std::optional<std::string> run_editor(const std::optional<std::string>& existing);

  std::string selection() const override { return _population_name(); }
  void warn_no_selection() override;
  std::vector<std::string> key_members() const override { return m_members; }
  StreetLoaderBase* make_loader(const std::string& street, const ReportFilters& filters) override;
  QString loading_status(const QString& street_label) const override;
  QString finished_status(std::size_t rows, const QString& street_label) const override;
  QString cached_status(std::size_t results, const QString& street_label) const override;
  bool trailing_headers() const override { return false; }
  const char* log_tag() const override { return "[population_window]"; }
  void _open_stat_hands(const QString& stat_id) override;
  QString breakdown_title() const override;
  std::optional<std::function<std::vector<std::string>()>> breakdown_members() override;

 private:
  void _on_population_changed();
  QString with_members(const QString& text) const;

  QComboBox* m_population_combo = nullptr;
  QPushButton* m_manage_button = nullptr;
  std::vector<std::string> m_members;
  QPointer<QWidget> m_sample_window;
};

}  // namespace velmarn
