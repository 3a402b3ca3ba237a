/*
 * Maps exit codes to the phrases that the help text lists beside their numbers, and folds the
 * reader's finer WavError values into those codes.
 */
#include "ExitCode.h"

const char* ExitCodeMeaning(ExitCode code)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a code added without a phrase. A number outside the enumeration leaves the switch and gets
    // "unknown".
    switch (code) {
    case ExitCode::Ok:
        return "the mix was written";
    case ExitCode::InternalError:
        return "internal error";
    case ExitCode::Usage:
        return "bad command line";
    case ExitCode::InputUnreadable:
        return "an input file is missing or cannot be read";
    case ExitCode::NotWav:
        return "an input is not a WAV file or its header is damaged";
    case ExitCode::UnreadableEncoding:
        return "an input's encoding cannot be read (compressed, or unknown)";
    case ExitCode::CannotConvert:
        return "an input's channel layout (or rate) cannot be converted to the output's";
    case ExitCode::OutputUnwritable:
        return "the output cannot be written";
    case ExitCode::GainOutOfRange:
        return "a gain is not a number from 0 to 1";
    case ExitCode::MixerUnavailable:
        return "the mixer (tarnexmixer.dll) is not available";
    case ExitCode::GraphFailure:
        return "the filter graph failed";
    }
    return "unknown";
}

// Several reader errors share one code: NoDataChunk and Malformed, for example, both end as NotWav
// (4). A value outside the enumeration becomes InternalError.
ExitCode ExitCodeForWavError(WavError error)
{
    switch (error) {
    case WavError::None:
        return ExitCode::Ok;
    case WavError::CannotOpen:
    case WavError::CannotRead:
        return ExitCode::InputUnreadable;
    case WavError::NotRiffWave:
    case WavError::NoFormatChunk:
    case WavError::NoDataChunk:
    case WavError::Malformed:
        return ExitCode::NotWav;
    case WavError::UnsupportedEncoding:
    case WavError::UnsupportedSampleSize:
        return ExitCode::UnreadableEncoding;
    }
    return ExitCode::InternalError;
}
