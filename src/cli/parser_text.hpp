// The option parser (CLI11) in qvset's words: its refusals and the help's labels
// in the user's language, the help's columns as wide as they show, and number
// options read as qvset reads every number.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qv::cli {

// A command line CLI11 refused, in our words when they are not English (CLI11
// speaks English only). The names and values are taken from CLI11's sentence.
std::string ParseErrorText(const CLI::ParseError& e);

// CLI11's own words in the help (labels, the help flag, the groups), in the
// user's language. Called on the app before its options are added, and on
// every verb, whose help flag was copied from the app's under the old group.
void SpeakTheUsersLanguage(CLI::App& app);

// The help's formatter: its first column padded to the width it takes on screen.
std::shared_ptr<CLI::Formatter> HelpFormatter();

// A whole number from min to max, shown in the help as MIN..MAX; a refusal says "TEXT not in MIN..MAX".
CLI::Validator WholeNumberIn(long long min, long long max);
// A whole number of those given, shown as {A,B,...}; a refusal names them all.
CLI::Validator WholeNumberOf(const std::vector<long long>& values);

}  // namespace qv::cli
