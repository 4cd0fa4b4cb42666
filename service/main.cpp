// TARQAPI: the kiosk's HTTP service and its own service installer. Program start, the verbs of
// the command line, the service's start and stop, and the start-up sequence with its fault
// recovery and the cleanup loop of the files directory.
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "erp/tarqx.h"
#include "logger/logger.h"
#include "router/router.h"
#include "tarq/path.h"
#include "tarq/platform/descriptors.h"
#include "tarq/platform/host.h"
#include "tarq/platform/memory.h"
#include "tarq/platform/service.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/fault.h"
#include "utils/journal.h"
#include "utils/misc.h"
#include "utils/service_outbox.h"

namespace tarq {
namespace {

namespace svc = platform::service;
using utils::CheckErr;

// The configuration read at start-up; written before the server listens, read afterwards.
utils::Config Conf;

// The event log; null when it could not be opened.
std::unique_ptr<svc::Logger> g_event_log;

void EventLog(std::string_view text) {
  if (g_event_log) {
    if (auto err = g_event_log->Info(text)) logger::Println(err->text());
  } else {
    std::cerr << "I: " << text << '\n' << std::flush;
  }
}

void Out(const std::string& line) { std::cout << line << '\n' << std::flush; }

// A fault's entry in the service log: its text, CR LF, and the stack where it was thrown.
void LogFault(const std::string& what) { logger::Println(utils::FaultEntry(what)); }

// The cleanup loop: empties the files directory at once and then every 7 days.
void CleanupLoop(std::string dir_files) {
  namespace fs = std::filesystem;
  utils::RecordFaultStacks();
  try {
    for (;;) {
      std::vector<std::string> names;
      std::error_code ec;
      fs::directory_iterator it(PathFromUtf8(dir_files), ec);
      if (ec) {
        Out("Error al tratar de leer directorio: " + dir_files);
      } else {
        for (fs::directory_iterator end; it != end; it.increment(ec))
          names.push_back(PathToUtf8(it->path().filename()));
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
          // Files and empty folders go; a folder with content and a file in use stay.
          std::error_code ignored;
          fs::remove(PathFromUtf8(dir_files + "/" + name), ignored);
        }
      }
      utils::ServiceJournal().Prune();  // the invoices whose files went cannot be sent again
      std::this_thread::sleep_for(std::chrono::seconds(604800));
    }
  } catch (const std::exception& e) {
    LogFault(e.what());
  } catch (...) {
    LogFault("unknown fault");
  }
}

std::atomic<bool> g_cleanup_running{false};

void StartCleanupLoop() {
  // A rerun of the start-up sequence keeps the loop that is still running.
  if (g_cleanup_running.exchange(true)) return;
  std::thread([dir = utils::Dir_files] {
    CleanupLoop(dir);
    g_cleanup_running = false;
  }).detach();
}

// Why serving ended, and whether the service manager should start the service again: not when
// the configuration was refused, which only mending it can change.
struct Stopped {
  Error error;
  bool configuration_refused = false;
};

// TARQ_BIND_WAIT_SECONDS: how long a port still in use is tried again, 0 to 3600 seconds.
Expected<std::chrono::seconds> BindWait() {
  const std::string text = settings::BindWaitSeconds();
  unsigned seconds = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || seconds > 3600)
    return Error("TARQ_BIND_WAIT_SECONDS: \"" + text + "\" no es un número de 0 a 3600");
  return std::chrono::seconds(seconds);
}

// One run of the start-up sequence; returns when the HTTP server stops, or at once with the
// failure of a configuration the service cannot run on.
std::optional<Stopped> ServeOnce() {
  CheckErr(utils::Read_Dirs());
  Out("Directorios leidos OK");
  if (auto err = Conf.ReadForStart()) return Stopped{std::move(*err), true};
  Out("Configuración leida OK");
  auto bind_wait = BindWait();
  if (!bind_wait) return Stopped{bind_wait.error()};
  CheckErr(utils::InitOle());
  Out("OLE inicializado OK");
  StartCleanupLoop();
  utils::ServiceOutbox().Start();
  auto engine = router::SetupRouter();
  // A restart finds the port still held for a while by the connections the former process
  // accepted (Windows keeps an exclusively held port so until they are closed): try again.
  engine->RetryAddressInUse(*bind_wait, [wait = *bind_wait](const std::string& why) {
    logger::Println(why + "; se reintentará cada segundo durante " + std::to_string(wait.count()) +
                    " s");
  });
  if (auto err = engine->Run(":" + Conf.Port)) return Stopped{std::move(*err)};
  return std::nullopt;
}

