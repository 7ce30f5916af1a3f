// Rx77 table (to be filled).
#include "models/tables.hpp"
#include "resource.h"

namespace qv {

const std::vector<Row>& Rx77Rows() {
  static const std::vector<Row> rows = {};
  return rows;
}

}  // namespace qv
