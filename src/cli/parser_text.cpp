// The option parser (CLI11) in qvset's words: its refusals, its help's labels
// and columns, and the number options read strictly.
#include "cli/parser_text.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// CLI11's help, its first column padded to the width it takes on screen:
// CLI11 counts bytes, and a Chinese label takes fewer columns than bytes.
class Formatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    const std::string name = "  " + make_option_name(opt, positional) + make_option_opts(opt);
    const std::string description = make_option_desc(opt);
    const std::size_t width = get_column_width(), shown = DisplayWidth(name);
    std::string out = name;
    if (shown < width) {
      out += std::string(width - shown, ' ');
    } else if (!description.empty()) {
      out += '\n' + std::string(width, ' ');
    }
    for (const char c : description) {
      out += c;
      if (c == '\n') out += std::string(width, ' ');
    }
    return out + '\n';
  }

  // A checked option's type reads TYPE:CHECK, which CLI11 does not look up as a label.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out = CLI::Formatter::make_option_opts(opt);
    const std::string type = opt->get_type_name();
    const auto colon = type.find(':');
    const auto at = out.find(' ' + type);
    if (colon != std::string::npos && at != std::string::npos) out.replace(at + 1, colon, get_label(type.substr(0, colon)));
    return out;
  }
};

// Whether text is a whole number as qvset reads every number option: decimal
// digits, without a sign, blanks or a leading zero, at most ten of them. CLI11
// on its own would also read 0x10, 010, +5 and " 5", and refuse 1e3, 08 or 1.0
// in words that name nothing it takes.
bool WholeNumber(const std::string& text) {
  return !text.empty() && text.size() <= 10 && (text[0] != '0' || text.size() == 1) &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The text after "prefix" and before "suffix" in what, or what itself when it is not so framed.
std::string Between(const std::string& what, const std::string& prefix, const std::string& suffix) {
  if (!StartsWith(what, prefix) || !EndsWith(what, suffix) || what.size() < prefix.size() + suffix.size()) return what;
  return what.substr(prefix.size(), what.size() - prefix.size() - suffix.size());
}

}  // namespace

std::shared_ptr<CLI::Formatter> HelpFormatter() { return std::make_shared<Formatter>(); }

CLI::Validator WholeNumberIn(long long min, long long max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        if (WholeNumber(text)) {
          const long long value = std::stoll(text);
          if (value >= min && value <= max) return {};
        }
        return text + " not in " + range;
      },
      range);
}

CLI::Validator WholeNumberOf(const std::vector<long long>& values) {
  std::string set;
  for (const long long v : values) set += (set.empty() ? "" : ",") + std::to_string(v);
  set = "{" + set + "}";
  return CLI::Validator(
      [set, values](std::string& text) -> std::string {
        if (WholeNumber(text) && std::find(values.begin(), values.end(), std::stoll(text)) != values.end()) return {};
        return text + " not in " + set;
      },
      set);
}

void SpeakTheUsersLanguage(CLI::App& app) {
  const std::shared_ptr<CLI::FormatterBase> formatter = app.get_formatter();
  for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("Positionals"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"),
                            N_("REQUIRED"), N_("TEXT"), N_("INT"), N_("UINT"), N_("FLOAT"), N_("Env"), N_("Needs"),
                            N_("Excludes"), N_("DATE")}) {
    formatter->label(label, _(label));
  }
  app.option_defaults()->group(_("Options"));
  if (app.get_parent()) {
    app.group(_("Subcommands"));
    if (CLI::Option* help = app.get_help_ptr()) help->group(_("Options"));  // kept first among the options
  } else {
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
  }
}

std::string ParseErrorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (qv::CurrentLanguage() == qv::Language::English) return what;
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (StartsWith(what, "A subcommand")) return _("a verb is needed");
    if (EndsWith(what, " is required")) return Fmt(_("%s is needed"), {Between(what, "", " is required")});
    return _("something that is needed is missing");
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const auto colon = what.find(": ");
    return Fmt(_("not expected: %s"), {colon == std::string::npos ? what : what.substr(colon + 2)});
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    if (StartsWith(what, "Could not convert: ")) {
      const std::string rest = what.substr(std::strlen("Could not convert: "));
      const auto eq = rest.find(" = ");
      if (eq != std::string::npos) return Fmt(_("%s: '%s' is not a value it takes"), {rest.substr(0, eq), rest.substr(eq + 3)});
    }
    const auto colon = what.find(':');
    if (colon != std::string::npos) return Fmt(_("%s takes no value"), {what.substr(0, colon)});
    return _("a value is not one its option takes");
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    const auto colon = what.find(": ");
    if (colon == std::string::npos) return _("a value is not one its option takes");
    const std::string name = what.substr(0, colon), why = what.substr(colon + 2);
    if (const auto range = why.find(" not in range "); StartsWith(why, "Value ") && range != std::string::npos) {
      std::string bounds = why.substr(range + 14);  // "5 to 8"
      if (const auto to = bounds.find(" to "); to != std::string::npos) bounds.replace(to, 4, "..");
      return Fmt(_("%s: %s is out of range %s"), {name, why.substr(6, range - 6), bounds});
    }
    if (const auto in = why.find(" not in "); in != std::string::npos && why.find("..", in) != std::string::npos) {
      return Fmt(_("%s: %s is out of range %s"), {name, why.substr(0, in), why.substr(in + 8)});
    }
    if (const auto set = why.find(" not in {"); set != std::string::npos) {
      return Fmt(_("%s: '%s' is not one of %s"), {name, why.substr(0, set), why.substr(set + 8)});
    }
    return Fmt(_("%s: the value is not one it takes"), {name});
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    const auto to = what.find(" arguments to ");
    if (to != std::string::npos) return Fmt(_("%s needs a value"), {what.substr(to + 14, what.find(',', to) - to - 14)});
    const auto colon = what.find(':');
    if (colon != std::string::npos) return Fmt(_("%s: wrong number of values"), {what.substr(0, colon)});
    return _("an option has the wrong number of values");
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const auto at = what.find(" excludes ");
    if (at != std::string::npos) return Fmt(_("%s and %s cannot go together"), {what.substr(0, at), what.substr(at + 10)});
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    const auto at = what.find(" requires ");
    if (at != std::string::npos) return Fmt(_("%s needs %s too"), {what.substr(0, at), what.substr(at + 10)});
  }
  return _("the command line is not one qvset understands");
}

}  // namespace qv::cli
