/*
 * Checks that `WavWriter` builds its output in a temporary file beside the target and puts it in
 * place only when Finish succeeds. Most tests follow the writer's order of Open, WriteFrames and
 * Finish, break one step, and then look at the folder: the old target must be unchanged and no
 * temporary file left. Success is checked byte for byte once and otherwise by reading the file
 * back with `WavReader`. The last tests depend on the platform, because files held open and
 * failing writes have to be produced differently on Windows and elsewhere.
 */
#include "WavWriter.h"

#include "WavReader.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Eight bytes that are no WAV file, so a target that was replaced or partly overwritten cannot be
// mistaken for the old one.
const Bytes OldContent = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// A file read-only while it lives (and writable again after, so that its folder can go).
class ReadOnlyWhile {
public:
    // Takes away every write permission. This overload throws when it fails, so a test cannot go
    // on with a file that is still writable.
    explicit ReadOnlyWhile(const std::string& utf8Path) : path(std::filesystem::u8path(utf8Path))
    {
        std::filesystem::permissions(path,
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    ~ReadOnlyWhile()
    {
        // The overload with an error code is used because a destructor must not throw. Only the
        // owner's write permission comes back, not the group's or the others'.
        std::error_code error;
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, error);
    }
    // A copy would make the file writable again when it ended, while the original still counts on
    // it being read-only.
    ReadOnlyWhile(const ReadOnlyWhile&) = delete;
    ReadOnlyWhile& operator=(const ReadOnlyWhile&) = delete;

private:
    std::filesystem::path path;
};

TEST(WavWriter, WritesTheStandardHeaderWithPatchedSizes)
{
    TempFolder folder;
    const std::string target = folder.PathOf("out.wav");
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 44100))) << writer.ErrorMessage();
    // Six values are three stereo frames, with both ends of the range and values whose two bytes
    // differ, so a swapped byte order would show.
    const std::int16_t values[] = {1, -1, 32767, -32768, 0x1234, -0x1234};
    ASSERT_TRUE(writer.WriteFrames(values, 3));
    ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();
    EXPECT_EQ(writer.FramesWritten(), 3u);
    EXPECT_TRUE(writer.WarningMessage().empty());

    // The sizes are known only once the frames are written: 12 bytes of data, and 36 + 12 = 48 for
    // the RIFF size, which leaves out the first 8 of the 44 header bytes. 0xAC44 is 44100, 0x2B110
    // is 176400, and -0x1234 is stored as CC ED.
    const Bytes expected = {'R',  'I',  'F',  'F',  48,   0,    0,    0,   'W', 'A', 'V',  'E',
                            'f',  'm',  't',  ' ',  16,   0,    0,    0,   1,   0,   2,    0,
                            0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,   4,   0,   16,   0,
                            'd',  'a',  't',  'a',  12,   0,    0,    0,   1,   0,   0xFF, 0xFF,
                            0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12, 0xCC, 0xED};
    EXPECT_EQ(ReadWholeFile(target), expected);
    // The temporary file must be gone, not just copied from.
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
}

TEST(WavWriter, WhatIsWrittenReadsBackInBlocks)
{
    TempFolder folder;
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
    };
    for (const Case& test : {Case{1, 8000}, Case{2, 44100}, Case{6, 48000}}) {
        SCOPED_TRACE(test.channels);
        // One name for all cases, so from the second on Finish also replaces a finished file.
        // Writer and reader live inside the loop body and are gone before the next case starts.
        const std::string target = folder.PathOf("round trip.wav");
        const WavFormat format = MakePcm16Format(test.channels, test.rate);
        const std::vector<std::int16_t> values = TestValues(test.channels * 10007u);
        WavWriter writer;
        ASSERT_TRUE(writer.Open(target, format)) << writer.ErrorMessage();
        // Uneven blocks, an empty one among them.
        std::size_t frame = 0;
        const std::size_t blockSizes[] = {1, 0, 4095, 4096, 1815};
        for (const std::size_t frames : blockSizes) {
            ASSERT_TRUE(writer.WriteFrames(values.data() + frame * test.channels, frames));
            frame += frames;
        }
        // Guards the test itself: 1 + 0 + 4095 + 4096 + 1815 = 10007. Other block sizes would
        // leave values unwritten or run past them.
        ASSERT_EQ(frame, 10007u);
        ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();

        WavReader reader;
        ASSERT_EQ(reader.Open(target), WavError::None) << reader.ErrorMessage();
        EXPECT_EQ(reader.Info().format, format);
        // The data follows the fixed header directly, with no other chunk between.
        EXPECT_EQ(reader.Info().dataOffset, WavWriter::kHeaderSize);
        EXPECT_EQ(reader.Info().frameCount, 10007u);
        std::vector<std::int16_t> readBack(values.size());
        std::size_t framesRead = 0;
        // Asking for 20000 frames gives the 10007 present in one call.
        ASSERT_EQ(reader.ReadFrames(readBack.data(), 20000, framesRead), WavError::None);
        EXPECT_EQ(framesRead, 10007u);
        EXPECT_EQ(readBack, values);
    }
}

