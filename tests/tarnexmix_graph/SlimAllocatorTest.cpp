/*
 * Runs the allocator made by CreateSlimAllocator through the DirectShow memory allocator contract:
 * set properties, commit, get and return buffers, decommit. The fixture creates a fresh allocator
 * for each test and checks on teardown that the test's reference was the last one. Prepare brings
 * the allocator to the committed state in which GetBuffer succeeds. Tests of blocking calls run
 * the wait on a second thread, so that the test thread can return a buffer or decommit meanwhile.
 */
#include "SlimAllocator.h"

#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct AllocatorTest : testing::Test {
    void SetUp() override { ASSERT_EQ(CreateSlimAllocator(&allocator), S_OK); }
    void TearDown() override
    {
        // Null means that the test gave up its own reference. Otherwise a count other than 0 shows
        // a leak, since a buffer still out holds a reference to the allocator.
        if (allocator != nullptr) {
            EXPECT_EQ(allocator->Release(), 0u);
        }
    }

    // The allocator must grant exactly the count and size asked for. An ASSERT here ends only this
    // helper and not the calling test, though the failure is still recorded.
    void Prepare(LONG buffers, LONG bytes, LONG align = 1, LONG prefix = 0)
    {
        ALLOCATOR_PROPERTIES asked = {buffers, bytes, align, prefix};
        ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
        ASSERT_EQ(allocator->SetProperties(&asked, &granted), S_OK);
        EXPECT_EQ(granted.cBuffers, buffers);
        EXPECT_EQ(granted.cbBuffer, bytes);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }

    IMemAllocator* allocator = nullptr;
};

