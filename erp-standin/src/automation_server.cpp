// The local-server protocol loop (see automation_server.h).
#include "automation_server.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

namespace tarq::standin {
namespace {

using Json = nlohmann::ordered_json;

// ServeAutomation reads a line, parses it, hands it to GetIDsOfNames or Invoke by its "op", and
// writes one reply line before it reads the next. Failures travel as HRESULT texts inside the
// reply, so a bad request does not end the loop. No state is kept between requests: Invoke does
// not require an earlier GetIDsOfNames.
constexpr int kDispidExecute = 1;
constexpr const char* kSource = "tarq.application";

bool EqualsNoCase(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(a);
  lower(b);
  return a == b;
}

Json Hr(const char* hr) { return Json{{"hr", hr}}; }

// One unknown name fails the whole request and no ids are returned. Case is ignored, so
// ["Execute", "EXECUTE"] gives [1, 1].
Json GetIDsOfNames(const Json& request) {
  const auto names = request.find("names");
  if (names == request.end() || !names->is_array() || names->empty())
    return Hr("0x80070057");  // E_INVALIDARG
  Json ids = Json::array();
  for (const auto& name : *names) {
    if (!name.is_string() || !EqualsNoCase(name.get<std::string>(), "execute"))
      return Hr("0x80020006");  // DISP_E_UNKNOWNNAME
    ids.push_back(kDispidExecute);
  }
  return Json{{"hr", "0x00000000"}, {"dispids", ids}};
}

Json Invoke(const Json& request, const ExecuteFn& execute) {
  if (request.value("dispid", 0) != kDispidExecute) return Hr("0x80020003");  // MEMBERNOTFOUND
  // Bit 1 is DISPATCH_METHOD. Other bits may come with it: flags 3 passes, 2 does not.
  if ((request.value("flags", 0) & 1) == 0) return Hr("0x80020003");
  const auto args = request.find("args");
  if (args == request.end() || !args->is_array() || args->size() != 3)
    return Hr("0x8002000E");  // DISP_E_BADPARAMCOUNT
  std::string text[3];
  // Arguments are taken in the order of the call, first one first. All three are checked before
  // execute runs, so a wrong type has no side effects.
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& a = (*args)[i];
    if (!a.is_object() || a.value("vt", "") != "bstr" || !a.contains("value") ||
        !a["value"].is_string())
      return Hr("0x80020005");  // DISP_E_TYPEMISMATCH
    text[i] = a["value"].get<std::string>();
  }
  auto result = execute(text[0], text[1], text[2]);
  if (!result)
    return Json{{"hr", "0x80020009"},
                {"excepinfo", {{"source", kSource}, {"description", result.error().text()}}}};
  return Json{{"hr", "0x00000000"}, {"result", {{"vt", "bstr"}, {"value", *result}}}};
}

}  // namespace

int ServeAutomation(std::istream& in, std::ostream& out, const ExecuteFn& execute) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Json reply;
    // With exceptions turned off, malformed JSON gives a discarded value, which the next test
    // turns into an error reply.
    const Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      reply = Hr("0x80004005");  // E_FAIL: not a request
    } else {
      const std::string op = request.value("op", "");
      if (op == "GetIDsOfNames")
        reply = GetIDsOfNames(request);
      else if (op == "Invoke")
        reply = Invoke(request, execute);
      else
        reply = Hr("0x80004001");  // E_NOTIMPL
    }
    // Without indentation the reply stays on one line, as the protocol needs. Invalid UTF-8 in a
    // text is replaced rather than thrown on, and the flush matters because the client waits for
    // this line.
    out << reply.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    if (!out) return 1;
  }
  return 0;
}

}  // namespace tarq::standin
