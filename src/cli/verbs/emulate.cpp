// qvset emulate: a virtual printer of a model, on a pty or a TCP port.
#include "cli/model_arg.hpp"
#include "cli/verbs/verbs.hpp"

namespace qv::cli {

int RunEmulate(const std::string& key, const EmulateOptions& options, Io io) {
  const Model* model = ModelOrUsage(key, io);
  if (!model) return kUsage;
  const emulator::Output to{io.out, io.err};
  switch (options.listen.empty() ? emulator::Emulate(*model, options, to)
                                 : emulator::EmulateListen(*model, options, to)) {
    case emulator::Outcome::Stopped:
      return kOk;
    case emulator::Outcome::BadAddress:
      return kUsage;
    case emulator::Outcome::Failed:
      break;
  }
  return kFailed;
}

}  // namespace qv::cli
