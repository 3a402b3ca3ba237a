/*
 * Prints each message with a flush and keeps it apart from the progress line, which is redrawn in
 * place with a carriage return. progressWidth holds that line's length; messages that are shown
 * first blank it through EndProgress.
 */
#include "Console.h"

#include <io.h>

#include <cstdio>

Console::Console(bool quietRun)
    : quiet(quietRun), showProgress(!quietRun && _isatty(_fileno(stderr)) != 0)
{
}

void Console::Error(const std::string& message)
{
    EndProgress();
    std::fprintf(stderr, "tarnexmix: %s\n", message.c_str());
    std::fflush(stderr);
}

void Console::Warning(const std::string& message)
{
    if (quiet) {
        return;
    }
    EndProgress();
    std::fprintf(stderr, "tarnexmix: warning: %s\n", message.c_str());
    std::fflush(stderr);
}

void Console::Progress(const std::string& line)
{
    if (!showProgress) {
        return;
    }
    // Padded to the last line's width, so nothing of a longer one is left behind.
    std::string shown = line;
    if (shown.size() < progressWidth) {
        shown.append(progressWidth - shown.size(), ' ');
    }
    // The unpadded length is enough, as only blanks follow it: after 30 characters, a line of 25
    // gets 5 spaces and 25 is kept.
    progressWidth = line.size();
    std::fprintf(stderr, "\r%s", shown.c_str());
    std::fflush(stderr);
}

void Console::EndProgress()
{
    // Zero means no progress line is up, so redirected output gets no stray carriage returns.
    if (progressWidth == 0) {
        return;
    }
    std::fprintf(stderr, "\r%s\r", std::string(progressWidth, ' ').c_str());
    std::fflush(stderr);
    progressWidth = 0;
}

void Console::Summary(const std::string& line)
{
    if (quiet) {
        return;
    }
    EndProgress();
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}
