// What the output is and how each input becomes it: the output takes INPUT0's rate and channel
// layout unless the command line asks for others; an input in that format already is read as
// it is, any other is converted.
#ifndef TARNEXMIX_CONVERSIONPLAN_H
#define TARNEXMIX_CONVERSIONPLAN_H

#include <cstdint>
#include <memory>
#include <string>

#include "ChannelLayout.h"
#include "InputFrames.h"
#include "MixOptions.h"
#include "SegmentConverter.h"
#include "WavReader.h"

struct OutputStream {
    std::uint32_t rate = 0;
    ChannelLayout layout;
};

// INPUT0's rate and layout, or the rate and the default layout of the channel count asked for
// (0: INPUT0's). With INPUT0's count, its own layout.
OutputStream ChooseOutput(const WavInfo& input0, std::uint32_t rate, std::uint16_t channels);

// How input `index` (0 or 1) of `info` becomes `output`: `direct` when it is 16-bit PCM of the
// output's rate and channel count (read as it is, as before any conversion existed), else the
// conversion in `spec`. Fails with ExitCode::CannotConvert when its layout has no place in the
// output's or the rates lie too far apart.
Outcome PlanInput(int index, const WavInfo& info, const OutputStream& output, DitherMode dither,
                  bool& direct, ConversionSpec& spec);

// The input's frames for the mix: DirectFrames or ConvertedFrames with `workers` threads.
Outcome MakeInputFrames(int index, WavReader& reader, const OutputStream& output,
                        DitherMode dither, unsigned workers, std::unique_ptr<InputFrames>& frames);

#endif
