// Where tarnexmix's messages go: errors and warnings to the standard error, the progress bar to
// it only when it is a terminal, the summary to the standard output. --quiet keeps errors only.
#ifndef TARNEXMIX_CONSOLE_H
#define TARNEXMIX_CONSOLE_H

#include <string>

class Console {
public:
    explicit Console(bool quiet);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void Error(const std::string& message);
    void Warning(const std::string& message);
    // Replaces the progress line shown (on a terminal only); EndProgress clears it.
    void Progress(const std::string& line);
    void EndProgress();
    void Summary(const std::string& line);
    bool ShowsProgress() const { return showProgress; }

private:
    const bool quiet;
    const bool showProgress;
    std::size_t progressWidth = 0;
};

#endif
