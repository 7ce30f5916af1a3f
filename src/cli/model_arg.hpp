// A model named on the command line.
#pragma once

#include <string>

#include "cli/io.hpp"
#include "models/model.hpp"

namespace qv::cli {

// The model by key or name; nothing, with the models there are (and the one
// meant, when one is near) reported, when there is no such model.
const Model* ModelOrUsage(const std::string& key, const Io& io);

}  // namespace qv::cli