TEST_F(AllocatorTest, HandsOutDistinctAlignedBuffersAndWaitsForOneToComeBack)
{
    Prepare(3, 1000, 64, 8);
    IMediaSample* samples[3] = {};
    std::set<std::uintptr_t> starts;
    for (IMediaSample*& sample : samples) {
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        EXPECT_EQ(sample->GetSize(), 1000);
        // The alignment applies to the start of the prefix, not to the data pointer: with 8 prefix
        // bytes and alignment 64, the data begins 8 bytes after a multiple of 64.
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(data) - 8) % 64, 0u);
        std::memset(data - 8, 0x5A, 1008); // prefix and buffer are the sample's own
        starts.insert(reinterpret_cast<std::uintptr_t>(data));
    }
    ASSERT_EQ(starts.size(), 3u);
    // Each sample owns 8 + 1000 = 1008 bytes, so three that do not overlap have their first and
    // last starts at least 2016 bytes apart.
    EXPECT_GE(*starts.rbegin() - *starts.begin(), 2u * 1008);

    IMediaSample* extra = nullptr;
    // All three buffers are out. The flag turns what would be an endless wait on this thread into
    // an immediate timeout.
    EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(extra, nullptr);

    // Without the flag GetBuffer blocks until a buffer is free, hence the separate thread. The
    // sample travels back in the pair because this thread must release it.
    auto waiting = std::async(std::launch::async, [this] {
        IMediaSample* sample = nullptr;
        const HRESULT result = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        return std::make_pair(result, sample);
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "no buffer was free";
    // Only this buffer becomes free, so the waiter can receive no other pointer than samples[1].
    samples[1]->Release();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    const auto got = waiting.get();
    EXPECT_EQ(got.first, S_OK);
    EXPECT_EQ(got.second, samples[1]) << "the buffer given back is the one handed out again";
    // This is samples[1] under its second owner, which is why only samples 0 and 2 are released
    // afterwards.
    got.second->Release();
    samples[0]->Release();
    samples[2]->Release();
}

TEST_F(AllocatorTest, DecommitEndsAWaitAndRefusesBuffersUntilTheNextCommit)
{
    Prepare(1, 64);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    auto waiting = std::async(std::launch::async, [this] {
        IMediaSample* sample = nullptr;
        return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    // The single buffer stays held, so nothing but the decommit can end the wait; the waiter gets
    // an error and no sample.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VFW_E_NOT_COMMITTED);

    // A buffer still out across the decommit stays usable and comes back.
    BYTE* data = nullptr;
    ASSERT_EQ(held->GetPointer(&data), S_OK);
    // Touches the last byte of the 64-byte buffer, whose memory must outlive the decommit for as
    // long as the sample is held.
    data[63] = 1;
    held->Release();
    IMediaSample* sample = nullptr;
    // The buffer is back, yet returning it is not enough: GetBuffer refuses at once until Commit
    // is called again.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Compares addresses only: the sample object survived the decommit and is reused after the
    // next commit.
    EXPECT_EQ(sample, held);
    sample->Release();
}

TEST_F(AllocatorTest, AnOutstandingBufferKeepsTheAllocatorAlive)
{
    Prepare(2, 4096);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    allocator->Decommit();
    // The test's reference goes and one remains, owned by the sample that is out. The pointer is
    // then cleared so that TearDown does not release it a second time.
    EXPECT_EQ(allocator->Release(), 1u) << "the buffer's reference";
    allocator = nullptr;
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    std::memset(data, 0, 4096);
    EXPECT_EQ(sample->AddRef(), 2u);
    EXPECT_EQ(sample->Release(), 1u);
    EXPECT_EQ(sample->Release(), 0u); // the allocator goes with it
}

TEST_F(AllocatorTest, PropertiesAndReturnsFollowTheAllocatorRules)
{
    ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
    ALLOCATOR_PROPERTIES badAlign = {1, 16, 3, 0};
    // 3 is not a power of two. Neither this call nor the one with a null request may leave a size
    // behind, which the refused Commit then confirms.
    EXPECT_EQ(allocator->SetProperties(&badAlign, &granted), VFW_E_BADALIGN);
    EXPECT_EQ(allocator->SetProperties(nullptr, &granted), E_POINTER);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);

    Prepare(1, 16);
    ALLOCATOR_PROPERTIES other = {2, 32, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&other, &granted), VFW_E_ALREADY_COMMITTED);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    allocator->Decommit();
    // Decommitting alone does not free the properties for change: the sample still out has the old
    // size, so the refusal lasts until it is released.
    EXPECT_EQ(allocator->SetProperties(&other, &granted), VFW_E_BUFFERS_OUTSTANDING);

    // Only a buffer that is out can be given back, and only once.
    IMediaSample* foreign = nullptr;
    IMemAllocator* second = nullptr;
    ASSERT_EQ(CreateSlimAllocator(&second), S_OK);
    ALLOCATOR_PROPERTIES one = {1, 16, 1, 0};
    ASSERT_EQ(second->SetProperties(&one, &granted), S_OK);
    ASSERT_EQ(second->Commit(), S_OK);
    ASSERT_EQ(second->GetBuffer(&foreign, nullptr, nullptr, 0), S_OK);
    // The foreign sample is out, but from another allocator. The refusal must leave it untouched,
    // as its normal release and the final count of 0 on its own allocator show.
    EXPECT_EQ(allocator->ReleaseBuffer(foreign), E_INVALIDARG);
    foreign->Release();
    EXPECT_EQ(second->Release(), 0u);

    sample->Release();
    EXPECT_EQ(allocator->ReleaseBuffer(sample), E_INVALIDARG) << "already back";
    EXPECT_EQ(allocator->SetProperties(&other, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 32) << "the new properties after the next commit";
    sample->Release();
}

TEST_F(AllocatorTest, SampleCarriesTimesFlagsAndTypeUntilItComesBack)
{
    Prepare(1, 100);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME setStart = 500;
    EXPECT_EQ(sample->SetTime(&setStart, nullptr), S_OK);
    // With only a start time set, the stop is reported as start + 1, so 500 gives 501, and the
    // success code differs from S_OK to tell the caller so.
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(end, 501);
    REFERENCE_TIME setEnd = 900;
    sample->SetTime(&setStart, &setEnd);
    EXPECT_EQ(sample->GetTime(&start, &end), S_OK);
    EXPECT_EQ(end, 900);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);

    // Valid lengths run from 0 to the buffer size of 100; one past the end and a negative length
    // get the same error.
    EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(40), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 40);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetPreroll(TRUE);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);

    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE means that no type is attached to this sample.
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    AM_MEDIA_TYPE given = {};
    given.majortype = MEDIATYPE_Audio;
    given.subtype = MEDIASUBTYPE_PCM;
    given.formattype = FORMAT_WaveFormatEx;
    given.cbFormat = sizeof format;
    given.pbFormat = reinterpret_cast<BYTE*>(&format);
    ASSERT_EQ(sample->SetMediaType(&given), S_OK);
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(type->cbFormat, sizeof format);
    EXPECT_NE(type->pbFormat, given.pbFormat) << "a copy of the caller's own";
    EXPECT_EQ(std::memcmp(type->pbFormat, &format, sizeof format), 0);
    // GetMediaType hands ownership to the caller: the format block is freed first, because its
    // pointer lies in the structure freed next.
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);

    sample->Release();
    // With one buffer in the pool this is the same sample again, so each check below shows that
    // returning it reset the state. The length goes back to the full 100, not the 40 set before.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 100);
    sample->Release();
}

} // namespace
