#pragma once

// The database package's top level: borrowing connections and the bulk
// writer of the statistics cache.
#include "database/bulk_operations.h"
#include "database/connection_pool.h"
