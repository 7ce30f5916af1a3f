// Decoding written bytes back into the settings of a model's panel.
//
// The decoder knows only what the model's table can write (and any constant
// sequences it is handed besides). Each row's steps laid end to end form a
// pattern of constant bytes and value bytes. At each offset the longest pattern
// that matches wins; between equally long ones, the one with more constant
// bytes (the cut-position zero button over the cut-position field at 0), then
// table order. A row whose value goes out more than once (both loading
// distances at once) matches only when every copy agrees.
//
// A reset written as one block decodes as one command, named by its row. What
// it sets is found by decoding its bytes with the model's other rows; a frame
// inside it that no other button of the model writes sets nothing the decoder
// could name (the RX-42 reset's Chinese-direction frame with fourth byte 01,
// the RX24 reset's paper width 00, the RX77 factory restore).
//
// Bytes no pattern matches are never skipped: each run of them, up to the next
// command start (ESC | w), is one unknown command (in pieces of 4096 bytes at most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "models/model.hpp"

namespace qv {

// A setting and its value as the command line writes them: "paper-width", "57mm".
struct Setting {
  std::string name;
  std::string value;
  bool operator==(const Setting& o) const { return name == o.name && value == o.value; }
};

struct Decoded {
  std::size_t offset = 0;       // of the first byte, counted from the start of the stream
  ByteString bytes;
  bool known = false;           // false: no command of the model matches these bytes
  std::string setting;          // "paper-width=57mm", "left-margin=9.95mm", "reset"; empty when unknown
  std::string caption;          // the button's caption
  std::vector<Setting> sets;    // what the command leaves set in the printer, in order
};

// A constant sequence to recognise beyond the table rows (a wizard's first step).
struct ExtraCommand {
  std::string key;
  std::string caption;
  ByteStrings writes;
};

// The constant first steps of a model's wizards, for its decoder to recognise.
std::vector<ExtraCommand> ExtraCommandsFor(const Model& model);

// One byte position of a pattern: a constant byte, or the place of a value byte.
struct PatternCell {
  Step::Kind kind;
  std::uint8_t byte;  // for Step::Bytes
};

// What the decoder matches: a table row's steps, or a constant sequence.
struct Pattern {
  std::string key;
  std::string caption;
  const Row* row = nullptr;  // nullptr for a constant sequence
  std::vector<PatternCell> cells;
  std::size_t constants = 0;  // cells that are constant bytes
};

// How far the decoder goes with what it holds (see Decoder).
enum class DrainMode { Feed, Settle, Finish };

class Decoder {
 public:
  explicit Decoder(const Model& model, std::vector<ExtraCommand> extra = {});

  // The commands these bytes complete. Bytes that a longer command may still
  // complete, and an unknown run not yet ended by a command start, are held.
  std::vector<Decoded> Feed(const std::uint8_t* bytes, std::size_t size);
  // No more bytes came for a while: a complete command is taken as it stands
  // even if a longer one could follow; only a command still missing bytes is held.
  std::vector<Decoded> Settle();
  // The stream has ended: everything held is decoded (an incomplete command as unknown).
  std::vector<Decoded> Finish();
  bool holding() const { return !held_.empty(); }

 private:
  std::vector<Decoded> Drain(DrainMode mode);

  std::vector<Pattern> patterns_;
  ByteString held_;
  std::size_t offset_ = 0;  // of held_[0]
};

// A whole capture, decoded.
std::vector<Decoded> DecodeAll(const Model& model, const ByteString& bytes, std::vector<ExtraCommand> extra = {});
// Every byte decoded as a command of the model.
bool Fits(const std::vector<Decoded>& commands);

// The settings a printer holds after the commands it was sent.
class PrinterState {
 public:
  explicit PrinterState(const Model& model);
  void Apply(const Decoded& command);
  // Every setting set so far, in the order of the model's table.
  std::vector<Setting> Table() const;

 private:
  std::vector<std::string> order_;  // setting names in table order
  std::vector<Setting> settings_;
};

// Values as the command line writes them. 1/360 inch steps in millimetres with
// two decimals that read back as the same steps ("49.96mm" for 708); 1/8 mm
// steps exactly ("25.125mm").
std::string DistanceText(std::int32_t steps);
std::string CutText(std::int32_t steps);

// One line per command: offset, hex, setting, caption, tab-separated.
std::string DecodedLine(const Decoded& d, const Model& model);
// The settings table: "model KEY" and one "setting=value" per line, a profile of its own.
void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out);

}  // namespace qv
