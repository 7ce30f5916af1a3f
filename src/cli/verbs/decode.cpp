// qvset decode: written bytes read back into settings, one command a line.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/model_arg.hpp"
#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "jobs/input.hpp"
#include "models/decode.hpp"

namespace qv::cli {

namespace {

// Bytes from the input: as they are, or read from hex text ("1B 7C 77", '#' to the end of a line is a comment).
class ByteReader {
 public:
  ByteReader(jobs::Input& input, bool hex) : input_(input), hex_(hex) {}

  // Up to size bytes into data; 0 at the end or after an error (see error()).
  // The bytes before an error are given first, so that nothing good is lost.
  std::size_t Read(std::uint8_t* data, std::size_t size) {
    if (!error_.empty()) return 0;
    jobs::ByteStream& bytes = input_.bytes();
    lineStart_ = 0;
    if (!hex_) return bytes.Read(reinterpret_cast<char*>(data), size);
    std::size_t n = 0;
    for (int c; n < size && (c = bytes.Get()) >= 0;) {
      if (comment_) {
        comment_ = c != '\n';
        NewLine(c, n);
        continue;
      }
      const int digit = HexDigit(c);
      if (digit >= 0) {
        if (half_ < 0) {
          half_ = digit;
        } else {
          data[n++] = static_cast<std::uint8_t>(half_ * 16 + digit);
          half_ = -1;
        }
        continue;
      }
      if (c != '#' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        return Fail(n, Fmt(_("'%s' is not a hex digit"), {Escaped(std::string(1, static_cast<char>(c)))}));
      }
      if (half_ >= 0) return Fail(n, _("a hex byte needs two digits"));
      comment_ = c == '#';
      NewLine(c, n);
    }
    if (n < size && half_ >= 0) return Fail(n, _("a hex byte needs two digits"));
    return n;
  }
  const std::string& error() const { return error_; }
  int line() const { return line_; }

 private:
  static int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  void NewLine(int c, std::size_t n) {
    if (c != '\n') return;
    ++line_;
    lineStart_ = n;
  }
  // The bytes of the lines before the wrong one are given; the wrong line's are not.
  std::size_t Fail(std::size_t n, std::string why) {
    error_ = Escaped(input_.name() + ":" + std::to_string(line_) + ": " + why);
    return std::min(n, lineStart_);
  }

  jobs::Input& input_;
  bool hex_;
  int half_ = -1;
  bool comment_ = false;
  int line_ = 1;
  std::size_t lineStart_ = 0;  // in this read's bytes, where the current line's begin
  std::string error_;
};

// How a decoded stream is written: text lines or one JSON object, as the
// commands come; the object is closed whatever ends the stream.
class DecodeOutput {
 public:
  // told: say which model the stream is decoded as and which models it fits.
  DecodeOutput(const Io& io, bool json, bool told) : io_(io), json_(json), told_(told) {}

  void Start(const Model& model) {
    model_ = &model;
    if (json_) {
      writer_.emplace(io_.out);
      writer_->Member("model", model.key);
      writer_->Member("name", model.name);
      writer_->OpenArray("commands");
    } else if (told_) {
      io_.out << "# " << Fmt(_("decoded as %s (%s)"), {model.key, model.name}) << '\n';
    }
  }
  void Add(const Decoded& d) {
    if (!d.known) {
      unknownBytes_ += d.bytes.size();
      if (++unknownRuns_ <= kToldRuns) {
        const std::string offset = std::to_string(d.offset);
        io_.err << "qvset: "
                << (d.bytes.size() == 1
                        ? Fmt(_("offset %s: 1 byte is no command of %s."), {offset, model_->name})
                        : Fmt(_("offset %s: %s bytes are no command of %s."),
                              {offset, std::to_string(d.bytes.size()), model_->name}))
                << '\n';
      }
    }
    if (!json_) {
      io_.out << DecodedLine(d, *model_) << '\n';
      return;
    }
    Json command = {{"offset", d.offset}, {"bytes", ToHex(d.bytes)}, {"known", d.known}};
    if (d.known) {
      command["setting"] = d.setting;
      command["caption"] = Trimmed(d.caption);
    }
    writer_->Element(command);
  }
  // The end of a stream read whole: the models it fits. Returns the status.
  int Finish(const std::vector<std::string>& fits) {
    SayMoreRuns();
    const int status = unknownBytes_ == 0 ? kOk : kFailed;
    if (json_) {
      Close(fits, status);
    } else if (told_) {
      std::string list;
      for (const std::string& f : fits) list += (list.empty() ? "" : " ") + f;
      io_.out << "# " << (list.empty() ? std::string(_("fits: none")) : Fmt(_("fits: %s"), {list})) << '\n';
    }
    return status;
  }
  // The end of a stream that could not be read whole: what was decoded stands,
  // then the problem, said on err and, with JSON, as the object's last members.
  int Fail(const Problem& problem, int status) {
    SayMoreRuns();
    io_.err << "qvset: " << problem.message << '\n';
    if (json_) Close(Json(), status, &problem);
    return status;
  }

 private:
  void SayMoreRuns() {
    if (unknownRuns_ > kToldRuns) {
      io_.err << "qvset: "
              << Fmt(_("%s more runs of bytes are no command of %s; the output lists them all."),
                     {std::to_string(unknownRuns_ - kToldRuns), model_->name})
              << '\n';
    }
  }
  void Close(const Json& fits, int status, const Problem* problem = nullptr) {
    writer_->CloseArray();
    writer_->Member("unknown_bytes", unknownBytes_);
    writer_->Member("fits", fits);
    if (problem) writer_->Member("error", ProblemJson(*problem));
    writer_->Member("status", status);
    writer_->Close();
  }

