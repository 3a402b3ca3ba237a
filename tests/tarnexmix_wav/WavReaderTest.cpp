/*
 * Builds small WAV files in a temporary folder, opens them with `WavReader` and compares its
 * description, errors and values with what went into each file. The calls follow the reader's
 * order: Open first, then Info, then frame or byte reads and seeks, which all move one position
 * counted in frames. `ReadAll` drains the reader from that position, so a test can check a tail
 * after a seek as well as a whole file. Tables of layouts, refused encodings and accepted
 * encodings each run through one loop, with the case name in the trace. Error kinds are checked
 * together with the exit codes they lead to.
 */
#include "WavReader.h"

#include "ExitCode.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace {

// Reads everything left, in blocks of blockFrames.
std::vector<std::int16_t> ReadAll(WavReader& reader, std::size_t blockFrames)
{
    // The channel count comes from Info, so Open must have succeeded before; after a failed Open
    // it is zero and the block would have no room.
    const std::size_t channels = reader.Info().format.channels;
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(blockFrames * channels);
    for (;;) {
        std::size_t framesRead = 0;
        EXPECT_EQ(reader.ReadFrames(block.data(), blockFrames, framesRead), WavError::None)
            << reader.ErrorMessage();
        // The end shows as zero frames with None, not as an error. A thousand frames in blocks of
        // 7 give 142 full blocks, one of 6 and then the zero.
        if (framesRead == 0) {
            break;
        }
        EXPECT_LE(framesRead, blockFrames);
        // Only the values of this read are taken; behind them the block may still hold values of
        // the read before.
        all.insert(all.end(), block.begin(), block.begin() + framesRead * channels);
    }
    return all;
}

TEST(WavReader, ReadsFormatDataPlaceAndValuesAmongOtherChunks)
{
    TempFolder folder;
    // Two values per frame: 2000 values are 1000 frames and 4000 bytes, the numbers expected
    // below.
    const std::vector<std::int16_t> values = TestValues(2 * 1000);
    const std::string path = folder.WriteFile("typical.wav", TypicalWav(values));

    WavReader reader;
    ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
    const WavInfo& info = reader.Info();
    EXPECT_EQ(info.format, MakePcm16Format(2, 44100));
    EXPECT_EQ(info.format.avgBytesPerSec, 176400u);
    // 44100 frames of 4 bytes each make 176400 bytes per second.
    EXPECT_EQ(info.format.blockAlign, 4);
    EXPECT_EQ(info.format.bitsPerSample, 16);
    EXPECT_EQ(info.waveFormatEx, WaveFormatExBytes(MakePcm16Format(2, 44100)));
    EXPECT_FALSE(info.extensible);
    // RIFF header 12, LIST 8 + 15 + pad, fmt 8 + 16, data header 8.
    EXPECT_EQ(info.dataOffset, 12u + 24u + 24u + 8u);
    EXPECT_EQ(info.declaredDataBytes, 4000u);
    EXPECT_EQ(info.dataBytes, 4000u);
    EXPECT_EQ(info.frameCount, 1000u);
    EXPECT_FALSE(info.dataTruncated);
    EXPECT_FALSE(info.partialFrameIgnored);
    EXPECT_FALSE(info.avgBytesPerSecCorrected);
    // An odd block size, so that the last block is partial.
    EXPECT_EQ(ReadAll(reader, 7), values);
    // A drained reader stands at its end, so nothing may be left.
    EXPECT_EQ(reader.FramesLeft(), 0u);
}

// A chunk order to read. `expected` holds interleaved stereo values, and `partialFrame` is what
// the reader must report about bytes left over after the last whole frame.
struct Layout {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::int16_t> expected;
    bool partialFrame;
};

