#include "PassShape.h"

#include <algorithm>

PassShape ShapeNextPass(int32_t chunk, PassInput input0, PassInput input1, OutputEnd end)
{
    const PassShape none;
    if (chunk <= 0) {
        return none;
    }
    for (const PassInput& input : {input0, input1}) {
        if (!input.ended && input.fill < chunk) {
            return none;
        }
    }
    if (!input0.ended || !input1.ended) {
        return PassShape{chunk, false};
    }
    if (end == OutputEnd::Delivered) {
        return none;
    }
    const int32_t longest = std::max({input0.fill, input1.fill, 0});
    if (longest >= chunk) {
        return PassShape{chunk, false};
    }
    return end == OutputEnd::Due ? PassShape{longest, true} : none;
}
