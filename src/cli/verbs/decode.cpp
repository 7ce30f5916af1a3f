// qvset decode: written bytes read back into settings, one command a line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/input.hpp"
#include "cli/model_arg.hpp"
#include "cli/output.hpp"
#include "cli/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "models/decode.hpp"

namespace qv::cli {

namespace {

// Bytes from the input: as they are, or read from hex text ("1B 7C 77", '#' to the end of a line is a comment).
class ByteReader {
 public:
  ByteReader(Input& input, bool hex) : input_(input), hex_(hex) {}

  // Up to size bytes into data; 0 at the end or at an error (see error()).
  std::size_t Read(std::uint8_t* data, std::size_t size) {
    std::streambuf* buf = input_.stream().rdbuf();
    if (!hex_) {
      const std::streamsize n = buf->sgetn(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t n = 0;
    for (int c; n < size && (c = buf->sbumpc()) != std::char_traits<char>::eof();) {
      if (comment_) {
        comment_ = c != '\n';
        line_ += c == '\n';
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
        return Fail(Fmt(_("'%s' is not a hex digit"), {Escaped(std::string(1, static_cast<char>(c)))}));
      }
      if (half_ >= 0) return Fail(_("a hex byte needs two digits"));
      comment_ = c == '#';
      line_ += c == '\n';
    }
    if (n < size && half_ >= 0) return Fail(_("a hex byte needs two digits"));
    return n;
  }
  const std::string& error() const { return error_; }

 private:
  static int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::size_t Fail(std::string why) {
    error_ = Escaped(input_.name() + ":" + std::to_string(line_) + ": " + why);
    return 0;
  }

  Input& input_;
  bool hex_;
  int half_ = -1;
  bool comment_ = false;
  int line_ = 1;
  std::string error_;
};

// How a decoded stream is written: text lines or one JSON object, as the commands come.
class DecodeOutput {
 public:
  // told: say which model the stream is decoded as and which models it fits.
  DecodeOutput(const Io& io, bool json, bool told) : io_(io), json_(json), told_(told) {}

  void Start(const Model& model) {
    model_ = &model;
    if (json_) {
      io_.out << "{\"model\": " << Json(model.key) << ", \"name\": " << Json(model.name) << ", \"commands\": [";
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
    io_.out << (first_ ? "\n  " : ",\n  ") << "{\"offset\": " << d.offset << ", \"bytes\": " << Json(ToHex(d.bytes))
            << ", \"known\": " << (d.known ? "true" : "false");
    if (d.known) io_.out << ", \"setting\": " << Json(d.setting) << ", \"caption\": " << Json(Trimmed(d.caption));
    io_.out << "}";
    first_ = false;
  }
  void Finish(const std::vector<std::string>& fits) {
    if (unknownRuns_ > kToldRuns) {
      io_.err << "qvset: "
              << Fmt(_("%s more runs of bytes are no command of %s; the output lists them all."),
                     {std::to_string(unknownRuns_ - kToldRuns), model_->name})
              << '\n';
    }
    if (json_) {
      io_.out << (first_ ? "]" : "\n]") << ", \"unknown_bytes\": " << unknownBytes_ << ", \"fits\": " << JsonList(fits)
              << "}\n";
    } else if (told_) {
      std::string list;
      for (const std::string& f : fits) list += (list.empty() ? "" : " ") + f;
      io_.out << "# " << (list.empty() ? std::string(_("fits: none")) : Fmt(_("fits: %s"), {list})) << '\n';
    }
  }
  std::size_t unknownBytes() const { return unknownBytes_; }

 private:
  static constexpr std::size_t kToldRuns = 10;  // on stderr; the output lists every one
  const Io& io_;
  bool json_, told_;
  const Model* model_ = nullptr;
  bool first_ = true;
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
  if (!key.empty() && !(named = ModelOrUsage(key, io.err))) return kUsage;
  Input input(file, io.in);
  if (!input.Open(io.err)) return kFailed;
  ByteReader reader(input, options.hex);

  std::vector<Candidate> candidates;
  for (const Model& m : AllModels()) {
    if (!named || named == &m) candidates.push_back({&m, Decoder(m, ExtraCommandsFor(m))});
  }
  // Without a model, it is chosen on the first stretch of the stream (the whole
  // of a small one): the first that fits it, or the one it fits best. The
  // stretch is kept as bytes and decoded again by the chosen model, so memory
  // stays bounded whatever the size of the stream.
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t choosingStretch = named ? 0 : 1024 * 1024;
  std::vector<std::uint8_t> chunk(kChunk), stretch;
  std::size_t n = 0;
  bool ended = false;
  while (stretch.size() < choosingStretch && !ended) {
    n = reader.Read(chunk.data(), chunk.size());
    ended = n == 0;
    stretch.insert(stretch.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    for (Candidate& c : candidates) c.Count(ended ? c.decoder.Finish() : c.decoder.Feed(chunk.data(), n));
  }
  // Input that could not be read whole, or hex text that is wrong: the status, said on err; 0 for neither.
  const auto inputError = [&]() -> int {
    if (!input.ReadWell(io.err)) return kFailed;  // first: a read error may have cut the text short
    if (reader.error().empty()) return kOk;
    io.err << "qvset: " << reader.error() << '\n';
    return kUsage;
  };
  if (ended) {
    // A stream that ends in an error is not decoded at all.
    if (const int status = inputError()) return status;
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
  if (const int status = inputError()) return status;
  std::vector<std::string> fits;
  for (const Candidate& c : candidates) {
    if (c.unknown == 0) fits.push_back(c.model->key);
  }
  output.Finish(fits);
  if (!WroteOut(io)) return kFailed;
  return output.unknownBytes() == 0 ? kOk : kFailed;
}

}  // namespace qv::cli
