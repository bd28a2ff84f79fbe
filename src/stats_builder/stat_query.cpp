#include "stats_builder/stat_query.h"

namespace velmarn {

std::vector<QueryRow> run_stat_query(pg::Connection* shared, const SqlQuery& query) {
  (void)shared;
  (void)query;
  throw StatQueryError("database layer not available");
}

}  // namespace velmarn
