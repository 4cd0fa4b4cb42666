// The stand-in's COM local server (see com_server.h). One process serves every object created
// while it runs (REGCLS_MULTIPLEUSE, in the multithreaded apartment); it ends when the last
// object and lock are released, as CoReleaseServerProcess reports.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <string>
#include <vector>

#include "com_server.h"
#include "registration.h"
#include "tarq/platform/wide.h"

namespace tarq::standin {
namespace {

// ServeClassObject registers a Factory with COM and then waits on g_done while calls arrive on
// COM's threads. The Factory creates Application objects, whose Invoke unpacks the three texts,
// runs execute and packs the answer. Each Application and each LockServer lock holds one count on
// the process, and whichever release brings that count to zero sets g_done. The execute function
// is passed down by reference, so it must outlive the server, and it can be called from several
// threads at once.
constexpr DISPID kDispidExecute = 1;
constexpr const wchar_t* kSource = L"tarq.application";
HANDLE g_done = nullptr;               // set when the server may end
// Written on COM's threads and read by the waiting thread, hence atomic.
std::atomic<bool> g_activated{false};  // an object was made

// A BSTR from UTF-8, owned by whoever receives it.
BSTR NewBstr(const std::string& utf8) {
  // The length is passed explicitly, so a null character inside the text does not cut it short.
  const std::wstring w = platform::Widen(utf8);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// By COM convention a null BSTR means the empty string. SysStringLen reads the stored length, so
// embedded null characters are kept.
std::string FromBstr(BSTR b) {
  return b == nullptr ? std::string() : platform::Narrow(std::wstring_view(b, SysStringLen(b)));
}

class Application final : public IDispatch {
 public:
  // The process count is taken here and given back in Release, so the server cannot end while the
  // object exists. The object starts with one reference, which belongs to its creator.
  explicit Application(const ExecuteFn& execute) : execute_(execute) {
    CoAddRefServerProcess();
    g_activated = true;
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is copied to a local because the object is gone after the delete. The process count
  // is given back last; when it reaches zero COM also suspends the class object, so no new
  // activation comes in while the server ends.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      delete this;
      if (CoReleaseServerProcess() == 0) SetEvent(g_done);
    }
    return left;
  }

  // Zero tells clients that there is no type information, so they have to bind by name through
  // GetIDsOfNames.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    // The loop goes on after an unknown name so that each slot of ids is filled: "execute" and
    // "data" give 1 and DISPID_UNKNOWN, with DISP_E_UNKNOWNNAME as the result.
    for (UINT i = 0; i < count; ++i) {
      ids[i] = CompareStringOrdinal(names[i], -1, L"execute", -1, TRUE) == CSTR_EQUAL
                   ? kDispidExecute
                   : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* arg_error) override {
    if (id != kDispidExecute || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_POINTER;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    std::string text[3];
    for (UINT i = 0; i < 3; ++i) {
      // The command, i = 0, is therefore in rgvarg[2] and the data in rgvarg[0].
      const VARIANT& v = params->rgvarg[2 - i];  // stored last-first
      if (v.vt != VT_BSTR) {
        // The caller expects an index into rgvarg, not the position in the call: a wrong command
        // is reported as 2.
        if (arg_error != nullptr) *arg_error = 2 - i;
        return DISP_E_TYPEMISMATCH;
      }
      text[i] = FromBstr(v.bstrVal);
    }
    Expected<std::string> answer = Run(text);
    if (!answer) {
      // Both strings pass to the caller, who frees them. A caller may pass no EXCEPINFO and then
      // learns only that the call failed.
      if (info != nullptr) {
        *info = {};
        info->bstrSource = SysAllocString(kSource);
        info->bstrDescription = NewBstr(answer.error().text());
        info->scode = E_FAIL;
      }
      return DISP_E_EXCEPTION;
    }
    // A caller that ignores the result passes null; execute has run all the same.
    if (result != nullptr) {
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = NewBstr(*answer);
    }
    return S_OK;
  }

 private:
  // No exception may cross the COM boundary: an unexpected one becomes a failure of the call.
  Expected<std::string> Run(const std::string (&text)[3]) const {
    try {
      return execute_(text[0], text[1], text[2]);
    } catch (const std::exception& e) {
      return Error(std::string("Falla interna del ERP: ") + e.what());
    }
  }

  const ExecuteFn& execute_;
  // Calls may come from several threads, so the count is atomic. The 1 is the reference
  // CreateInstance drops.
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  explicit Factory(const ExecuteFn& execute) : execute_(execute) {}

  // No AddRef is needed here, since the factory's counts are constants and do not govern its
  // lifetime.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives on the server's stack for the whole run.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // After a successful QueryInterface the object has two references and the Release leaves the
  // caller's one. If the interface is not supported, the same Release takes the count from 1 to 0
  // and deletes the object, so nothing leaks.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* app = new (std::nothrow) Application(execute_);
    if (app == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();  // the caller's reference is the one QueryInterface took
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      CoAddRefServerProcess();
    } else if (CoReleaseServerProcess() == 0) {
      SetEvent(g_done);
    }
    return S_OK;
  }

 private:
  const ExecuteFn& execute_;
};

}  // namespace

int ServeClassObject(const ExecuteFn& execute) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  // The event is manual-reset: once set it stays set, so a signal that comes before the wait is
  // not lost. It must exist before the class is registered, because calls can arrive from then on.
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CLSID clsid{};
  const std::wstring clsid_text = platform::Widen(kClsid);
  if (g_done == nullptr || FAILED(CLSIDFromString(clsid_text.c_str(), &clsid))) {
    CoUninitialize();
    return 1;
  }
  Factory factory(execute);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie))) {
    CoUninitialize();
    return 1;
  }
  // COM started us for an activation, which comes at once; without one, end after a minute.
  if (WaitForSingleObject(g_done, 60000) == WAIT_TIMEOUT && g_activated)
    WaitForSingleObject(g_done, INFINITE);
  // The class is revoked first, so that no new object is asked for during the shutdown. The event
  // is closed after COM has ended, since a late Release or LockServer may still set it.
  CoRevokeClassObject(cookie);
  CoUninitialize();
  CloseHandle(g_done);
  return 0;
}

}  // namespace tarq::standin
