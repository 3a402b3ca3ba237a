// Where each channel of a stream plays: WAVE_FORMAT_EXTENSIBLE's speaker positions, in channel
// order, and the layouts taken where a file names none.
#ifndef TARNEXMIX_CHANNELLAYOUT_H
#define TARNEXMIX_CHANNELLAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

// The speaker bits of dwChannelMask; channels take them lowest bit first.
namespace Speaker {
constexpr std::uint32_t kFrontLeft = 0x1;
constexpr std::uint32_t kFrontRight = 0x2;
constexpr std::uint32_t kFrontCenter = 0x4;
constexpr std::uint32_t kLowFrequency = 0x8;
constexpr std::uint32_t kBackLeft = 0x10;
constexpr std::uint32_t kBackRight = 0x20;
constexpr std::uint32_t kFrontLeftOfCenter = 0x40;
constexpr std::uint32_t kFrontRightOfCenter = 0x80;
constexpr std::uint32_t kBackCenter = 0x100;
constexpr std::uint32_t kSideLeft = 0x200;
constexpr std::uint32_t kSideRight = 0x400;
constexpr std::uint32_t kTopCenter = 0x800;
constexpr std::uint32_t kTopFrontLeft = 0x1000;
constexpr std::uint32_t kTopFrontCenter = 0x2000;
constexpr std::uint32_t kTopFrontRight = 0x4000;
constexpr std::uint32_t kTopBackLeft = 0x8000;
constexpr std::uint32_t kTopBackCenter = 0x10000;
constexpr std::uint32_t kTopBackRight = 0x20000;
} // namespace Speaker

// "front left", "low frequency", ...; "speaker bit 0x40000" for a bit without a name.
std::string SpeakerName(std::uint32_t speaker);

// The layout a stream of this many channels has when its file names none: mono is the front
// centre, stereo front left and right, 3 adds the centre, 4 is quad (front and back pairs), 5 is
// 5.0 (quad and centre), 6 is 5.1 (front pair, centre, LFE, back pair), 7 is 6.1 (5.1 and the back
// centre), 8 is 7.1 (5.1 and the side pair). 0 for other counts.
std::uint32_t DefaultChannelMask(std::uint16_t channels);

struct ChannelLayout {
    // Each channel's speaker bit; 0 for a channel without a position.
    std::vector<std::uint32_t> speakers;

    std::uint16_t Channels() const { return static_cast<std::uint16_t>(speakers.size()); }
    bool Has(std::uint32_t speaker) const;
    // "mono", "stereo", "5.1", ... for the default layouts, else the speakers' names joined by
    // ", " ("front left, front right, top front left").
    std::string Describe() const;
};

// A stream's layout: a single channel is mono whatever its mask says; a mask that is given and not
// 0 places the channels on its bits in order (channels past its bits have no position, bits past
// the channels are ignored); without a mask, or with 0, the default layout for the count, where
// there is one (else no channel has a position).
ChannelLayout LayoutOf(std::uint16_t channels, bool hasMask, std::uint32_t mask);

#endif