TEST(WavWriter, ReplacesAnExistingTargetOnlyWhenFinished)
{
    TempFolder folder;
    const std::string target = folder.WriteFile("out.wav", OldContent);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(1, 8000)));
    const std::int16_t values[] = {5, 6, 7};
    ASSERT_TRUE(writer.WriteFrames(values, 3));
    // Until Finish the old file is untouched and the mix grows beside it.
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    // The temporary file stands in the target's own folder, so putting it in place needs no move
    // to another volume.
    EXPECT_EQ(writer.TemporaryPath(), target + ".partial");
    EXPECT_TRUE(FileExists(writer.TemporaryPath()));
    ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();
    // Three mono values take 6 bytes after the header.
    EXPECT_EQ(ReadWholeFile(target).size(), WavWriter::kHeaderSize + 6);
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
}

TEST(WavWriter, AbandonedOutputLeavesNoFileAndTheTargetAsItWas)
{
    TempFolder folder;
    const std::string fresh = folder.PathOf("fresh.wav");
    const std::string existing = folder.WriteFile("existing.wav", OldContent);
    const std::int16_t values[] = {1, 2};
    {
        WavWriter discarded;
        ASSERT_TRUE(discarded.Open(existing, MakePcm16Format(2, 8000)));
        ASSERT_TRUE(discarded.WriteFrames(values, 1));
        // After Discard there is nothing left to finish, so Finish has to report failure and not
        // touch the target.
        discarded.Discard();
        EXPECT_FALSE(discarded.Finish());
        // This one is neither finished nor discarded. The end of the block runs its destructor,
        // which must do the same cleaning up, and the checks come only after it.
        WavWriter destroyed;
        ASSERT_TRUE(destroyed.Open(fresh, MakePcm16Format(2, 8000)));
        ASSERT_TRUE(destroyed.WriteFrames(values, 1));
    }
    EXPECT_FALSE(FileExists(fresh));
    EXPECT_EQ(ReadWholeFile(existing), OldContent);
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"existing.wav"});
}

TEST(WavWriter, TakenTemporaryNameIsLeftAloneAndAnotherIsUsed)
{
    TempFolder folder;
    const std::string target = folder.PathOf("out.wav");
    // Takes the first name the writer would choose. That file may belong to someone else, so it is
    // neither overwritten now nor removed by Discard.
    const std::string someoneElses = folder.WriteFile("out.wav.partial", OldContent);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 8000)));
    EXPECT_EQ(writer.TemporaryPath(), target + ".partial2");
    writer.Discard();
    EXPECT_EQ(ReadWholeFile(someoneElses), OldContent);
}