  static constexpr std::size_t kToldRuns = 10;  // on stderr; the output lists every one
  const Io& io_;
  bool json_, told_;
  const Model* model_ = nullptr;
  std::optional<JsonWriter> writer_;
  std::size_t unknownBytes_ = 0, unknownRuns_ = 0;
};

// One model's decoder over the whole stream, counting the bytes it does not know.
struct Candidate {
  const Model* model;
  Decoder decoder;
  std::size_t unknown = 0;
  std::vector<Decoded> Count(std::vector<Decoded> decoded) {
    for (const Decoded& d : decoded) unknown += d.known ? 0 : d.bytes.size();
    return decoded;
  }
};

}  // namespace

int RunDecode(const std::string& key, const std::string& file, const DecodeOptions& options, Io io) {
  const Model* named = nullptr;
  if (!key.empty() && !(named = ModelOrUsage(key, io))) return kUsage;
  const auto standard = StandardInput(io);
  jobs::Input input(file, *standard);
  jobs::Findings found = FindingsOnErr(io);
  if (!input.Open(found)) return kFailed;
  ByteReader reader(input, options.hex);

  std::vector<Candidate> candidates;
  for (const Model& m : AllModels()) {
    if (!named || named == &m) candidates.push_back({&m, Decoder(m, ExtraCommandsFor(m))});
  }
  // Without a model, it is chosen on the first stretch of the stream (the whole
  // of a small one): the first that fits it, or the one it fits best. The
  // stretch is kept as bytes and decoded again by the chosen model, so memory
  // stays bounded whatever the size of the stream. With a model, the stretch
  // is one read, which tells a stream that cannot be read at all.
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t choosingStretch = named ? 1 : 1024 * 1024;
  std::vector<std::uint8_t> chunk(kChunk), stretch;
  std::size_t n = 0;
  bool ended = false;
  while (stretch.size() < choosingStretch && !ended) {
    n = reader.Read(chunk.data(), chunk.size());
    ended = n == 0;
    stretch.insert(stretch.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    for (Candidate& c : candidates) c.Count(ended ? c.decoder.Finish() : c.decoder.Feed(chunk.data(), n));
  }
  // Input that could not be read whole, or hex text that is wrong: the status, and the problem; 0 for neither.
  Problem problem;
  const auto inputProblem = [&]() -> int {
    // First the read error: it may have cut the text short.
    if (std::string why = input.ReadError(); !why.empty()) {
      problem = {ProblemKind::Input, std::move(why)};
      return kFailed;
    }
    if (reader.error().empty()) return kOk;
    problem = {ProblemKind::Input, reader.error(), "", reader.line()};
    return kUsage;
  };
  if (ended && stretch.empty()) {
    // Nothing read before the error: nothing to decode.
    if (const int status = inputProblem()) {
      Report(io, problem);
      return status;
    }
  }
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].unknown < candidates[chosen].unknown) chosen = i;
  }
  Candidate& shown = candidates[chosen];
  shown.decoder = Decoder(*shown.model, ExtraCommandsFor(*shown.model));
  shown.unknown = 0;
  DecodeOutput output(io, options.json, named == nullptr);
  output.Start(*shown.model);
  const auto show = [&](std::vector<Decoded> decoded) {
    for (const Decoded& d : shown.Count(std::move(decoded))) output.Add(d);
  };
  for (std::size_t at = 0; at < stretch.size(); at += kChunk) {
    show(shown.decoder.Feed(stretch.data() + at, std::min(kChunk, stretch.size() - at)));
  }
  stretch = {};
  if (ended) show(shown.decoder.Finish());
  while (!ended && io.out) {
    n = reader.Read(chunk.data(), chunk.size());
    ended = n == 0;
    for (Candidate& c : candidates) {
      auto decoded = ended ? c.decoder.Finish() : c.decoder.Feed(chunk.data(), n);
      if (&c == &shown) {
        show(std::move(decoded));
      } else {
        c.Count(std::move(decoded));
      }
    }
  }
  // What was read stands, decoded; the stream ends with the problem.
  if (const int status = inputProblem()) {
    output.Fail(problem, status);
    WroteOut(io);
    return status;
  }
  std::vector<std::string> fits;
  for (const Candidate& c : candidates) {
    if (c.unknown == 0) fits.push_back(c.model->key);
  }
  const int status = output.Finish(fits);
  return WroteOut(io) ? status : kFailed;
}

namespace {

class Decode : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand("decode", _("Decode written bytes into settings, one command a line"));
    verb->add_option("-m,--model", model_, _("Model key or name; without it, say which models the bytes fit"));
    verb->add_option("FILE", file_, _("Captured bytes, - for standard input"))->capture_default_str();
    verb->add_flag("--hex", options_.hex, _("The input is hex text, as qvset show prints it"));
    verb->add_flag("--json", shared.json, _("Write JSON"));
    return verb;
  }
  int Run(const Call& call) override {
    options_.json = call.json;
    return RunDecode(model_, file_, options_, call.io);
  }

 private:
  std::string model_, file_ = "-";
  DecodeOptions options_;
};

}  // namespace

std::unique_ptr<Verb> DecodeVerb() { return std::make_unique<Decode>(); }

}  // namespace qv::cli
