/*
 * Settles the output's rate and layout, then gives an input the frame source that delivers that
 * format. MakeInputFrames asks PlanInput for the decision and builds what it says: the reader's
 * frames as they are, or a conversion described by a ConversionSpec. Both take the OutputStream
 * that ChooseOutput makes from INPUT0, so that has to exist before an input is planned.
 */
#include "ConversionPlan.h"

#include <new>

#include "ConvertedFrames.h"
#include "DirectFrames.h"
#include "RateConversion.h"

OutputStream ChooseOutput(const WavInfo& input0, std::uint32_t rate, std::uint16_t channels)
{
    OutputStream output;
    output.rate = rate != 0 ? rate : input0.format.sampleRate;
    const std::uint16_t own = input0.format.channels;
    // Asking for the count INPUT0 already has keeps its mask; only another count brings in a
    // default layout. Six channels on 0x60F stay there when 6 is asked for, and 2 gives front left
    // and right.
    output.layout = channels == 0 || channels == own
                        ? LayoutOf(own, input0.hasChannelMask, input0.channelMask)
                        : LayoutOf(channels, false, 0);
    return output;
}

Outcome PlanInput(int index, const WavInfo& info, const OutputStream& output, DitherMode dither,
                  bool& direct, ConversionSpec& spec)
{
    const std::string name = "INPUT" + std::to_string(index);
    const std::uint16_t channels = output.layout.Channels();
    // Only the channel count is compared, not the speakers, in line with ChannelMap::Make, which
    // copies channel by channel at equal counts. For a direct input `spec` is left unfilled.
    direct = info.encoding.IsPcm16() && info.format.sampleRate == output.rate &&
             info.format.channels == channels;
    if (direct) {
        return Outcome{};
    }
    if (!RatesConvertible(info.format.sampleRate, output.rate)) {
        return Outcome{ExitCode::CannotConvert,
                       name + "'s rate of " + std::to_string(info.format.sampleRate) +
                           " Hz cannot be converted to " + std::to_string(output.rate) +
                           " Hz: the rates may differ by a factor of " +
                           std::to_string(kMostRateFactor) + " at most"};
    }
    const ChannelLayout layout =
        LayoutOf(info.format.channels, info.hasChannelMask, info.channelMask);
    std::string why;
    if (!ChannelMap::Make(layout, output.layout, name, spec.map, why)) {
        return Outcome{ExitCode::CannotConvert, why};
    }
    spec.encoding = info.encoding;
    spec.blockAlign = info.format.blockAlign;
    spec.inputRate = info.format.sampleRate;
    spec.inputFrames = info.frameCount;
    spec.outputRate = output.rate;
    spec.dither = dither == DitherMode::Tpdf;
    spec.stream = static_cast<std::uint32_t>(index);
    return Outcome{};
}

Outcome MakeInputFrames(int index, WavReader& reader, const OutputStream& output,
                        DitherMode dither, unsigned workers, std::unique_ptr<InputFrames>& frames)
{
    bool direct = false;
    ConversionSpec spec;
    // A failed plan returns before `frames` is touched.
    if (Outcome planned = PlanInput(index, reader.Info(), output, dither, direct, spec);
        planned.Failed()) {
        return planned;
    }
    if (direct) {
        frames.reset(new (std::nothrow) DirectFrames(reader));
    } else {
        frames.reset(new (std::nothrow) ConvertedFrames(reader, spec, workers));
    }
    return frames ? Outcome{} : Outcome{ExitCode::InternalError, "out of memory"};
}
