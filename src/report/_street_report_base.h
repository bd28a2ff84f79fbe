#pragma once

// What the player report and the population report share: the street
// sidebar, the three filters, the list of rows and headers, the per-window
// result cache and the loader discipline (one current loader; superseded
// ones are told to abort and their late signals are ignored). A subclass
// adds its selector to the top bar and says what a load reads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "report/_stats_loader.h"
#include "report/_street_sections.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmarn {

class SectionHeader;
class StatPopup;
class StatRow;

// What a load was started with: a cached street is served only for the very
// same inputs.
struct ReportCacheKey {
  std::string street;
  std::string selection;             // player text or population name
  std::vector<std::string> members;  // population members; empty for a player
  std::uint64_t alias_generation = 0;
  ReportFilters filters;

  bool operator<(const ReportCacheKey& o) const;
};

class StreetReportBase : public QMainWindow {
  Q_OBJECT

 public:
  ~StreetReportBase() override;

  // The only way to load: a sidebar button (without force), "↺  Carica", a
  // filter change (with force).
  void _switch_street(const std::string& street, bool force);

  const std::string& current_street() const { return m_street; }
  QString status_text() const;
  QComboBox* table_combo() const { return m_table_combo; }
  QComboBox* position_combo() const { return m_position_combo; }
  QComboBox* stack_combo() const { return m_stack_combo; }
  QPushButton* load_button() const { return m_load_button; }
  QPushButton* street_button(const std::string& street) const;
  QLabel* title_label() const { return m_title; }
  // Rows and headers in list order.
  std::vector<QWidget*> list_widgets() const;
  StatRow* row(const QString& stat_id) const;
  std::size_t row_count() const { return m_rows.size(); }
  const StatResultMap& current_results() const { return m_current_results; }
  std::size_t cached_streets() const { return m_cache.size(); }
  bool loading() const { return !m_loader.isNull(); }
  // The breakdown popup opened last, while it is open.
  StatPopup* breakdown_popup() const;
  void _open_stat_breakdown(const QString& stat_id);

  std::optional<int> _player_count_filter() const;
  std::optional<std::string> _stack_range_filter() const;
  std::optional<std::string> _position_filter() const;

 protected:
  explicit StreetReportBase(QWidget* parent);

  // The top bar's leading part, where the subclass puts its selector.
  QHBoxLayout* selector_layout() const { return m_selector_layout; }
  void set_status(const QString& text);
  void set_filter_combo_width(int width);
  // Called by a subclass once its selector is in the top bar.
  void fit_minimum_width();

  virtual std::string selection() const = 0;
  // Shows why nothing can be loaded when there is no selection.
  virtual void warn_no_selection() = 0;
  // Asked first when there is no selection: true when one could be made now
  // (a list that could not be read at first, read again).
  virtual bool recover_selection() { return false; }
  virtual std::vector<std::string> key_members() const { return {}; }
  virtual std::uint64_t key_alias_generation() const { return 0; }
  virtual StreetLoaderBase* make_loader(const std::string& street,
                                        const ReportFilters& filters) = 0;
  virtual QString loading_status(const QString& street_label) const = 0;
  virtual QString finished_status(std::size_t rows, const QString& street_label) const = 0;
  virtual QString cached_status(std::size_t results, const QString& street_label) const = 0;
  virtual bool trailing_headers() const = 0;
  virtual const char* log_tag() const = 0;
  virtual void _open_stat_hands(const QString& stat_id) = 0;
  // The breakdown popup: its title and, run off the GUI thread, the players
  // it sums; none when there is nobody to show.
  virtual QString breakdown_title() const = 0;
  virtual std::optional<std::function<std::vector<std::string>()>> breakdown_members() = 0;

  ReportCacheKey _cache_key(const std::string& street) const;
  // What the current (or last) load was started with.
  const ReportCacheKey& loading_key() const { return m_loading_key; }
  void closeEvent(QCloseEvent* event) override;

  // Runs a slot body; an exception becomes the status line and the log.
  template <class F>
  void guarded(F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      on_unexpected(e.what());
    } catch (...) {
      on_unexpected("errore sconosciuto");
    }
  }

 private:
  void build_ui();
  void on_unexpected(const char* what);
  void _serve_cached_street(const std::string& street, const ReportCacheKey& key);
  void _start_loader_for_street(const ReportCacheKey& key);
  // Detaches the current loader: told to abort, its signals ignored from
  // now on; waits for its thread at most wait_ms (0: not at all).
  void _stop_active_loader(int wait_ms);
  void _cleanup_zombie();
  void _clear_rows();
  void _update_sidebar();
  void _update_positions_combo();
  void _on_table_changed();
  void _on_filter_changed();
  void _on_stat_meta(const QString& stat_id, const QString& name);
  void _on_row_ready(const QString& stat_id, const StatResult& result);
  void _on_load_finished();
  void _on_load_error(const QString& message);
  void _render_empty_section_placeholders();
  const ReportSection* _section_for_stat(const std::string& stat_id) const;
  void insert_list_widget(QWidget* widget);
  StatRow* add_row(const QString& stat_id, const QString& name);
  QString street_label() const;

  std::string m_street = "preflop";
  std::map<std::string, QPushButton*> m_sidebar;
  OrderedMap<std::string, StatRow*> m_rows;
  std::vector<QWidget*> m_list;  // rows and headers, in list order
  std::optional<QString> m_last_section;
  StatResultMap m_current_results;
  std::map<ReportCacheKey, StatResultMap> m_cache;

  QPointer<StreetLoaderBase> m_loader;
  std::uint64_t m_loader_serial = 0;  // serial of the current loader; 0 for none
  std::uint64_t m_next_serial = 0;
  ReportCacheKey m_loading_key;
  std::vector<QPointer<StreetLoaderBase>> m_zombies;
  QPointer<StatPopup> m_breakdown_popup;

  QHBoxLayout* m_selector_layout = nullptr;
  QComboBox* m_table_combo = nullptr;
  QComboBox* m_position_combo = nullptr;
  QComboBox* m_stack_combo = nullptr;
  QPushButton* m_load_button = nullptr;
  QLabel* m_title = nullptr;
  QVBoxLayout* m_list_layout = nullptr;
};

}  // namespace velmarn