TEST(WavReader, FindsChunksInAnyOrderWithOddSizesPadded)
{
    // Three stereo frames, 12 bytes, with both ends of the 16-bit range among them.
    const std::vector<std::int16_t> values = {1, -1, 2, -2, 32767, -32768};
    const Bytes data = SampleBytes(values);
    Bytes oddData = data;
    // The body now has 13 bytes: three frames and one byte over. `RiffFile` pads it to 14, and the
    // pad byte must not be taken for data, nor may the odd size hide the chunk that follows.
    oddData.push_back(0x55); // one byte of a frame that never came
    const Bytes oddJunk = {1, 2, 3, 4, 5};
    // A chunk whose body is "data": only a chunk header may be taken as one.
    const Bytes decoy = {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 'f'};
    // Where data comes before fmt, the frame size is still unknown when the data is met, so its
    // place has to be kept until the format has been read. Where a kind of chunk is repeated, the
    // first one counts.
    const Layout layouts[] = {
        {"fmt then data", {{"fmt ", PcmFormatBody(2, 8000)}, {"data", data}}, values, false},
        {"data then fmt", {{"data", data}, {"fmt ", PcmFormatBody(2, 8000)}}, values, false},
        {"odd chunks before and between",
         {{"JUNK", oddJunk}, {"fmt ", PcmFormatBody(2, 8000)}, {"fact", {1, 2, 3}}, {"data", data}},
         values,
         false},
        {"decoy body",
         {{"LIST", decoy}, {"fmt ", PcmFormatBody(2, 8000)}, {"data", data}},
         values,
         false},
        {"odd data chunk, padded, then fmt",
         {{"data", oddData}, {"LIST", oddJunk}, {"fmt ", PcmFormatBody(2, 8000)}},
         values,
         true},
        {"fmt of 18 bytes",
         {{"fmt ",
           [] {
               // The 16 basic bytes followed by a cbSize of zero: the longer plain form, which
               // must describe the same format.
               Bytes body = PcmFormatBody(2, 8000);
               Append16(body, 0);
               return body;
           }()},
          {"data", data}},
         values,
         false},
        {"second fmt and data are ignored",
         {{"fmt ", PcmFormatBody(2, 8000)},
          {"data", data},
          {"fmt ", PcmFormatBody(1, 1)},
          {"data", {9, 9}}},
         values,
         false},
        {"empty data", {{"fmt ", PcmFormatBody(2, 8000)}, {"data", {}}}, {}, false},
    };
    TempFolder folder;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = folder.WriteFile("layout.wav", RiffFile(layout.chunks));
        WavReader reader;
        ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
        // The layouts' first fmt is stereo at 8000 Hz. If the second one, mono at 1 Hz, replaced
        // it, the difference would show here.
        EXPECT_EQ(reader.Info().format, MakePcm16Format(2, 8000));
        // Two values per frame. The empty data chunk gives zero frames and is still a valid file,
        // not a missing data chunk.
        EXPECT_EQ(reader.Info().frameCount, layout.expected.size() / 2);
        EXPECT_EQ(reader.Info().partialFrameIgnored, layout.partialFrame);
        EXPECT_FALSE(reader.Info().dataTruncated);
        // Blocks of two frames split the three into 2 and 1, so the last block is short here too.
        EXPECT_EQ(ReadAll(reader, 2), layout.expected);
    }
}

