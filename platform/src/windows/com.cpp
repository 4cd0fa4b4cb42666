// COM automation on Windows (see com.h): the interface's types over the system's own COM. The
// system's headers come first; their macros that share a name with the interface's constants
// are then dropped, and the system's types are named with "::" below.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <oleauto.h>

#undef S_OK
#undef S_FALSE
#undef E_UNEXPECTED
#undef E_NOINTERFACE
#undef E_POINTER
#undef E_FAIL
#undef E_INVALIDARG
#undef CO_E_NOTINITIALIZED
#undef CO_E_CLASSSTRING
#undef REGDB_E_CLASSNOTREG
#undef CO_E_SERVER_EXEC_FAILURE
#undef RPC_E_CHANGED_MODE
#undef RPC_E_DISCONNECTED
#undef DISP_E_MEMBERNOTFOUND
#undef DISP_E_TYPEMISMATCH
#undef DISP_E_UNKNOWNNAME
#undef DISP_E_EXCEPTION
#undef DISP_E_BADPARAMCOUNT
#undef SUCCEEDED
#undef FAILED
#undef DISPATCH_METHOD
#undef DISPATCH_PROPERTYGET
#undef CLSCTX_SERVER

#include "tarq/platform/com.h"
#include "tarq/platform/wide.h"

