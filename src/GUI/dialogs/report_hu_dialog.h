#pragma once

// "Report HU": a player's or alias's heads-up EV bb/100, the results against
// every heads-up opponent and by position.

#include <optional>
#include <vector>

#include "GUI/dialogs/_ev_report_frame.h"

namespace velmarn {

struct HUReportData {
  std::optional<EVTableSizeStats> heads_up;
  std::vector<HUOpponentStats> opponents;  // by hands, then EV bb/100
  std::vector<EVPositionStats> positions;
};

class ReportHUDialog : public EVReportFrame {
  Q_OBJECT

 public:
  explicit ReportHUDialog(QWidget* parent = nullptr);

 protected:
  void start_load(const std::string& player, const EVReportFilters& filters) override;

 private:
  void show_report(const QString& player, const HUReportData& data);
};

}  // namespace velmarn
