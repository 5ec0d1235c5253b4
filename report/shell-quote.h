// A word of a command the user may type again (a script's path in a replay
// command), quoted as the shell takes it.
#pragma once
#include <string>

#include "platform/platform.h"

// The word unchanged when the shell reads it as one plain word; else quoted:
// single quotes for a POSIX shell (a quote inside as '\''), double quotes for
// cmd, where only blanks and cmd's own special characters need them ('\' is
// a path's separator there, not an escape).
std::string shell_quote(const std::string& word, platform_shell shell = platform_command_shell());
