// A model named on the command line.
#pragma once

#include <ostream>
#include <string>

#include "models/model.hpp"

namespace qv::cli {

// The model by key or name; nothing, with the models there are (and the one
// meant, when one is near) on err, when there is no such model.
const Model* ModelOrUsage(const std::string& key, std::ostream& err);

}  // namespace qv::cli
