// Every model the program knows.
#include "i18n/i18n.hpp"
#include "models/tables.hpp"
#include "resource.h"

namespace qv {

const std::vector<Model>& AllModels() {
  static const std::vector<Model> models = {
      {"rx41", "RX-41", N_("serial, parallel or USB"), IDD_RX41, kRx41Template, &Rx4xRows()},
      {"rx42", "RX-42", N_("serial, parallel or USB"), IDD_RX42, kRx42Template, &Rx4xRows()},
      {"rx61", "RX61/61C", N_("serial, parallel or USB"), IDD_RX61, ~0u, &Rx61Rows()},
      {"rx23", "RX-23/RX24", N_("serial, parallel or USB"), IDD_RX23, ~0u, &Rx23Rows()},
      {"rx77", "RX77", N_("serial, parallel or USB"), IDD_RX77, ~0u, &Rx77Rows()},
  };
  return models;
}

}  // namespace qv
