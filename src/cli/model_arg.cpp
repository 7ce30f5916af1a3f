// A model named on the command line.
#include "cli/model_arg.hpp"

#include <vector>

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// Both keys and names are offered, so a near miss of either can be suggested.
std::vector<std::string> ModelKeysAndNames() {
  std::vector<std::string> out;
  for (const Model& m : AllModels()) {
    out.push_back(m.key);
    out.push_back(m.name);
  }
  return out;
}

}  // namespace

const Model* ModelOrUsage(const std::string& key, const Io& io) {
  if (const Model* m = FindModel(key)) return m;
  std::string keys;
  // The list shown to the user holds only keys, separated by spaces.
  for (const Model& m : AllModels()) keys += (keys.empty() ? "" : " ") + std::string(m.key);
  const std::string nearest = Nearest(key, ModelKeysAndNames());
  Report(io, {ProblemKind::Usage, nearest.empty() ? Fmt(_("unknown model '%s'; models: %s"), {Escaped(key), keys})
                                        : Fmt(_("unknown model '%s'; did you mean %s? Models: %s"),
                                              {Escaped(key), FindModel(nearest)->key, keys})});
  return nullptr;
}

}  // namespace qv::cli
