// A small out-of-process COM automation server for the Windows tests: the class
// "tarq.application" with one IDispatch method, "execute"(command, directory, data), which
// records its three arguments in a file and answers a small invoice (or raises an exception).
//
//   tarq-test-com-server --register RECORD [exception]   registers the class (LocalServer32)
//   tarq-test-com-server --unregister
//   tarq-test-com-server RECORD [exception] -Embedding   as COM starts it
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tarq/base64.h"
#include "tarq/text_codec.h"

namespace {

// {8E3F6C52-5A1D-4B7E-9C21-7D4A1B2C3E01}
constexpr CLSID kClsid = {
    0x8e3f6c52, 0x5a1d, 0x4b7e, {0x9c, 0x21, 0x7d, 0x4a, 0x1b, 0x2c, 0x3e, 0x01}};
constexpr const wchar_t* kClsidText = L"{8E3F6C52-5A1D-4B7E-9C21-7D4A1B2C3E01}";
constexpr const wchar_t* kProgId = L"tarq.application";
constexpr DISPID kExecute = 1;

std::string Utf8(const wchar_t* w, std::size_t n) {
  return tarq::text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

std::wstring Wide(const std::string& s) {
  std::u16string u = tarq::text::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::wstring g_record;  // where the arguments of "execute" go
bool g_raise = false;   // answer every call with an exception
HANDLE g_done = nullptr;
std::atomic<long> g_objects{0};

const char* kCfdi =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"x\" Version=\"4.0\" "
    "Serie=\"W\" Folio=\"1\"><cfdi:Emisor Rfc=\"TAR010101AA1\" Nombre=\"TIENDA DE PRUEBA\"/>"
    "<cfdi:Receptor Rfc=\"PEGJ800101XY2\" Nombre=\"JUAN PEREZ GOMEZ\"/><cfdi:Complemento>"
    "<tfd:TimbreFiscalDigital xmlns:tfd=\"y\" UUID=\"W-1\"/></cfdi:Complemento>"
    "</cfdi:Comprobante>";

class Application final : public IDispatch {
 public:
  Application() { ++g_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      delete this;
      if (--g_objects == 0) SetEvent(g_done);
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = _wcsicmp(names[i], L"execute") == 0 ? kExecute : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    if (id != kExecute || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 3 || params->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
    std::vector<std::string> args;
    for (int i = 2; i >= 0; --i) {  // stored last-first
      const VARIANT& v = params->rgvarg[i];
      if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      args.push_back(Utf8(v.bstrVal, SysStringLen(v.bstrVal)));
    }
    std::ofstream(g_record.c_str(), std::ios::binary) << nlohmann::json(args).dump();
    if (g_raise) {
      if (info != nullptr) {
        *info = {};
        info->bstrSource = SysAllocString(kProgId);
        info->bstrDescription = SysAllocString(L"Sin timbres disponibles");
        info->scode = E_FAIL;
      }
      return DISP_E_EXCEPTION;
    }
    nlohmann::json files = {{"Name", "WINE-1"},
                            {"PDF", tarq::base64::Encode("%PDF-1.4 wine")},
                            {"XML", tarq::base64::Encode(kCfdi)}};
    if (result != nullptr) {
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(Wide(files.dump()).c_str());
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the process
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* app = new Application();
    HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

LSTATUS SetDefault(const std::wstring& key, const std::wstring& value) {
  HKEY k = nullptr;
  LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                              nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return s;
}

int Register(int argc, wchar_t** argv) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  for (int i = 2; i < argc; ++i) command += L" \"" + std::wstring(argv[i]) + L"\"";
  const std::wstring clsid_key = std::wstring(L"CLSID\\") + kClsidText;
  if (SetDefault(std::wstring(kProgId) + L"\\CLSID", kClsidText) != ERROR_SUCCESS ||
      SetDefault(clsid_key, kProgId) != ERROR_SUCCESS ||
      SetDefault(clsid_key + L"\\LocalServer32", command) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot register the class\n");
    return 1;
  }
  return 0;
}

int Unregister() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgId);
  const std::wstring clsid_key = std::wstring(L"CLSID\\") + kClsidText;
  RegDeleteTreeW(HKEY_CLASSES_ROOT, clsid_key.c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, clsid_key.c_str());
  return 0;
}

int Serve() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  static Factory factory;
  DWORD cookie = 0;
  // One activation per process: a later one starts the server as registered then.
  if (FAILED(
          CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie)))
    return 1;
  // The server ends when its object is released (or nobody comes within a minute).
  WaitForSingleObject(g_done, 60000);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--register") return Register(argc, argv);
  if (argc >= 2 && std::wstring(argv[1]) == L"--unregister") return Unregister();
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"-Embedding" || a == L"/Embedding") continue;
    if (a == L"exception") {
      g_raise = true;
    } else {
      g_record = a;
    }
  }
  if (g_record.empty()) return 2;
  return Serve();
}
