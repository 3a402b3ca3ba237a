/*
 * Turns a channel count and an optional speaker mask into one speaker bit per channel, and puts
 * such a list into words. LayoutOf settles which mask counts, and SpeakersOf spreads its bits over
 * the channels. Describe runs the default masks through the same SpeakersOf, so a layout gets a
 * short name exactly when its list equals a default one, wherever its mask came from. Constant
 * tables are the only shared state, so calls may come in any order.
 */
#include "ChannelLayout.h"

#include <cstdio>

namespace {

struct NamedSpeaker {
    std::uint32_t bit;
    const char* name;
};

constexpr NamedSpeaker kSpeakerNames[] = {
    {Speaker::kFrontLeft, "front left"},
    {Speaker::kFrontRight, "front right"},
    {Speaker::kFrontCenter, "front centre"},
    {Speaker::kLowFrequency, "low frequency"},
    {Speaker::kBackLeft, "back left"},
    {Speaker::kBackRight, "back right"},
    {Speaker::kFrontLeftOfCenter, "front left of centre"},
    {Speaker::kFrontRightOfCenter, "front right of centre"},
    {Speaker::kBackCenter, "back centre"},
    {Speaker::kSideLeft, "side left"},
    {Speaker::kSideRight, "side right"},
    {Speaker::kTopCenter, "top centre"},
    {Speaker::kTopFrontLeft, "top front left"},
    {Speaker::kTopFrontCenter, "top front centre"},
    {Speaker::kTopFrontRight, "top front right"},
    {Speaker::kTopBackLeft, "top back left"},
    {Speaker::kTopBackCenter, "top back centre"},
    {Speaker::kTopBackRight, "top back right"},
};

struct NamedLayout {
    std::uint16_t channels;
    std::uint32_t mask;
    const char* name;
};

constexpr NamedLayout kDefaultLayouts[] = {
    {1, 0x4, "mono"},  {2, 0x3, "stereo"}, {3, 0x7, "3.0"},   {4, 0x33, "quad"},
    {5, 0x37, "5.0"}, {6, 0x3F, "5.1"},    {7, 0x13F, "6.1"}, {8, 0x63F, "7.1"},
};

// Walks the mask from its lowest bit until each channel has a speaker or the shift leaves 0. The
// list is exactly `channels` long: 4 channels with mask 0x3 give {0x1, 0x2, 0, 0}, and 2 channels
// with 0x3F give {0x1, 0x2}.
std::vector<std::uint32_t> SpeakersOf(std::uint16_t channels, std::uint32_t mask)
{
    std::vector<std::uint32_t> speakers;
    for (std::uint32_t bit = 1; bit != 0 && speakers.size() < channels; bit <<= 1) {
        if ((mask & bit) != 0) {
            speakers.push_back(bit);
        }
    }
    speakers.resize(channels, 0);
    return speakers;
}

} // namespace

std::string SpeakerName(std::uint32_t speaker)
{
    for (const NamedSpeaker& named : kSpeakerNames) {
        if (named.bit == speaker) {
            return named.name;
        }
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(speaker));
    return std::string("speaker bit ") + hex;
}

std::uint32_t DefaultChannelMask(std::uint16_t channels)
{
    for (const NamedLayout& layout : kDefaultLayouts) {
        if (layout.channels == channels) {
            return layout.mask;
        }
    }
    return 0;
}

bool ChannelLayout::Has(std::uint32_t speaker) const
{
    for (const std::uint32_t own : speakers) {
        if (own == speaker) {
            return true;
        }
    }
    return false;
}

// The whole list is compared, not just the count: six channels on 0x3F are "5.1", while six on
// 0x60F have the side pair in place of the back pair and are spelled out speaker by speaker.
std::string ChannelLayout::Describe() const
{
    for (const NamedLayout& layout : kDefaultLayouts) {
        if (layout.channels == Channels() && SpeakersOf(layout.channels, layout.mask) == speakers) {
            return layout.name;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += speakers[i] != 0 ? SpeakerName(speakers[i]) : "no position";
    }
    return text;
}

ChannelLayout LayoutOf(std::uint16_t channels, bool hasMask, std::uint32_t mask)
{
    ChannelLayout layout;
    if (channels == 1) {
        layout.speakers = {Speaker::kFrontCenter};
    } else if (hasMask && mask != 0) {
        layout.speakers = SpeakersOf(channels, mask);
    } else {
        // For a count outside the table the default mask is 0, which SpeakersOf turns into a list
        // of zeros that still has the right length.
        layout.speakers = SpeakersOf(channels, DefaultChannelMask(channels));
    }
    return layout;
}
