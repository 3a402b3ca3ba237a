/*
 * Works out a pass from its arguments alone, keeping no state: the stop caps its size, the fills
 * may refuse it, and two ended inputs may shorten it.
 */
#include "PassShape.h"

#include <algorithm>

PassShape ShapeNextPass(int32_t chunk, PassInput input0, PassInput input1, OutputEnd end,
                        int64_t valuesToStop, bool deadlineReached)
{
    const PassShape none;
    if (chunk <= 0) {
        return none;
    }
    if (valuesToStop <= 0) {
        // At the stop: only the end itself, once.
        return end == OutputEnd::Due ? PassShape{0, true} : none;
    }
    const bool reachesStop = valuesToStop <= chunk;
    // The cast loses nothing: valuesToStop is between 1 and chunk here.
    const int32_t pass = reachesStop ? static_cast<int32_t>(valuesToStop) : chunk;
    for (const PassInput& input : {input0, input1}) {
        if (!input.ended && input.fill < pass && !deadlineReached) {
            return none;
        }
    }
    PassShape shape{pass, reachesStop};
    if (input0.ended && input1.ended) {
        if (end == OutputEnd::Delivered) {
            return none;
        }
        // With pass 100, fills of 30 and 70 give 70 and the end; a fill of 100 leaves the shape as
        // it was.
        const int32_t longest = std::max({input0.fill, input1.fill, 0});
        if (longest < pass) {
            shape = PassShape{longest, true};
        }
    }
    if (shape.endsStream && end != OutputEnd::Due) {
        return none;
    }
    return shape;
}
