/*
 * Converts an input in fixed segments on worker threads and hands the result out in order. Open
 * makes a ConversionCursor, whose workers claim segments by number, fetch raw bytes through
 * ReadRaw and fill a ring of slots that Read empties. One mutex and one condition tie the two
 * sides together: `released` holds the workers back, and a slot's `ready` holds Read back. File
 * access has a lock of its own, so converting and delivering go on while one worker reads. A
 * cursor refers to its ConvertedFrames throughout and must be gone before it.
 */
#include "ConvertedFrames.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Values, not frames: a stereo segment has 65536 frames, a six-channel one 21845.
constexpr std::uint64_t kSegmentValues = 131072;

} // namespace

// The workers and the reads of one Open. A worker claims the next segment while fewer than
// kSlots segments are converted and not yet read, converts it into its slot, and marks it ready;
// Read takes the segments in order and frees each slot once it has read past it.
class ConversionCursor final : public FrameCursor {
public:
    ConversionCursor(ConvertedFrames& frames, std::uint64_t first, std::uint64_t end);
    ~ConversionCursor() override;
    ConversionCursor(const ConversionCursor&) = delete;
    ConversionCursor& operator=(const ConversionCursor&) = delete;

    // False when the memory or the threads cannot be had.
    bool Start();
    Outcome Read(std::int16_t* values, std::uint64_t frames) override;

private:
    struct Slot {
        std::vector<std::int16_t> values;
        std::uint64_t segment = 0;
        bool ready = false;
        Outcome failure;
    };

    void Work();
    void Stop();
    std::uint64_t SegmentFirst(std::uint64_t segment) const { return segment * owner.segmentFrames; }
    std::uint64_t SegmentEnd(std::uint64_t segment) const
    {
        return std::min(SegmentFirst(segment + 1), owner.FrameCount());
    }

    ConvertedFrames& owner;
    const std::uint64_t readFirst;
    const std::uint64_t readEnd;
    const std::uint64_t firstSegment;
    const std::uint64_t endSegment;
    // The next frame to deliver, counted from the start of the converted stream and not from
    // readFirst. Only Read moves it, so it needs no lock.
    std::uint64_t position;
    std::vector<std::thread> workers;
    std::vector<Slot> slots;

    // Guards what follows, and the slots' segment, ready and failure.
    SlimMutex lock;
    SlimCondition changed;
    bool stopping = false;
    std::uint64_t nextClaim;
    std::uint64_t released; // segments before this one have been read
};

// The end is rounded up to whole segments. With 65536 frames per segment, a read from 70000 to
// 140000 covers segments 1 and 2, so endSegment is 3. For an empty range both bounds are equal and
// the workers return at once.
ConversionCursor::ConversionCursor(ConvertedFrames& frames, std::uint64_t first, std::uint64_t end)
    : owner(frames), readFirst(first), readEnd(end), firstSegment(first / frames.segmentFrames),
      endSegment(end > first ? (end + frames.segmentFrames - 1) / frames.segmentFrames
                             : first / frames.segmentFrames),
      position(first), nextClaim(firstSegment), released(firstSegment)
{
}

ConversionCursor::~ConversionCursor()
{
    Stop();
}

bool ConversionCursor::Start()
{
    // Room for one segment per worker, the one being read, and one more. The slots must have their
    // final size before the first thread starts, since workers use them by reference.
    const std::size_t slotCount = owner.workerCount + 2;
    const std::size_t values =
        static_cast<std::size_t>(owner.segmentFrames) * owner.spec.OutputChannels();
    try {
        slots.resize(slotCount);
        for (Slot& slot : slots) {
            slot.values.resize(values);
        }
        for (unsigned i = 0; i < owner.workerCount; ++i) {
            workers.emplace_back([this] { Work(); });
        }
    } catch (...) {
        // Threads already started use this object, so they are joined before the failure is
        // reported.
        Stop();
        return false;
    }
    return true;
}

void ConversionCursor::Stop()
{
    {
        // Set under the lock so that a worker that has just tested its condition but is not yet
        // asleep cannot miss the wake-up.
        std::lock_guard<SlimMutex> guard(lock);
        stopping = true;
    }
    changed.NotifyAll();
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Lets Stop run twice, as it does when Start fails and the destructor follows: the second call
    // finds nothing to join.
    workers.clear();
}

