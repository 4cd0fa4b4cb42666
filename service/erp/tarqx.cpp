// The ERP's automation server through COM: the process's apartment and the call of its method
// "execute" with three text arguments.
#include "erp/tarqx.h"

#include "tarq/platform/com.h"

namespace tarq::utils {
namespace com = platform::com;

MaybeError InitOle() {
  com::HRESULT hr = com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
  if (hr != com::S_OK) return Error(com::ErrorMessage(hr));
  return std::nullopt;
}

Expected<std::string> TarqExecute(const std::string& command, const std::string& directory,
                                  const std::string& data) {
  constexpr const char* kProgId = "tarq.application";
  com::CLSID clsid;
  com::HRESULT hr = com::CLSIDFromProgID(kProgId, &clsid);
  if (com::FAILED(hr)) hr = com::CLSIDFromString(kProgId, &clsid);
  if (com::FAILED(hr)) return Error(com::ErrorMessage(hr));

  // The references are released when these pointers go, on every way out.
  std::shared_ptr<com::IUnknown> unknown;
  hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID::IUnknown, &unknown);
  if (com::FAILED(hr)) return Error(com::ErrorMessage(hr));
  std::shared_ptr<com::IDispatch> dispatch;
  hr = unknown->QueryInterface(com::IID::IDispatch, &dispatch);
  if (com::FAILED(hr)) return Error(com::ErrorMessage(hr));

  const com::LCID lcid = com::GetUserDefaultLCID();
  std::vector<com::DISPID> ids;
  hr = dispatch->GetIDsOfNames({"execute"}, lcid, &ids);
  if (com::FAILED(hr)) return Error(com::ErrorMessage(hr));

  com::DISPPARAMS params;
  params.rgvarg = {com::MakeBstr(data), com::MakeBstr(directory), com::MakeBstr(command)};
  com::VARIANT result;
  com::EXCEPINFO excepinfo;
  hr = dispatch->Invoke(ids.at(0), lcid, com::DISPATCH_METHOD, params, &result, &excepinfo);
  if (com::FAILED(hr)) return Error(com::FailureText(hr, &excepinfo));
  if (result.vt != com::VT_BSTR)
    return Error("El servidor de automatización del ERP no respondió con texto (VARIANT de tipo " +
                 std::to_string(result.vt) + ")");
  return result.bstrVal;
}

}  // namespace tarq::utils