TEST(WavWriter, UnwritablePlacesFailWithAMessage)
{
    TempFolder folder;
    // Missing folders on the way to the target are not created.
    const std::string inMissingFolder = folder.PathOf("missing/out.wav");
    WavWriter writer;
    EXPECT_FALSE(writer.Open(inMissingFolder, MakePcm16Format(2, 8000)));
    EXPECT_NE(writer.ErrorMessage().find("cannot create"), std::string::npos)
        << writer.ErrorMessage();
    // Without an open file even an empty write fails, whereas an open writer accepts one.
    EXPECT_FALSE(writer.WriteFrames(nullptr, 0));
    EXPECT_FALSE(writer.Finish());

    EXPECT_FALSE(writer.Open(folder.Folder().u8string(), MakePcm16Format(2, 8000)));
    EXPECT_NE(writer.ErrorMessage().find("is a folder"), std::string::npos)
        << writer.ErrorMessage();

    // Formats that the writer does not produce are refused by Open, before any file exists: here a
    // width other than 16 bits, then zero channels.
    WavFormat eightBit = MakePcm16Format(2, 8000);
    eightBit.bitsPerSample = 8;
    EXPECT_FALSE(writer.Open(folder.PathOf("x.wav"), eightBit));
    EXPECT_FALSE(writer.Open(folder.PathOf("x.wav"), MakePcm16Format(0, 8000)));
    EXPECT_FALSE(writer.Open("", MakePcm16Format(2, 8000)));
    // None of the refused calls may leave a file behind, a temporary one included.
    EXPECT_TRUE(FolderEntries(folder.Folder()).empty());
}

TEST(WavWriter, TargetTurnedIntoAFolderMeanwhileIsKeptAndTheOutputDropped)
{
    TempFolder folder;
    const std::string target = folder.PathOf("out.wav");
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 8000)));
    const std::int16_t values[] = {1, 2};
    ASSERT_TRUE(writer.WriteFrames(values, 1));
    // At Open the name was free, so the check made there cannot catch this: Finish has to look at
    // the target again.
    std::filesystem::create_directory(std::filesystem::u8path(target));
    // With a file inside, a writer that removed the folder to make room would be found out.
    WriteWholeFile(target + "/inside.txt", OldContent);
    EXPECT_FALSE(writer.Finish());
    EXPECT_NE(writer.ErrorMessage().find("is a folder"), std::string::npos)
        << writer.ErrorMessage();
    EXPECT_EQ(ReadWholeFile(target + "/inside.txt"), OldContent);
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
}

// A read-only target is its owner's to keep: refused before anything is written, and at Finish
// when it became read-only meanwhile, and never moved aside.
TEST(WavWriter, ReadOnlyTargetIsKeptAndTheOutputDropped)
{
    TempFolder folder;
    const std::string target = folder.WriteFile("out.wav", OldContent);
    const std::int16_t values[] = {1, 2};
    {
        // The inner block ends the protection, so that the second writer can open the same target.
        const ReadOnlyWhile readOnly(target);
        WavWriter writer;
        EXPECT_FALSE(writer.Open(target, MakePcm16Format(2, 8000)));
        EXPECT_NE(writer.ErrorMessage().find("read-only"), std::string::npos)
            << writer.ErrorMessage();
        EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
    }
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 8000))) << writer.ErrorMessage();
    ASSERT_TRUE(writer.WriteFrames(values, 1));
    {
        // Protected only now, after Open and WriteFrames have succeeded, which leaves Finish to
        // notice it.
        const ReadOnlyWhile readOnly(target);
        EXPECT_FALSE(writer.Finish());
        EXPECT_NE(writer.ErrorMessage().find("read-only"), std::string::npos)
            << writer.ErrorMessage();
        EXPECT_EQ(ReadWholeFile(target), OldContent);
        EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
    }
}

TEST(WavWriter, RefusesToPassTheSizeLimitAndStaysFailed)
{
    // The RIFF size is a 32-bit field that counts 36 header bytes besides the data. That leaves
    // 4294967259 bytes, and for frames of 4 the limit drops to 4294967256, or 1073741814 whole
    // frames.
    EXPECT_EQ(WavWriter::MaxDataBytes(4), 0xFFFFFFFFull - 36 - (0xFFFFFFFFull - 36) % 4);
    EXPECT_EQ(WavWriter::MaxDataBytes(6) % 6, 0u);
    TempFolder folder;
    const std::string target = folder.WriteFile("out.wav", OldContent);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 8000)));
    const std::int16_t values[] = {1, 2};
    // The count alone is refused, before anything is read from `values`.
    EXPECT_FALSE(writer.WriteFrames(values, WavWriter::MaxDataBytes(4) / 4 + 1));
    EXPECT_NE(writer.ErrorMessage().find("4 GiB"), std::string::npos);
    // One frame alone would fit, but a failed writer stays failed: going on would leave a gap in
    // the output.
    EXPECT_FALSE(writer.WriteFrames(values, 1));
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
}

