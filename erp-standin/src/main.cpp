// tarq-erp-standin: a stand-in for the ERP's automation server, for the demo and the tests.
//   tarq-erp-standin --register [--cfdi 3.2]   writes the class registration of
//                                              "tarq.application" (registry layer)
//   tarq-erp-standin --unregister
//   tarq-erp-standin [--cfdi 3.2] -Embedding   serves automation objects (started by COM): on
//                                              Windows as a COM local server, elsewhere over
//                                              standard input and output
//
// On Windows the registration goes to the system's HKEY_CLASSES_ROOT (an administrator's
// console, or the user's own classes under HKEY_CURRENT_USER\Software\Classes as Windows maps
// them), elsewhere to the registry layer.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "automation_server.h"
#ifdef _WIN32
#include "com_server.h"
#endif
#include "facturar.h"
#include "registration.h"
#include "tarq/platform/host.h"

namespace {

int Usage() {
  std::cerr << "usage: tarq-erp-standin --register [--cfdi 3.2] | --unregister | "
               "[--cfdi 3.2] -Embedding\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarq::standin;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  CfdiNaming naming = CfdiNaming::kV40;
  enum { kNone, kRegister, kUnregister, kServe } action = kNone;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--register") {
      action = kRegister;
    } else if (args[i] == "--unregister") {
      action = kUnregister;
    } else if (args[i] == "-Embedding" || args[i] == "/Embedding") {
      action = kServe;
    } else if (args[i] == "--cfdi" && i + 1 < args.size()) {
      const std::string_view v = args[++i];
      if (v == "3.2")
        naming = CfdiNaming::kV32;
      else if (v != "4.0")
        return Usage();
    } else {
      return Usage();
    }
  }

  switch (action) {
    case kRegister: {
      auto exe = tarq::platform::ExecutablePath();
      if (!exe) {
        std::cerr << "tarq-erp-standin: " << exe.error().text() << "\n";
        return 1;
      }
      std::string command = "\"" + *exe + "\"";
      if (naming == CfdiNaming::kV32) command += " --cfdi 3.2";
      if (auto err = Register(command)) {
        std::cerr << "tarq-erp-standin: " << err->text() << "\n";
        return 1;
      }
      std::cout << kProgId << " " << kClsid << " -> " << command << "\n";
      return 0;
    }
    case kUnregister:
      if (auto err = Unregister()) {
        std::cerr << "tarq-erp-standin: " << err->text() << "\n";
        return 1;
      }
      return 0;
    case kServe: {
      const ExecuteFn execute = [naming](const std::string& command, const std::string& directory,
                                         const std::string& data) -> tarq::Expected<std::string> {
        if (command != "facturarnota") return tarq::Error("Comando desconocido: " + command);
        // The directory arrives as UTF-8 text.
        const std::u8string folder(directory.begin(), directory.end());
        return FacturarNota(std::filesystem::path(folder), data, naming);
      };
#ifdef _WIN32
      return ServeClassObject(execute);
#else
      return ServeAutomation(std::cin, std::cout, execute);
#endif
    }
    case kNone:
      break;
  }
  return Usage();
}