TEST(WavReader, ExtensiblePcmGivesThePlainPcmFormatBlock)
{
    TempFolder folder;
    // Sixty values divide evenly by 1, 2 and 6 channels, giving 60, 30 and 10 whole frames from
    // the same data.
    const std::vector<std::int16_t> values = TestValues(6 * 10);
    struct Case {
        std::uint16_t channels;
        std::uint16_t validBits;
    };
    // Neither 12 valid bits in a 16-bit container nor a stated count of zero is refused; both end
    // as the ordinary 16-bit format.
    for (const Case& test : {Case{2, 16}, Case{6, 16}, Case{1, 12}, Case{2, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << test.channels << " channels, valid bits " << test.validBits);
        const std::string path = folder.WriteFile(
            "extensible.wav",
            RiffFile({{"fmt ", ExtensibleFormatBody(test.channels, 96000, 16, 1, test.validBits)},
                      {"data", SampleBytes(values)}}));
        WavReader reader;
        ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
        EXPECT_TRUE(reader.Info().extensible);
        EXPECT_EQ(reader.Info().format, MakePcm16Format(test.channels, 96000));
        // The block must be the plain one, whatever the file used: a reader of it finds tag 1 and
        // no extension, so nothing of the extensible description may leak through.
        const auto block = reader.Info().waveFormatEx;
        EXPECT_EQ(block[0], 1); // wFormatTag PCM, not 0xFFFE
        EXPECT_EQ(block[1], 0);
        EXPECT_EQ(block[16], 0); // cbSize 0
        EXPECT_EQ(block[17], 0);
        EXPECT_EQ(block, WaveFormatExBytes(MakePcm16Format(test.channels, 96000)));
        // The samples come back as stored, also with 12 valid bits: no shifting or scaling.
        EXPECT_EQ(ReadAll(reader, 3), values);
    }
}

// An fmt body that must be turned down. `messagePart` is the piece of the message that names the
// encoding or its size, so a general refusal is not enough.
struct Refused {
    const char* name;
    Bytes formatBody;
    WavError error;
    const char* messagePart;
};

TEST(WavReader, RefusesCompressedAndUnknownEncodingsNamingThem)
{
    // The encoding is judged before the sample size: MP3 with 0 bits and ADPCM with 4 are
    // unsupported encodings, not bad sizes. `UnsupportedSampleSize` is left for encodings that are
    // known but come in a width that is not read, such as a 16-bit float.
    const Refused cases[] = {
        {"MP3", PcmFormatBody(2, 44100, 0, 0x55), WavError::UnsupportedEncoding,
         "MPEG layer 3 (0x0055)"},
        {"IMA ADPCM", PcmFormatBody(2, 44100, 4, 0x11), WavError::UnsupportedEncoding,
         "IMA ADPCM (0x0011)"},
        {"MS ADPCM", PcmFormatBody(1, 22050, 4, 2), WavError::UnsupportedEncoding,
         "MS ADPCM (0x0002)"},
        {"a tag without a name", PcmFormatBody(1, 22050, 8, 0x1234), WavError::UnsupportedEncoding,
         "format tag 0x1234"},
        {"extensible IMA ADPCM", ExtensibleFormatBody(2, 44100, 8, 0x11, 4),
         WavError::UnsupportedEncoding, "WAVE_FORMAT_EXTENSIBLE with IMA ADPCM (0x0011)"},
        {"extensible, unknown subformat",
         [] {
             Bytes body = ExtensibleFormatBody(2, 44100);
             // The subformat starts at byte 24 and its first two bytes carry the tag. Byte 30
             // belongs to the fixed rest, so the tag still says PCM but may no longer be believed.
             body[30] = 0x42; // outside the tag family
             return body;
         }(),
         WavError::UnsupportedEncoding, "unknown subformat"},
        {"float of 16 bits", PcmFormatBody(2, 44100, 16, 3), WavError::UnsupportedSampleSize,
         "32 or 64 bits"},
        {"A-law of 16 bits", PcmFormatBody(1, 8000, 16, 6), WavError::UnsupportedSampleSize,
         "A-law"},
        {"PCM of 40 bits", PcmFormatBody(1, 8000, 40), WavError::UnsupportedSampleSize,
         "40 bits per sample"},
    };
    TempFolder folder;
    for (const Refused& test : cases) {
        SCOPED_TRACE(test.name);
        // The chunks around the format are in order and there is some data, which leaves the
        // format as the only reason to refuse.
        const std::string path = folder.WriteFile(
            "refused.wav", RiffFile({{"fmt ", test.formatBody}, {"data", {0, 0, 0, 0}}}));
        WavReader reader;
        EXPECT_EQ(reader.Open(path), test.error);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_NE(reader.ErrorMessage().find(test.messagePart), std::string::npos)
            << reader.ErrorMessage();
        // The message must name the file as well as the reason.
        EXPECT_NE(reader.ErrorMessage().find(path), std::string::npos) << reader.ErrorMessage();
        // Both error kinds in this table lead to the same exit code.
        EXPECT_EQ(ExitCodeForWavError(test.error), ExitCode::UnreadableEncoding);
    }
}

// An fmt body that must be accepted and its expected description. `containerBytes` is the space
// one value takes in the file and `validBits` how many of its bits count, so 20 bits in 3 bytes is
// a legal pair. `channelMask` is 0 for the plain forms, which carry none.
struct Accepted {
    const char* name;
    Bytes formatBody;
    SampleKind kind;
    std::uint16_t containerBytes;
    std::uint16_t validBits;
    std::uint32_t channelMask;
};

// Which encodings are read and how each is described; their values are the converter's tests'.
TEST(WavReader, ReadsEveryUncompressedEncodingPlainOrExtensible)
{
    // A plain 20-bit file states only its 20 bits, and the container is rounded up to 3 bytes; the
    // extensible form states 24 and 20 separately. For floats the stated valid bits do not count:
    // "extensible float" is built with the default of 16 and is still described as 32.
    const Accepted cases[] = {
        {"8-bit PCM", PcmFormatBody(2, 44100, 8), SampleKind::Integer, 1, 8, 0},
        {"24-bit PCM", PcmFormatBody(2, 44100, 24), SampleKind::Integer, 3, 24, 0},
        {"32-bit PCM", PcmFormatBody(2, 44100, 32), SampleKind::Integer, 4, 32, 0},
        {"20-bit PCM, plain", PcmFormatBody(2, 44100, 20), SampleKind::Integer, 3, 20, 0},
        {"32-bit float", PcmFormatBody(2, 44100, 32, 3), SampleKind::Float, 4, 32, 0},
        {"64-bit float", PcmFormatBody(2, 44100, 64, 3), SampleKind::Float, 8, 64, 0},
        {"A-law", PcmFormatBody(2, 8000, 8, 6), SampleKind::ALaw, 1, 8, 0},
        {"mu-law", PcmFormatBody(2, 8000, 8, 7), SampleKind::MuLaw, 1, 8, 0},
        {"extensible 24-bit PCM", ExtensibleFormatBody(2, 44100, 24, 1, 24), SampleKind::Integer, 3,
         24, 3},
        {"extensible 20 bits in 24", ExtensibleFormatBody(2, 44100, 24, 1, 20),
         SampleKind::Integer, 3, 20, 3},
        {"extensible 8-bit PCM", ExtensibleFormatBody(2, 44100, 8, 1, 8), SampleKind::Integer, 1, 8,
         3},
        {"extensible 24 bits in 32", ExtensibleFormatBody(2, 44100, 32, 1, 24),
         SampleKind::Integer, 4, 24, 3},
        {"extensible float", ExtensibleFormatBody(2, 44100, 32, 3), SampleKind::Float, 4, 32, 3},
        {"extensible double", ExtensibleFormatBody(2, 44100, 64, 3, 64), SampleKind::Float, 8, 64,
         3},
        {"extensible A-law", ExtensibleFormatBody(2, 8000, 8, 6, 8), SampleKind::ALaw, 1, 8, 3},
        {"extensible mu-law", ExtensibleFormatBody(2, 8000, 8, 7, 8), SampleKind::MuLaw, 1, 8, 3},
    };
    TempFolder folder;
    for (const Accepted& test : cases) {
        SCOPED_TRACE(test.name);
        // All the table's formats are stereo.
        const std::size_t frameBytes = 2u * test.containerBytes;
        // Five frames and one byte more. For 24-bit stereo that is 6 x 5 + 1 = 31 bytes, which
        // must give five frames and the partial-frame flag.
        const std::string path = folder.WriteFile(
            "accepted.wav",
            RiffFile({{"fmt ", test.formatBody}, {"data", Bytes(frameBytes * 5 + 1, 0x11)}}));
        WavReader reader;
        ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
        const WavInfo& info = reader.Info();
        EXPECT_EQ(info.encoding.kind, test.kind);
        EXPECT_EQ(info.encoding.containerBytes, test.containerBytes);
        EXPECT_EQ(info.encoding.validBits, test.validBits);
        EXPECT_EQ(info.format.blockAlign, frameBytes);
        // The format states the container's width, so 20-bit samples show 24 here and keep their
        // 20 in `validBits`.
        EXPECT_EQ(info.format.bitsPerSample, 8u * test.containerBytes);
        // A mask is reported for extensible files and for no others.
        EXPECT_EQ(info.hasChannelMask, info.extensible);
        EXPECT_EQ(info.channelMask, test.channelMask);
        EXPECT_EQ(info.frameCount, 5u);
        EXPECT_TRUE(info.partialFrameIgnored);
        // Room for eight frames while the file has five: a short read is a success and reports its
        // true count.
        std::vector<std::uint8_t> bytes(frameBytes * 8);
        std::size_t framesRead = 0;
        ASSERT_EQ(reader.ReadBytes(bytes.data(), 8, framesRead), WavError::None);
        EXPECT_EQ(framesRead, 5u);
        // The buffer began as zeros, so 0x11 in the last byte of the fifth frame shows that the
        // frame was filled to its end.
        EXPECT_EQ(bytes[frameBytes * 5 - 1], 0x11);
        // The 16-bit reads are for 16-bit PCM only.
        std::int16_t value[8] = {};
        // `ReadBytes` used up all frames. Without going back to the start, the next read would
        // stand at the end of the data and not prove that the encoding is the reason for the
        // refusal.
        ASSERT_EQ(reader.SeekFrame(0), WavError::None);
        EXPECT_EQ(reader.ReadFrames(value, 1, framesRead), WavError::CannotRead);
    }
}

TEST(WavReader, DataRunningPastTheEndGivesTheWholeFramesPresentAndSaysSo)
{
    TempFolder folder;
    const std::vector<std::int16_t> values = TestValues(2 * 50);
    Bytes bytes = RiffFile({{"fmt ", PcmFormatBody(2, 44100)}, {"data", SampleBytes(values)}});
    // The data present is now 201 bytes: 50 frames of 4 bytes and one byte over.
    bytes.push_back(0x12); // half a value of the 51st frame
    for (const std::uint32_t declared : {4000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        // Offset 40 is the data chunk's size in this layout: 12 bytes of RIFF header, 24 of fmt
        // and the 4 of the chunk's name come before it.
        Put32At(bytes, 40, declared);
        const std::string path = folder.WriteFile("unfinished.wav", bytes);
        WavReader reader;
        ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
        EXPECT_TRUE(reader.Info().dataTruncated);
        EXPECT_TRUE(reader.Info().partialFrameIgnored);
        // The declared size is kept as the file states it, while `dataBytes` counts only the whole
        // frames present: 200, not 201.
        EXPECT_EQ(reader.Info().declaredDataBytes, declared);
        EXPECT_EQ(reader.Info().dataBytes, 200u);
        EXPECT_EQ(reader.Info().frameCount, 50u);
        EXPECT_EQ(ReadAll(reader, 64), values);
    }
}

TEST(WavReader, WrongByteRateIsCorrectedAndFlagged)
{
    TempFolder folder;
    Bytes format = PcmFormatBody(2, 44100);
    // Byte 8 is the low byte of the rate. 176400 is 0x2B110, so it becomes 0x2B101, or 176385. A
    // wrong rate is no ground for refusal, since it follows from the other fields.
    format[8] = 0x01; // nAvgBytesPerSec off by a few bytes
    const std::string path =
        folder.WriteFile("rate.wav", RiffFile({{"fmt ", format}, {"data", {1, 0, 2, 0}}}));
    WavReader reader;
    ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
    EXPECT_TRUE(reader.Info().avgBytesPerSecCorrected);
    EXPECT_EQ(reader.Info().format.avgBytesPerSec, 176400u);
}

TEST(WavReader, SeeksToAFrameAndRefusesToSeekPastTheEnd)
{
    TempFolder folder;
    const std::vector<std::int16_t> values = TestValues(2 * 100);
    const std::string path = folder.WriteFile("seek.wav", TypicalWav(values));
    WavReader reader;
    ASSERT_EQ(reader.Open(path), WavError::None) << reader.ErrorMessage();
    // Frame 90 of 100 starts at value 180, two values per frame, and leaves ten frames to read.
    ASSERT_EQ(reader.SeekFrame(90), WavError::None);
    EXPECT_EQ(reader.NextFrame(), 90u);
    EXPECT_EQ(reader.FramesLeft(), 10u);
    EXPECT_EQ(ReadAll(reader, 4), std::vector<std::int16_t>(values.begin() + 180, values.end()));
    // Going back must work after the data has been read to its end.
    ASSERT_EQ(reader.SeekFrame(0), WavError::None);
    EXPECT_EQ(ReadAll(reader, 1000), values);
    EXPECT_EQ(reader.SeekFrame(101), WavError::CannotRead);
    EXPECT_NE(reader.ErrorMessage().find("past its end"), std::string::npos);
    // A refused seek does not move the reader: it stays at 100, where the last `ReadAll` left it.
    EXPECT_EQ(reader.NextFrame(), 100u);
}

TEST(WavReader, MissingFileAndFolderCannotBeRead)
{
    TempFolder folder;
    WavReader reader;
    const std::string missing = folder.PathOf("missing.wav");
    EXPECT_EQ(reader.Open(missing), WavError::CannotOpen);
    // The whole phrase is searched for, so the message has to quote the path exactly as it was
    // given.
    EXPECT_NE(reader.ErrorMessage().find("cannot open '" + missing + "'"), std::string::npos)
        << reader.ErrorMessage();
    EXPECT_FALSE(reader.IsOpen());
    // Starts at 1 so that the zero expected below proves that a failed read sets the count as
    // well.
    std::size_t framesRead = 1;
    std::int16_t value = 0;
    EXPECT_EQ(reader.ReadFrames(&value, 1, framesRead), WavError::CannotRead);
    EXPECT_EQ(framesRead, 0u);

    // Opening a folder fails on Windows and reading it fails elsewhere.
    const WavError folderError = reader.Open(folder.Folder().u8string());
    // Which of the two error kinds comes out depends on the platform, so the exit code they share
    // is compared instead.
    EXPECT_EQ(ExitCodeForWavError(folderError), ExitCode::InputUnreadable) << reader.ErrorMessage();
}

TEST(WavReader, ReopeningForgetsTheFormerFile)
{
    TempFolder folder;
    const std::string good = folder.WriteFile("good.wav", TypicalWav(TestValues(8)));
    // Four bytes: the right beginning, but too short for a RIFF header.
    const std::string bad = folder.WriteFile("bad.wav", {'R', 'I', 'F', 'F'});
    WavReader reader;
    ASSERT_EQ(reader.Open(good), WavError::None);
    EXPECT_EQ(reader.Open(bad), WavError::NotRiffWave);
    EXPECT_FALSE(reader.IsOpen());
    // A failed Open must also clear the description of the file before it, or a caller could go on
    // with the four frames of the good file.
    EXPECT_EQ(reader.Info().frameCount, 0u);
    EXPECT_EQ(reader.Info().format.channels, 0);
    ASSERT_EQ(reader.Open(good), WavError::None);
    EXPECT_EQ(reader.Info().frameCount, 4u);
    // A successful Open clears the message that the failed one left.
    EXPECT_TRUE(reader.ErrorMessage().empty());
}

TEST(WavReader, ErrorKindsHaveDistinctTextsAndExitCodes)
{
    // The loop sees only the kinds listed here, so a new kind has to be added by hand to be
    // checked.
    const WavError errors[] = {
        WavError::CannotOpen,  WavError::CannotRead, WavError::NotRiffWave, WavError::NoFormatChunk,
        WavError::NoDataChunk, WavError::UnsupportedEncoding, WavError::UnsupportedSampleSize,
        WavError::Malformed};
    // A set drops equal texts, so its size matches the number of kinds only if no two share a
    // text.
    std::set<std::string> texts;
    for (const WavError error : errors) {
        texts.insert(WavErrorText(error));
        EXPECT_NE(ExitCodeForWavError(error), ExitCode::Ok);
    }
    EXPECT_EQ(texts.size(), std::size(errors));
    // Texts differ per kind but exit codes are shared: two kinds mean an unreadable input, four a
    // file that is not a usable WAV and two an encoding that is not read.
    EXPECT_EQ(ExitCodeForWavError(WavError::CannotOpen), ExitCode::InputUnreadable);
    EXPECT_EQ(ExitCodeForWavError(WavError::CannotRead), ExitCode::InputUnreadable);
    EXPECT_EQ(ExitCodeForWavError(WavError::NotRiffWave), ExitCode::NotWav);
    EXPECT_EQ(ExitCodeForWavError(WavError::NoFormatChunk), ExitCode::NotWav);
    EXPECT_EQ(ExitCodeForWavError(WavError::NoDataChunk), ExitCode::NotWav);
    EXPECT_EQ(ExitCodeForWavError(WavError::Malformed), ExitCode::NotWav);
    EXPECT_EQ(ExitCodeForWavError(WavError::UnsupportedEncoding), ExitCode::UnreadableEncoding);
    EXPECT_EQ(ExitCodeForWavError(WavError::UnsupportedSampleSize), ExitCode::UnreadableEncoding);
}

} // namespace
