// A printer model is a table: one row per button of its panel.
//
// A row says which control sends it, the key the command-line tool knows it by,
// the caption on the button, and how its byte strings are built: fixed strings,
// or command prefixes followed by value bytes computed from one field (or list).
// The Win32 panels and qvset both build through BuildRow; no command byte is
// written anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/bytes.hpp"
#include "protocol/frames.hpp"
#include "protocol/numbers.hpp"

namespace qv {

// Where the value of a row comes from and how it is checked.
enum class ValueKind : std::uint8_t {
  None,                   // fixed row: no field is read
  Small0to10,             // whole number 0..10
  Small0to5,              // whole number 0..5 (seconds)
  Small0to255,            // real number truncated, 0..255
  Distance,               // millimetres -> 1/360 inch steps, 0..65535
  DistanceWithDirection,  // millimetres -> 1/360 inch steps, 0..32767; backward sets bit 80 of the high byte
  CutPosition,            // millimetres -> 1/8 mm steps, 0..32767; backward sets bit 80
  ListIndex,              // index 0..15 of a drop-down list; the byte is the index
};

// One write of a row's list, in order.
struct Step {
  enum Kind : std::uint8_t {
    Bytes,  // the constant bytes below, as one write
    Value,  // the one value byte (small number, list index)
    High,   // the high byte of a two-byte value (with the direction flag when backward)
    Low,    // the low byte of a two-byte value
  };
  Kind kind;
  ByteString bytes;  // only for Bytes
};

// Shorthands for building step lists.
Step Write(ByteString bytes);
Step ValueByte();
Step HighByteStep();
Step LowByteStep();
// A distance pair p/p+1 of a group: prefix gg p, high, prefix gg p+1, low.
std::vector<Step> DistancePair(std::uint8_t gg, std::uint8_t p);
// Concatenate step lists.
std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts);

struct Row {
  int id = 0;                       // control id of the button
  const char* key = "";             // qvset key: "paper-width=57mm" for fixed rows, "left-margin" for valued rows
  const char* caption = "";         // the button's caption (UTF-8)
  ValueKind kind = ValueKind::None;
  int field = 0;                    // the edit field (or list) read, 0 for fixed rows
  int direction = 0;                // the control whose checked state means backward, or 0
  const char* hint = nullptr;       // text the panel puts into its field when it opens, or nullptr
  std::vector<Step> steps;
  unsigned templates = ~0u;         // which templates of a shared table carry this button (bit mask)
};

// A row that writes constant strings.
Row FixedRow(int id, const char* key, const char* caption, std::vector<Step> steps, unsigned templates = ~0u);
// A row whose value is read from a field (or list) when its button is pressed.
Row ValuedRow(int id, const char* key, const char* caption, ValueKind kind, int field, std::vector<Step> steps,
              const char* hint = nullptr, int direction = 0);

// What the panel (or the command line) hands to BuildRow.
struct RowInput {
  std::string text;       // the field's whole text (UTF-8)
  bool backward = false;  // the direction control is checked
  int listIndex = 0;      // the selected entry of a list
};

// The byte strings of a row, or the refusal to show instead.
using BuildResult = std::variant<ByteStrings, Refusal>;

BuildResult BuildRow(const Row& row, const RowInput& input);

// A command of the main window that opens one of a model's dialogs. The menu bar
// (menu 101) carries only some; the others are reached through the system menu,
// whose item ids are kept apart because the system uses their low four bits.
struct PanelCommand {
  int command;             // WM_COMMAND id the main window dispatches
  int dialog;              // template the command opens
  bool onMenuBar;          // menu 101 carries it
  int systemCommand;       // WM_SYSCOMMAND id of its system-menu item (a multiple of 16), 0 when on the menu bar
  const char* menuCaption; // system-menu caption (UTF-8), nullptr when on the menu bar
};

// A distance an alignment wizard's step reads: its letter, its edit field, the wizard's label for it.
struct MeasuredField {
  const char* letter;
  int field;
  const char* label;
};

// A step button of a model's alignment wizards, the one table the desktop wizards
// (by dialog and button) and qvset (by key) both read. fields are in the order of
// the wizard's boxes, top first; build takes their texts in that order, as typed,
// in millimetres. A positional form older than that order keeps its own:
// positional holds the fields' indexes in it, empty when it is the boxes' order.
struct WizardStep {
  int dialog;
  int button;
  const char* key;
  const char* caption;  // the button's own
  std::vector<MeasuredField> fields;
  BuildResult (*build)(const std::vector<std::string>& mm);
  std::vector<std::size_t> positional;
};

// An older key of a button, still understood by the command line.
struct SettingAlias {
  const char* alias;  // "reset"
  const char* key;    // "factory-reset"
};

// A printer model as the command-line tool and the panels know it.
struct Model {
  const char* key;       // "rx42"
  const char* name;      // "RX-42"
  const char* portHint;  // how it is usually attached
  int dialog;            // template id of its panel
  unsigned templateBit;  // which rows of its table belong to it (Row::templates)
  const std::vector<Row>* rows;
  std::vector<PanelCommand> commands;  // its panel first, then any wizards
  std::vector<SettingAlias> aliases;   // older keys of its buttons
  // The steps of its alignment wizards, each a setting of its own; nullptr when it has none.
  const std::vector<WizardStep>* wizardSteps;
};

// The rows of a model that its template carries, in table order.
std::vector<const Row*> ModelRows(const Model& model);
// A row by control id within a model's template, or nullptr.
const Row* FindRowById(const Model& model, int id);

// Every model the program knows, in a fixed order.
const std::vector<Model>& AllModels();
// By key or by name as shown ("rx42", "RX-42", "RX61/61C"), ignoring case.
const Model* FindModel(std::string_view keyOrName);

}  // namespace qv
