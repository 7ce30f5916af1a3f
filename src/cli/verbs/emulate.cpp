// qvset emulate: a virtual printer of a model, on a pty or a TCP port.
#include "cli/model_arg.hpp"
#include "cli/verbs/verbs.hpp"

namespace qv::cli {

int RunEmulate(const std::string& key, const EmulateOptions& options, Io io) {
  const Model* model = ModelOrUsage(key, io);
  if (!model) return kUsage;
  return options.listen.empty() ? Emulate(*model, options, io.out, io.err)
                                : EmulateListen(*model, options, io.out, io.err);
}

}  // namespace qv::cli
