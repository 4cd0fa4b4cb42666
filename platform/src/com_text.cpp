// The texts of COM failures (see com.h), the same on both platforms: an HRESULT written in hex,
// and a failed call's message with the server's own description.
#include <cstdio>

#include "tarq/platform/com.h"

namespace tarq::platform::com {

std::string HResultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
  return buf;
}

std::string FailureText(HRESULT hr, const EXCEPINFO* excepinfo) {
  std::string text = ErrorMessage(hr);
  if (hr == DISP_E_EXCEPTION && excepinfo != nullptr && !excepinfo->bstrDescription.empty())
    text += " (" + excepinfo->bstrDescription + ")";
  return text;
}

}  // namespace tarq::platform::com
