// The rule of when a mixing pass runs and what it takes, ends of streams included.
#ifndef TARNEX_ENGINE_PASSSHAPE_H
#define TARNEX_ENGINE_PASSSHAPE_H

#include <cstdint>

// What the next mixing pass takes: values from each ring (an input holding fewer contributes
// silence for the rest), and whether the stream ends with it (end of stream goes downstream
// after its buffer, which may then be empty).
struct PassShape {
    int32_t values = 0;
    bool endsStream = false;

    bool Runs() const { return values > 0 || endsStream; }
};

// One input as the pass rule sees it: values buffered, and whether its stream has ended.
struct PassInput {
    int32_t fill = 0;
    bool ended = false;
};

// Where the end of the output stream stands once both inputs have ended.
enum class OutputEnd {
    Due,       // may be delivered now
    Held,      // waits (the filter is stopped: nothing goes downstream)
    Delivered, // went downstream: nothing more follows it
};

// No stop position: the output ends with its inputs.
constexpr int64_t kNoStop = INT64_MAX;

// The pass that may run now. While neither input has ended, both must hold a chunk. An ended
// input contributes what it still holds and silence after it, so a pass runs whenever every
// input still streaming holds a chunk. Once both have ended, passes go on while either holds a
// chunk; then the longer remainder (possibly none) ends the stream, once. A stop position
// valuesToStop ahead cuts the passes there: the pass that reaches it (needing only that many
// values) ends the stream, and nothing follows. No pass with a chunk below one value. Once the
// pass's deadline has come (live), an input still streaming that holds less contributes
// silence for the rest, as an ended one does.
PassShape ShapeNextPass(int32_t chunk, PassInput input0, PassInput input1, OutputEnd end,
                        int64_t valuesToStop = kNoStop, bool deadlineReached = false);

#endif