void ConversionCursor::Work()
{
    std::unique_ptr<SegmentConverter> converter;
    try {
        converter = std::make_unique<SegmentConverter>(owner.spec);
    } catch (...) {
        // The worker carries on without a converter and marks its segments as failed. If it just
        // returned, Read could wait forever for a segment nobody converts.
        converter.reset();
    }
    for (;;) {
        std::uint64_t segment = 0;
        {
            std::unique_lock<SlimMutex> guard(lock);
            changed.Wait(guard, [this] {
                // The last test keeps segments that share a slot apart. With 4 slots and nothing
                // read yet, segments 0 to 3 may be claimed; segment 4 would reuse slot 0 and waits
                // until segment 0 has been read.
                return stopping || nextClaim >= endSegment || nextClaim < released + slots.size();
            });
            if (stopping || nextClaim >= endSegment) {
                return;
            }
            segment = nextClaim++;
        }
        // From the claim until `ready` is set, this slot's values belong to this worker alone, so
        // the long conversion runs without the lock.
        Slot& slot = slots[segment % slots.size()];
        const std::uint64_t first = SegmentFirst(segment);
        const std::uint64_t frames = SegmentEnd(segment) - first;
        // Clipping is counted only where the segment is read.
        const std::uint64_t countFrom = std::max(first, readFirst);
        // The segment is still converted whole, so its samples do not depend on where the read
        // starts. In the range from 70000 to 140000, segment 1 spans 65536 to 131072 but counts
        // clipping from 70000 on.
        const std::uint64_t countTo = std::min(first + frames, readEnd);
        std::uint64_t clipped = 0;
        std::string error;
        Outcome failure;
        if (!converter) {
            failure = Outcome{ExitCode::InternalError, "out of memory"};
        } else if (!converter->Convert(owner, first, static_cast<std::size_t>(frames),
                                       std::max(countFrom, first), std::max(countTo, countFrom),
                                       slot.values.data(), clipped, error)) {
            failure = Outcome{ExitCode::InputUnreadable, error};
        }
        // Added before the slot is marked ready, so the total already includes a segment's
        // clipping when Read delivers it.
        owner.AddClipped(clipped);
        {
            std::lock_guard<SlimMutex> guard(lock);
            slot.segment = segment;
            slot.ready = true;
            // Assigned on success too, which clears what an earlier segment left in the slot.
            slot.failure = failure;
        }
        // Read and the idle workers wait on the same condition for different things; waking just
        // one could pick a thread that cannot go on.
        changed.NotifyAll();
    }
}

Outcome ConversionCursor::Read(std::int16_t* values, std::uint64_t frames)
{
    const std::size_t channels = owner.spec.OutputChannels();
    while (frames > 0) {
        if (position >= readEnd) {
            return Outcome{ExitCode::InternalError, "read past the converted input's end"};
        }
        const std::uint64_t segment = position / owner.segmentFrames;
        Slot& slot = slots[segment % slots.size()];
        {
            std::unique_lock<SlimMutex> guard(lock);
            changed.Wait(guard, [&] { return slot.ready && slot.segment == segment; });
            // The slot is not freed and the position stays, so a further Read gives the same
            // failure again.
            if (slot.failure.Failed()) {
                return slot.failure;
            }
        }
        const std::uint64_t first = SegmentFirst(segment);
        // Copying needs no lock: the slot cannot be claimed again until `released` passes this
        // segment. A stereo read of 100000 frames from 0 takes 65536 from segment 0 and 34464 from
        // segment 1.
        const std::uint64_t taken = std::min(frames, SegmentEnd(segment) - position);
        std::copy_n(slot.values.data() + (position - first) * channels,
                    static_cast<std::size_t>(taken * channels), values);
        values += taken * channels;
        frames -= taken;
        position += taken;
        // A segment read only in part stays in its slot for the next Read.
        if (position == SegmentEnd(segment)) {
            {
                std::lock_guard<SlimMutex> guard(lock);
                slot.ready = false;
                released = segment + 1;
            }
            changed.NotifyAll();
        }
    }
    return Outcome{};
}

ConvertedFrames::ConvertedFrames(WavReader& input, const ConversionSpec& conversion,
                                 unsigned workers)
    : reader(input), spec(conversion), workerCount(std::max(1u, workers)),
      segmentFrames(std::max<std::uint64_t>(1, kSegmentValues / conversion.OutputChannels()))
{
}

std::uint64_t ConvertedFrames::FrameCount() const
{
    return spec.OutputFrames();
}

Outcome ConvertedFrames::Open(std::uint64_t first, std::uint64_t end,
                              std::unique_ptr<FrameCursor>& cursor)
{
    // An earlier cursor in this pointer goes first, which joins its workers before new ones start.
    cursor.reset();
    std::unique_ptr<ConversionCursor> made(new (std::nothrow) ConversionCursor(*this, first, end));
    if (!made || !made->Start()) {
        return Outcome{ExitCode::InternalError, "out of memory, or no thread for the conversion"};
    }
    cursor = std::move(made);
    return Outcome{};
}

bool ConvertedFrames::ReadRaw(std::uint64_t first, std::size_t frames, std::uint8_t* bytes,
                              std::string& error)
{
    // Held over the seek and all reads after it, because the workers share one file position;
    // another worker's seek in between would mix up their segments.
    std::lock_guard<SlimMutex> guard(readerLock);
    WavError result = reader.SeekFrame(first);
    std::size_t done = 0;
    while (result == WavError::None && done < frames) {
        std::size_t framesRead = 0;
        result = reader.ReadBytes(bytes + done * spec.blockAlign, frames - done, framesRead);
        // A read may give fewer frames than asked for, so the loop goes on until all are there. No
        // frames without an error means the data ended, and without this test the loop would never
        // finish.
        if (result == WavError::None && framesRead == 0) {
            error = "cannot read '" + reader.Path() + "': it ended early";
            return false;
        }
        done += framesRead;
    }
    if (result != WavError::None) {
        error = reader.ErrorMessage();
        return false;
    }
    return true;
}
