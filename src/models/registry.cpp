// Every model the program knows.
#include "i18n/i18n.hpp"
#include "models/rx77_wizards.hpp"
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

// Builds the list of known models once, on the first call, as a function-local static; later calls
// return the same vector, so the pointers FindModel returns stay valid. RX-41 and RX-42 share the
// Rx4xRows table and differ only by template bit, while the other models pass ~0u and so carry
// every row of their own table. Each model's commands list its panel first; only the RX-42 panel
// is on the menu bar, and the others carry system-menu ids and captions.
const std::vector<Model>& AllModels() {
  static const std::vector<Model> models = {
      {"rx41", "RX-41", N_("serial, parallel or USB"), IDD_RX41, kRx41Template, &Rx4xRows(),
       {{IDM_RX41, IDD_RX41, false, IDM_SYS_RX41, "RX-41设置"}},
       {{"reset", "factory-reset"}},
       nullptr},
      {"rx42", "RX-42", N_("serial, parallel or USB"), IDD_RX42, kRx42Template, &Rx4xRows(),
       {{IDM_RX42, IDD_RX42, true, 0, nullptr}},
       {{"reset", "factory-reset"}},
       nullptr},
      {"rx61", "RX61/61C", N_("serial, parallel or USB"), IDD_RX61, ~0u, &Rx61Rows(),
       {{IDM_RX61, IDD_RX61, false, IDM_SYS_RX61, "RX61/61C设置"}},
       {},
       nullptr},
      {"rx23", "RX-23/RX24", N_("serial, parallel or USB"), IDD_RX23, ~0u, &Rx23Rows(),
       {{IDM_RX23, IDD_RX23, false, IDM_SYS_RX23, "RX-23/RX24设置"}},
       {{"rx23-factory-reset", "factory-reset=rx23"}, {"rx24-factory-reset", "factory-reset=rx24"}},
       nullptr},
      {"rx77", "RX77", N_("serial, parallel or USB"), IDD_RX77, ~0u, &Rx77Rows(),
       {{IDM_RX77, IDD_RX77, false, IDM_SYS_RX77, "RX77设置程序"},
        {IDM_RX77_TWO_PAGE, IDD_RX77_TWO_PAGE, false, IDM_SYS_RX77_TWO_PAGE, "RX77设置程序 - 两页对齐向导"},
        {IDM_RX77_ONE_PAGE, IDD_RX77_ONE_PAGE, false, IDM_SYS_RX77_ONE_PAGE, "RX77设置程序 - 一页对齐向导"}},
       {{"factory-defaults", "factory-reset"}},
       &Rx77WizardSteps()},
  };
  return models;
}

}  // namespace qv
