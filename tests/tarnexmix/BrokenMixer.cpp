// A stand-in for tarnexmixer.dll that fails as a test asks, for tarnexmix's error paths that the
// real mixer never takes. It serves CLSID_TarnexMixer with the mixer's pin names; the
// environment variable TARNEX_BROKEN_MIXER picks the fault:
//   no-class      DllGetClassObject knows no such class
//   no-object     the factory cannot make the filter (E_OUTOFMEMORY)
//   refuse-input  the input pins refuse every connection
//   no-control    the filter has no IMixerControl
//   stall         everything connects, but no audio ever comes out
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <atomic>
#include <new>
#include <string>

#include "TestStreamFilter.h"
#include "tarnexmixer.h"

namespace {

std::string Fault()
{
    char value[64] = {};
    const DWORD length = GetEnvironmentVariableA("TARNEX_BROKEN_MIXER", value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

class BrokenMixer : public TestStreamFilter, public IMixerControl {
public:
    explicit BrokenMixer(const std::string& faultName)
        : TestStreamFilter(CLSID_TarnexMixer), fault(faultName)
    {
        AM_MEDIA_TYPE audio;
        ClearType(&audio);
        audio.majortype = MEDIATYPE_Audio;
        TestInputPin* const inputs[2] = {AddInputPin(TARNEX_PIN_INPUT_0),
                                         AddInputPin(TARNEX_PIN_INPUT_1)};
        for (TestInputPin* const input : inputs) {
            input->accepting.SetPattern(audio);
            if (fault == "refuse-input") {
                input->receiveConnectionResult = VFW_E_TYPE_NOT_ACCEPTED;
            }
        }
        AddOutputPin(TARNEX_PIN_OUTPUT)->accepting.SetPattern(audio);
    }

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IMixerControl) && fault != "no-control") {
            return HandOutInterface(static_cast<IMixerControl*>(this), out);
        }
        return TestStreamFilter::InnerQueryInterface(iid, out);
    }

    HRESULT STDMETHODCALLTYPE SetInputGain(LONG, double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AdjustInputOffset(LONG, double) override { return S_OK; }

private:
    const std::string fault;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Static: the factory lives as long as the DLL.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        const std::string fault = Fault();
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        if (fault == "no-object") {
            return E_OUTOFMEMORY;
        }
        BrokenMixer* const mixer = new (std::nothrow) BrokenMixer(fault);
        if (mixer == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Held while asked, so that a refused interface frees the filter.
        IUnknown* const inner = mixer->InnerUnknownInterface();
        inner->AddRef();
        const HRESULT result = inner->QueryInterface(iid, out);
        inner->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(classId, CLSID_TarnexMixer) || Fault() == "no-class") {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, out);
}

// The filters of this DLL may be alive until the process ends: never unloaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return S_FALSE;
}
