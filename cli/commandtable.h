#pragma once

#include "cli/options.h"

#include <QString>

#include <vector>

// Every command of quenlari-cli and the options it takes, declared once as
// data: the parser accepts what a command declares, and its help lists the
// same entries with their meaning for that command.
namespace cli {

struct OptionSpec
{
    const char *name;      // the long name, without the dashes
    const char *shortName; // "" where there is none
    const char *valueName; // "" for a switch
    const char *meaning;   // what it does for this command
    bool takesValue() const { return *valueName != '\0'; }
};

struct CommandSpec
{
    Command command;
    const char *name;
    const char *arguments; // what follows the options, e.g. "FILE..."; "" for none
    const char *summary;   // one line of the overview
    const char *about;     // the paragraph above its options
    std::vector<OptionSpec> options;

    const OptionSpec *option(const QString &name) const;
};

const std::vector<CommandSpec> &commandTable();
const CommandSpec *commandNamed(const QString &name);
// "thd, plot, wav, ... or analyze-chirp"
QString commandNames();

// quenlari-cli --help: the commands in a line each.
QString overviewHelp();
// quenlari-cli COMMAND --help: that command's options only.
QString commandHelp(const CommandSpec &command);
// quenlari-cli --help-all: the overview, then every command's help.
QString allHelp();

} // namespace cli
