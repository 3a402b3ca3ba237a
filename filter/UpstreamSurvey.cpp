#include "UpstreamSurvey.h"

#include <wrl/client.h>

#include <algorithm>

#include "PinCore.h"

using Microsoft::WRL::ComPtr;

UpstreamSurvey SurveyUpstream(PinCore* const (&inputs)[2])
{
    UpstreamSurvey survey;
    for (int k = 0; k < 2; ++k) {
        const ComPtr<IPin> peer = inputs[k]->PeerReference();
        if (!peer) {
            continue;
        }
        ComPtr<IAMPushSource> push;
        ULONG flags = 0;
        if (SUCCEEDED(peer.As(&push)) && push && SUCCEEDED(push->GetPushSourceFlags(&flags))) {
            survey.livePush[k] = (flags & AM_PUSHSOURCECAPS_NOT_LIVE) == 0;
        }
        ComPtr<IAMLatency> latency;
        REFERENCE_TIME reported = 0;
        if (SUCCEEDED(peer.As(&latency)) && latency && SUCCEEDED(latency->GetLatency(&reported))) {
            // A negative latency is no latency; one beyond a second is taken as a second, so a
            // broken report cannot hold the output back for ever.
            constexpr REFERENCE_TIME kLongestLatency = 10000000;
            survey.latency = std::max(survey.latency, std::min(std::max<REFERENCE_TIME>(reported, 0),
                                                               kLongestLatency));
        }
    }
    return survey;
}
