// The automation call as the service makes it (ProgID lookup, object, "execute" with three
// texts), for the tests of the COM layer and of the stand-in.
#pragma once

#include <string>

#include "tarq/platform/com.h"

namespace tarq::testing {

struct CallResult {
  platform::com::HRESULT hr = 0;
  std::string text;  // the result's text, or the failure's
  platform::com::VARIANT result;
};

inline CallResult CallExecute(const std::string& progid, const std::string& command,
                              const std::string& directory, const std::string& data) {
  namespace com = platform::com;
  CallResult r;
  com::CLSID clsid;
  r.hr = com::CLSIDFromProgID(progid, &clsid);
  if (com::FAILED(r.hr)) r.hr = com::CLSIDFromString(progid, &clsid);
  std::shared_ptr<com::IUnknown> unknown;
  if (com::SUCCEEDED(r.hr))
    r.hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID::IUnknown, &unknown);
  std::shared_ptr<com::IDispatch> dispatch;
  if (com::SUCCEEDED(r.hr)) r.hr = unknown->QueryInterface(com::IID::IDispatch, &dispatch);
  std::vector<com::DISPID> ids;
  const com::LCID lcid = com::GetUserDefaultLCID();
  if (com::SUCCEEDED(r.hr)) r.hr = dispatch->GetIDsOfNames({"execute"}, lcid, &ids);
  com::EXCEPINFO excepinfo;
  if (com::SUCCEEDED(r.hr)) {
    com::DISPPARAMS params;
    params.rgvarg = {com::MakeBstr(data), com::MakeBstr(directory), com::MakeBstr(command)};
    r.hr = dispatch->Invoke(ids.at(0), lcid, com::DISPATCH_METHOD, params, &r.result, &excepinfo);
  }
  r.text = com::FAILED(r.hr) ? com::FailureText(r.hr, &excepinfo) : r.result.bstrVal;
  return r;
}

}  // namespace tarq::testing