TEST(WavWriter, NamesOutsideAsciiWork)
{
    TempFolder folder;
    // "Müller ♫ 混音.wav"
    const std::string target =
        folder.PathOf("M\xC3\xBCller \xE2\x99\xAB \xE6\xB7\xB7\xE9\x9F\xB3.wav");
    const std::int16_t values[] = {100, -100};
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(1, 8000))) << writer.ErrorMessage();
    ASSERT_TRUE(writer.WriteFrames(values, 2));
    ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();
    // Replacing goes through the same names.
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(1, 8000))) << writer.ErrorMessage();
    // One value this time instead of two, so the frame count read below tells the new file from
    // the old.
    ASSERT_TRUE(writer.WriteFrames(values, 1));
    ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();
    EXPECT_TRUE(FileExists(target));
    WavReader reader;
    ASSERT_EQ(reader.Open(target), WavError::None) << reader.ErrorMessage();
    EXPECT_EQ(reader.Info().frameCount, 1u);
    EXPECT_EQ(FolderEntries(folder.Folder()).size(), 1u);
}

#ifdef _WIN32
// Windows refuses to rename a file that is open without delete sharing, as the C runtime opens
// files: the old file cannot be moved aside, so the target stays and the new output is dropped.
TEST(WavWriter, TargetHeldOpenElsewhereIsKept)
{
    TempFolder folder;
    const std::string target = folder.WriteFile("out.wav", OldContent);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(target, MakePcm16Format(2, 8000)));
    const std::int16_t values[] = {1, 2};
    ASSERT_TRUE(writer.WriteFrames(values, 1));
    // Opened only after the writer has its own file, and held through Finish, so that replacing
    // the target is the step that fails.
    std::FILE* held = _wfopen(std::filesystem::u8path(target).c_str(), L"rb");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(writer.Finish());
    EXPECT_NE(writer.ErrorMessage().find("cannot replace"), std::string::npos)
        << writer.ErrorMessage();
    // Has to be closed before the folder is removed at the end of the test, since Windows would
    // refuse to delete a file held this way.
    std::fclose(held);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
}
#else
// A file size limit makes the writes fail as a full disk does; the failure must surface, from
// fwrite, fflush or fclose, and leave the old target. 800 frames stay inside the stdio buffer,
// so only Finish can see their failure; 4000 frames fail in WriteFrames.
TEST(WavWriter, FailingWritesAreReportedAndLeaveTheTarget)
{
    for (const std::size_t frames : {800u, 4000u}) {
        SCOPED_TRACE(frames);
        TempFolder folder;
        const std::string target = folder.WriteFile("out.wav", OldContent);
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit
        // returns an error that the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered, so it can be raised again without privileges. 800 stereo
        // frames with the header are 3244 bytes and already pass 3000, and 4000 frames are 16044.
        limited.rlim_cur = 3000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

        WavWriter writer;
        // The results are stored, not asserted: an assertion that returned here would leave the
        // limit and the ignored signal in force for the rest of the process.
        const bool opened = writer.Open(target, MakePcm16Format(2, 8000));
        const std::vector<std::int16_t> values = TestValues(2 * frames);
        const bool written = writer.WriteFrames(values.data(), frames);
        const bool finished = writer.Finish();
        const std::string message = writer.ErrorMessage();

        // Restored before the first check, so that nothing the test framework writes meets the
        // limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(opened);
        // The short output seems to succeed until its buffer is flushed, so WriteFrames returning
        // true does not yet mean that the frames are on disk; only Finish tells.
        EXPECT_EQ(written, frames == 800u);
        EXPECT_FALSE(finished);
        EXPECT_NE(message.find("cannot write"), std::string::npos) << message;
        EXPECT_EQ(ReadWholeFile(target), OldContent);
        EXPECT_EQ(FolderEntries(folder.Folder()), std::vector<std::string>{"out.wav"});
    }
}
#endif

} // namespace
