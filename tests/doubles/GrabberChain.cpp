/*
 * Builds the recording end of a graph in two steps: AddGrabberChain creates the filters, hooks in
 * the callback and adds both to the graph, then ConnectGrabberChain joins them behind an output
 * pin. The second step needs the filters the first one left in the GrabberChain. Within each, the
 * first failure skips the remaining work and is returned, and what was already created, added or
 * connected stays so.
 */
#include "GrabberChain.h"

#include "ComOut.h"
#include "PinLookup.h"
#include "PlatformFilters.h"

using Microsoft::WRL::ComPtr;

HRESULT STDMETHODCALLTYPE GrabberCallback::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    // ISampleGrabberCB derives from IUnknown alone, so one pointer answers both identifiers.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
        *out = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE GrabberCallback::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG STDMETHODCALLTYPE GrabberCallback::Release()
{
    return static_cast<ULONG>(--references);
}

HRESULT STDMETHODCALLTYPE GrabberCallback::BufferCB(double, BYTE*, LONG)
{
    return E_NOTIMPL;
}

HRESULT AddGrabberChain(IFilterGraph* graph, ISampleGrabberCB* callback, GrabberChain* chain)
{
    // COM must already be initialised on the calling thread.
    HRESULT result = CoCreateInstance(CLSID_SampleGrabberFilter, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, OutPointer(chain->grabber));
    if (SUCCEEDED(result)) {
        result = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, OutPointer(chain->renderer));
    }
    ComPtr<ISampleGrabber> grabbing;
    if (SUCCEEDED(result)) {
        result = chain->grabber.As(&grabbing);
    }
    if (SUCCEEDED(result)) {
        result = grabbing->SetCallback(callback, 0);
    }
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(chain->grabber.Get(), L"Grabber");
    }
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(chain->renderer.Get(), L"Renderer");
    }
    return result;
}

HRESULT ConnectGrabberChain(IFilterGraph* graph, IPin* output, const GrabberChain& chain)
{
    // The ComPtr that PinOf returns lives until the whole call ends, which keeps the pin
    // referenced meanwhile. The null media type leaves the choice to the pins.
    HRESULT result =
        graph->ConnectDirect(output, PinOf(chain.grabber.Get(), PINDIR_INPUT).Get(), nullptr);
    if (SUCCEEDED(result)) {
        result = graph->ConnectDirect(PinOf(chain.grabber.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(chain.renderer.Get(), PINDIR_INPUT).Get(), nullptr);
    }
    return result;
}