namespace tarq::platform::com {

namespace detail {

// One reference to an object of the system's COM, released when the last owner goes.
class LocalServer {
 public:
  explicit LocalServer(::IUnknown* object) : object_(object) {}
  ~LocalServer() { object_->Release(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ::IUnknown* object() const { return object_; }
  ::IDispatch* dispatch() const { return static_cast<::IDispatch*>(object_); }

 private:
  ::IUnknown* object_;
};

}  // namespace detail

namespace {

// A BSTR freed when it goes.
class Bstr {
 public:
  explicit Bstr(std::string_view utf8) {
    const std::wstring w = Widen(utf8);
    b_ = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

std::string FromBstr(BSTR b) {
  if (b == nullptr) return {};
  return Narrow(std::wstring_view(b, SysStringLen(b)));
}

std::string GuidText(const GUID& guid) {
  wchar_t buffer[64];
  int n = StringFromGUID2(guid, buffer, static_cast<int>(std::size(buffer)));
  return n > 0 ? Narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1))) : std::string();
}

// The system's VARIANT as the interface's.
VARIANT FromVariant(const ::VARIANT& v) {
  VARIANT out;
  out.vt = static_cast<VARTYPE>(v.vt);
  switch (v.vt) {
    case ::VT_BSTR:
      out.bstrVal = FromBstr(v.bstrVal);
      break;
    case ::VT_I2:
      out.llVal = v.iVal;
      break;
    case ::VT_I4:
    case ::VT_INT:
    case ::VT_ERROR:
      out.llVal = v.lVal;
      break;
    case ::VT_UI4:
    case ::VT_UINT:
      out.llVal = v.ulVal;
      break;
    case ::VT_I8:
      out.llVal = v.llVal;
      break;
    case ::VT_BOOL:
      out.llVal = v.boolVal;
      break;
    case ::VT_R4:
      out.dblVal = v.fltVal;
      break;
    case ::VT_R8:
    case ::VT_DATE:
      out.dblVal = v.dblVal;
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

std::string ErrorMessage(HRESULT hr) { return SystemMessage(static_cast<std::uint32_t>(hr)); }

HRESULT CoInitializeEx(void* reserved, std::uint32_t coinit) {
  return ::CoInitializeEx(reserved, coinit);
}

void CoUninitialize() { ::CoUninitialize(); }

LCID GetUserDefaultLCID() { return ::GetUserDefaultLCID(); }

HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid) {
  GUID guid{};
  HRESULT hr = ::CLSIDFromProgID(Widen(progid).c_str(), &guid);
  if (hr >= 0) *clsid = GuidText(guid);
  return hr;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  GUID guid{};
  std::wstring w = Widen(text);
  HRESULT hr = ::CLSIDFromString(w.data(), &guid);
  if (hr >= 0) *clsid = GuidText(guid);
  return hr;
}

VARIANT MakeBstr(std::string_view text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = std::string(text);
  return v;
}

HRESULT CoCreateInstance(const CLSID& clsid, void* outer, std::uint32_t clsctx, IID iid,
                         std::shared_ptr<IUnknown>* out) {
  if (out == nullptr) return E_POINTER;
  out->reset();
  GUID guid{};
  std::wstring w = Widen(clsid);
  if (HRESULT hr = ::CLSIDFromString(w.data(), &guid); hr < 0) return hr;
  const ::IID& wanted = iid == IID::IDispatch ? IID_IDispatch : IID_IUnknown;
  void* object = nullptr;
  HRESULT hr = ::CoCreateInstance(guid, static_cast<::IUnknown*>(outer), clsctx, wanted, &object);
  if (hr < 0) return hr;
  auto server = std::make_shared<detail::LocalServer>(static_cast<::IUnknown*>(object));
  if (iid == IID::IDispatch)
    *out = std::make_shared<IDispatch>(std::move(server));
  else
    *out = std::make_shared<IUnknown>(std::move(server));
  return S_OK;
}

HRESULT IUnknown::QueryInterface(IID iid, std::shared_ptr<IDispatch>* out) const {
  if (out == nullptr) return E_POINTER;
  out->reset();
  if (iid != IID::IDispatch) return E_NOINTERFACE;
  void* object = nullptr;
  HRESULT hr = server_->object()->QueryInterface(IID_IDispatch, &object);
  if (hr < 0) return hr;
  *out = std::make_shared<IDispatch>(
      std::make_shared<detail::LocalServer>(static_cast<::IUnknown*>(object)));
  return S_OK;
}

HRESULT IDispatch::GetIDsOfNames(const std::vector<std::string>& names, LCID lcid,
                                 std::vector<DISPID>* dispids) const {
  if (dispids == nullptr) return E_POINTER;
  std::vector<std::wstring> wide;
  for (const auto& n : names) wide.push_back(Widen(n));
  std::vector<LPOLESTR> pointers;
  for (auto& w : wide) pointers.push_back(w.data());
  std::vector<::DISPID> ids(names.size(), DISPID_UNKNOWN);
  HRESULT hr = server_->dispatch()->GetIDsOfNames(
      IID_NULL, pointers.data(), static_cast<UINT>(pointers.size()), lcid, ids.data());
  dispids->assign(ids.begin(), ids.end());
  return hr;
}

HRESULT IDispatch::Invoke(DISPID dispid, LCID lcid, WORD flags, const DISPPARAMS& params,
                          VARIANT* result, EXCEPINFO* excepinfo) const {
  // Only text arguments are sent; each BSTR is freed after the call.
  std::vector<std::unique_ptr<Bstr>> strings;
  std::vector<::VARIANT> args(params.rgvarg.size());
  for (std::size_t i = 0; i < params.rgvarg.size(); ++i) {
    if (params.rgvarg[i].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    strings.push_back(std::make_unique<Bstr>(params.rgvarg[i].bstrVal));
    VariantInit(&args[i]);
    args[i].vt = ::VT_BSTR;
    args[i].bstrVal = strings.back()->get();
  }
  ::DISPPARAMS dp{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  ::VARIANT out;
  VariantInit(&out);
  ::EXCEPINFO info{};
  UINT arg_error = 0;
  HRESULT hr =
      server_->dispatch()->Invoke(dispid, IID_NULL, lcid, flags, &dp, &out, &info, &arg_error);
  if (hr == DISP_E_EXCEPTION) {
    // The server may leave the texts to be filled in on request.
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    if (excepinfo != nullptr) {
      excepinfo->bstrSource = FromBstr(info.bstrSource);
      excepinfo->bstrDescription = FromBstr(info.bstrDescription);
      excepinfo->scode = info.scode;
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
  if (hr >= 0 && result != nullptr) *result = FromVariant(out);
  VariantClear(&out);
  return hr;
}

}  // namespace tarq::platform::com