// The start-up sequence with its fault recovery: a fault is logged and the sequence runs
// again, after a pause that grows while the same start keeps failing.
std::optional<Stopped> server() {
  utils::RecordFaultStacks();
  auto pause = std::chrono::seconds(1);
  for (;;) {
    try {
      return ServeOnce();
    } catch (const std::exception& e) {
      LogFault(e.what());
    } catch (...) {
      LogFault("unknown fault");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::seconds(60));
  }
}

// Runs the HTTP service; gives why it could not start or stopped serving, which is also in the
// service log and on standard error.
std::optional<Stopped> doWork() {
  EventLog("En marcha");
  Out("\tTARQ api SERVICIO WEB");
  auto stopped = server();
  if (!stopped) return std::nullopt;
  logger::Println(stopped->error.text());
  std::cerr << stopped->error.text() << '\n' << std::flush;
  return stopped;
}

class program final : public svc::Interface {
 public:
  MaybeError Start(svc::Service& s) override {
    // A service that cannot serve ends with a failure status: the service manager shows it
    // and restarts the service by its policy, except after a refused configuration.
    std::thread([&s] {
      if (auto stopped = doWork())
        s.Fail(stopped->configuration_refused ? svc::kRefusedConfigurationExitStatus : 1);
    }).detach();
    return std::nullopt;
  }
  MaybeError Stop(svc::Service&) override {
    EventLog("Servicio detenido");
    logger::Println("\t Servicio detenido");
    EventLog("Stopping");
    if (svc::Interactive()) {
      std::fflush(nullptr);
      _exit(0);  // the server's threads end with the process
    }
    return std::nullopt;
  }
};

int Main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in a line feed alone, as on Linux (the C runtime's text mode would add a carriage
  // return), and a console shows the UTF-8 texts as such.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
#endif
  auto folder = platform::ExecutableFolder();
  if (!folder) {
    std::cerr << folder.error().text() << '\n';
    return 1;
  }
  if (auto err = logger::Open(*folder)) {
    std::cerr << err->text() << '\n';
    return 1;
  }
  // Room for many connections: the service's own limit is its cap (TARQ_HTTP_MAX_CONNECTIONS).
  if (auto err = platform::RaiseDescriptorLimit()) logger::Println(err->text());
  // What a client's large requests took goes back to the system once they are answered.
  if (auto err = platform::ReturnLargeBlocksWhenFreed()) logger::Println(err->text());
  // A password key RC4 cannot take, or an empty one, would leave the SMTP password unprotected.
  if (auto err = settings::CheckPasswordKey()) {
    logger::Println(err->text());
    std::cerr << err->text() << '\n';
    return 1;
  }

  program prg;
  svc::Config config{"TARQAPI", "TARQ api", "Servidor TARQ api"};
  auto s = svc::Service::New(prg, config);
  if (!s) {
    logger::Printf("%s Imposible iniciar servicio: %s", config.DisplayName.c_str(),
                   s.error().text().c_str());
    return 0;
  }
  svc::Service& service = **s;
  if (auto elog = service.SystemLogger()) {
    g_event_log = std::move(*elog);
  } else {
    logger::Println(elog.error().text());
  }

  const std::string verb = argc > 1 ? argv[1] : "";
  const char* name = config.DisplayName.c_str();
  if (argc <= 1) {
    if (auto err = service.Run()) {
      Out(err->text());
      logger::Println(err->text());
    }
  } else if (verb == "run") {
    if (doWork()) return 1;
  } else if (verb == "install") {
    if (auto err = service.Install()) {
      logger::Printf("Error al instalar: %s\n", err->text().c_str());
    } else {
      std::printf("Servcio \"%s\" Instalado.\n", name);
    }
  } else if (verb == "uninstall") {
    if (auto err = service.Uninstall()) {
      logger::Printf("Error al Desinstalar: %s\n", err->text().c_str());
    } else {
      logger::Println("Servicio removido correctamente");
      std::printf("Servicio \"%s\" Removido.\n", name);
    }
  } else if (verb == "start") {
    if (auto err = service.Start()) {
      logger::Printf("Error al iniciar: %s\n", err->text().c_str());
    } else {
      std::printf("Servicio \"%s\" Iniciado.\n", name);
    }
  } else if (verb == "stop") {
    if (auto err = service.Stop()) {
      logger::Printf("Error al denetener: %s\n", err->text().c_str());
    } else {
      std::printf("Servicio \"%s\" detenido.\n", name);
    }
  }
  std::fflush(nullptr);
  return 0;
}

}  // namespace
}  // namespace tarq

int main(int argc, char** argv) {
  int code = tarq::Main(argc, argv);
  // The server's and the cleanup loop's threads may still run: end the process without
  // tearing down what they use.
  std::fflush(nullptr);
  _exit(code);
}
