// Rx4x table (to be filled).
#include "models/tables.hpp"
#include "resource.h"

namespace qv {

const std::vector<Row>& Rx4xRows() {
  static const std::vector<Row> rows = {};
  return rows;
}

}  // namespace qv
