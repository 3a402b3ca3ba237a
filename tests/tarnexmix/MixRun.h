// A temporary folder with inputs in it, and tarnexmix run on them.
#ifndef TARNEXMIX_TESTS_MIXRUN_H
#define TARNEXMIX_TESTS_MIXRUN_H

#include <string>
#include <vector>

#include "MixFiles.h"
#include "TestFiles.h"
#include "ToolRunner.h"

class MixRun {
public:
    std::string Write(const std::string& name, const PcmSignal& signal,
                      WavLayout layout = WavLayout::Plain) const;
    std::string PathOf(const std::string& name) const { return folder.PathOf(name); }
    const TempFolder& Folder() const { return folder; }

    // tarnexmix IN0 IN1 -o OUT with the options, and --dll naming the DLL beside the tool (so
    // that no registration another test makes or removes meanwhile plays a part).
    ToolResult Mix(const std::string& input0, const std::string& input1, const std::string& output,
                   const std::vector<std::string>& options = {},
                   const std::vector<std::wstring>& environment = {}) const;

private:
    TempFolder folder;
};

// Runs the mix and checks it exits with 0 and writes exactly `expected`, in INPUT0's format.
void ExpectMix(const MixRun& run, const PcmSignal& input0, const PcmSignal& input1,
               const std::vector<std::string>& options, const std::vector<std::int16_t>& expected,
               const std::string& what);

#endif
