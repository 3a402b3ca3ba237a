// The exit codes of tarnexmix, one per kind of failure, so that scripts can tell them apart.
#ifndef TARNEXMIX_EXITCODE_H
#define TARNEXMIX_EXITCODE_H

#include <string>

#include "WavReader.h"

enum class ExitCode : int {
    Ok = 0,               // the mix was written
    InternalError = 1,    // an unexpected failure inside the tool (out of memory, ...)
    Usage = 2,            // bad command line: unknown option, missing value or file name
    InputUnreadable = 3,  // an input file is missing or cannot be read
    NotWav = 4,           // an input is not a WAV file, or its header is damaged
    UnreadableEncoding = 5, // an input's encoding cannot be read (compressed, unknown)
    CannotConvert = 6,      // an input's channel layout cannot be mapped to the output's, or its
                            // rate is too far from the output's
    OutputUnwritable = 7, // the output cannot be written (folder missing, disk full, ...)
    GainOutOfRange = 8,   // a gain is not a number from 0 to 1
    MixerUnavailable = 9, // tarnexmixer.dll cannot be loaded or gives no mixer
    GraphFailure = 10,    // building or running the filter graph failed
};

// What a step of the run ends with: Ok, or the exit code and the message that says why.
struct Outcome {
    ExitCode code = ExitCode::Ok;
    std::string message;

    bool Failed() const { return code != ExitCode::Ok; }
};

// What a code means, as listed in the help text ("the mixer (tarnexmixer.dll) is not available").
const char* ExitCodeMeaning(ExitCode code);

// The code for a failure to read an input.
ExitCode ExitCodeForWavError(WavError error);

#endif
