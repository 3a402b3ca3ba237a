// The mixer's ISpecifyPropertyPages: which page a graph editor shows for the filter.
#ifndef TARNEX_FILTER_MIXERPROPERTYPAGES_H
#define TARNEX_FILTER_MIXERPROPERTYPAGES_H

#include <windows.h>
#include <ocidl.h>

#include "ObjectCore.h"

// Names the one page, CLSID_TarnexMixerPage. Its IUnknown is the filter's.
class MixerPropertyPages final : public ISpecifyPropertyPages {
public:
    explicit MixerPropertyPages(IUnknown* owner) : owner(owner) {}
    MixerPropertyPages(const MixerPropertyPages&) = delete;
    MixerPropertyPages& operator=(const MixerPropertyPages&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    // pages->pElems is task memory that the caller frees.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

private:
    IUnknown* const owner;
};

#endif
