#pragma once

// "Report EV": a player's or alias's EV bb/100 overall, by table size and by
// position within each table size.

#include "GUI/dialogs/_ev_report_frame.h"

namespace velmarn {

class ReportEVDialog : public EVReportFrame {
  Q_OBJECT

 public:
  explicit ReportEVDialog(QWidget* parent = nullptr);

 protected:
  void start_load(const std::string& player, const EVReportFilters& filters) override;

 private:
  void show_breakdown(const QString& player, const EVReportBreakdown& data);
};

}  // namespace velmarn
