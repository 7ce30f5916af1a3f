// Rx23 table (to be filled).
#include "models/tables.hpp"
#include "resource.h"

namespace qv {

const std::vector<Row>& Rx23Rows() {
  static const std::vector<Row> rows = {};
  return rows;
}

}  // namespace qv
