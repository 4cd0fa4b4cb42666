// The configurator's window against its element tree: start-up filling, the list handlers,
// the save and the service buttons, with a fake service manager and real DBF tables.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "erp_lists.h"
#include "service_control.h"
#include "service_probe.h"
#include "tarq/dbf/writer.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"
#include "window_fixture.h"

#include <gmock/gmock.h>

namespace tarq::config::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Whole paragraphs as Estado() gives them. The "p:" in front is not part of what StatusLine
// returns; the rest is the query's state line with its blanks trimmed. The start time is fixed
// text, so a test can compare the full line after any start.
const std::string kInactive = "p:Active: inactive (dead)";
const std::string kActive = "p:Active: active (running) since Wed 2026-12-16 11:00:00 UTC; 1s ago";
// The one query behind the state paragraph. Tests compare the call log in order, so each
// occurrence of this string in an expectation stands for one reading of the state.
const std::string kStatusCall = "systemctl status TARQAPI --no-pager --lines=0";

// An Option is the value sent back, the text shown and whether it is marked. Company values are
// whole directory paths, branch values are numbers as text and user values are names.
TEST_F(WindowTest, StartupShowsTheStoredSettingsAndMarksTheStoredChoices) {
  Body& b = Open();
  EXPECT_EQ(ui_.Value(b.ById("dirPort")), hello_->port());
  EXPECT_EQ(ui_.Value(*b.tbDir), erp_.string());
  EXPECT_EQ(ui_.Value(*b.tbHost), "smtp.example.com");
  EXPECT_EQ(ui_.Value(*b.tbUserMail), "caja@example.com");
  // The field holds the readable password, while config.json keeps it in a protected base64 form;
  // the save test expects that form back for this same text.
  EXPECT_EQ(ui_.Value(*b.tbPass), "sécret");
  EXPECT_EQ(ui_.Value(*b.tbPortMail), "587");

  std::string e = erp_.string();
  // The deleted company is skipped; a Windows-1252 letter shows as itself; a zero byte cuts the
  // field; markup in a name stays text.
  EXPECT_THAT(
      Options(*b.selectEmp),
      ElementsAre(Option{"", kPlaceholderText, false}, Option{e + "/emp1", "Abarrotes Norte", true},
                  Option{e + "/emp3", "Compañia Sur", false}, Option{e + "/emp4", "Cero", false},
                  Option{e + "/emp5", "Tienda <b>&</b>", false}));
  // "3" and "LUIS" are the stored numsuc and usertarq. The placeholder stays unmarked whether or
  // not another option is chosen.
  EXPECT_THAT(Options(*b.selectSuc),
              ElementsAre(Option{"", kPlaceholderText, false}, Option{"1", "Matriz", false},
                          Option{"3", "Centro", true}));
  EXPECT_THAT(Options(*b.selectUsr),
              ElementsAre(Option{"", kPlaceholderText, false}, Option{"ANA", "Ana", false},
                          Option{"LUIS", "Luis", true}));
  EXPECT_EQ(ui_.Value(*b.selectEmp), e + "/emp1");
  EXPECT_THAT(AvisoDir(), ElementsAre());

  // The state is shown once; nothing is started or stopped.
  EXPECT_THAT(Estado(), ElementsAre(kInactive));
  // The whole log is compared, so a second query at start-up would fail here just as a start or
  // stop would.
  EXPECT_THAT(services_->Calls(), ElementsAre(kStatusCall));
}

// The settings must be written before Open(), which reads them once to fill the window. This file
// has no smtp object, and its two directories disagree on purpose: dirtarq does not exist,
// dirempresa does.
TEST_F(WindowTest, StartupWithoutPortPasswordOrTables) {
  WriteConfig(R"({"dirtarq":")" + (root_ / "nothing").string() + R"(","dirempresa":")" +
              (erp_ / "emp1").string() + R"("})");
  Body& b = Open();
  EXPECT_EQ(ui_.Value(*b.tbPortMail), "0");
  EXPECT_EQ(ui_.Value(*b.tbPass), "");
  EXPECT_THAT(Options(*b.selectEmp), ElementsAre(Option{"", kPlaceholderText, false}));
  EXPECT_THAT(AvisoDir(),
              ElementsAre("No se encontró Empresas.DBF en " + (root_ / "nothing").string()));
  // The placeholder and two branches. The branch list is read from dirempresa and does not depend
  // on the company list, which is empty here.
  EXPECT_EQ(Options(*b.selectSuc).size(), 3u);  // branches come from the company all the same
}

// With no dirtarq there is no folder to search, so the missing table is not reported. A folder
// that is named but lacks the table does get a message, as the test above shows.
TEST_F(WindowTest, StartupBeforeAnyDirectoryWasChosenSaysNothing) {
  WriteConfig("{}");
  Body& b = Open();
  EXPECT_THAT(Options(*b.selectEmp), ElementsAre(Option{"", kPlaceholderText, false}));
  EXPECT_THAT(AvisoDir(), ElementsAre());
}

// Calls newBody directly because its error is the result under test. A configuration that cannot
// be read gives no window at all, so a later save cannot replace the file with blanks.
TEST_F(WindowTest, StartupRefusesAConfigurationItCannotRead) {
  struct Case {
    const char* name;
    std::string config;  // empty: no file
    std::string says;
  };
  // The two ports differ in type: the service's "port" is text, the SMTP "port" must be a number.
  // In the second case {"port":"1"} is therefore acceptable and the trailing x alone is what is
  // refused.
  const Case cases[] = {
      {"missing", "", "No se pudo leer config.json"},
      {"text after the object", R"({"port":"1"} x)", "config.json no es válido"},
      {"port as text", R"({"smtp":{"port":"587"}})", "config.json no es válido"},
      {"password not base64", R"({"smtp":{"password":"!!!"}})", "contraseña SMTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first because the fixture has already stored a config.json; without this the
    // "missing" case would read that one and open normally.
    fs::remove(install_ / "config.json");
    if (!c.config.empty()) WriteConfig(c.config);
    auto body = newBody(ui_);
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error().text(), HasSubstr(c.says));
    EXPECT_THAT(body.error().text(), HasSubstr("\n"));  // what to do follows
  }
}

// A company table of an older format (code page 850 in its mark) shows its accents, and a choice
// that an earlier configurator saved as read in Windows-1252 (with U+FFFD for a byte that code page
// leaves undefined) is still marked.
TEST_F(WindowTest, CompanyNamesInTheTablesCodePageAndChoicesSavedBefore) {
  // In code page 850 the bytes 0xD6, 0xA5 and 0x90 are Í, Ñ and É. Windows-1252 would show the
  // first two as Ö and ¥ and has no character for 0x90, so the expected names prove that the
  // table's mark was followed.
  const std::string e = erp_.string();
  dbf::TableSpec spec;
  spec.format = dbf::Format::kDBase3;
  spec.code_page_mark = 0x02;  // code page 850
  spec.fields = {{"NOMBRE", 'C', 30}, {"DIRECTORIO", 'C', 100}};
  // On a case-sensitive file system the two spellings are two files. The upper-case one has to go,
  // or the window could find it instead of the table written here.
  fs::remove(erp_ / "EMPRESAS.DBF");
  auto w = dbf::TableWriter::Create(erp_ / "Empresas.DBF", spec);
  ASSERT_TRUE(w) << w.error().text();
  // AppendRecord and Close return an error that tests true when something failed, hence
  // ASSERT_FALSE, the reverse of the check on Create. The name is split in two literals because a
  // hex escape takes every hex digit after it: "\xD6A" would be read as a single, too large,
  // character.
  ASSERT_FALSE(w->AppendRecord({dbf::Raw{"PAPELER\xD6"
                                         "A CA\xA5ON"},
                                dbf::Raw{e + "/emp1"}}));
  ASSERT_FALSE(w->AppendRecord({dbf::Raw{"\x90XITO"}, dbf::Raw{e + "/emp\x90"}}));
  ASSERT_FALSE(w->Close());
  // Saved by an earlier configurator: the folder's byte 0x90 read as Windows-1252 (undefined).
  WriteConfig(R"({"port":"8080","dirtarq":")" + e + R"(","dirempresa":")" + e + "/emp\uFFFD\"}");
  // The stored folder ends in U+FFFD and the option's value in É, so comparing the two as text
  // would mark nothing. The option is marked because its bytes, read as Windows-1252, give the
  // stored spelling.
  Body& b = Open();
  EXPECT_THAT(Options(*b.selectEmp), ElementsAre(Option{"", kPlaceholderText, false},
                                                 Option{e + "/emp1", "PAPELERÍA CAÑON", false},
                                                 Option{e + "/empÉ", "ÉXITO", true}));
}

// The directory chosen is the one already in use, yet the stored company loses its mark: choosing
// a directory starts the selection over even when nothing changed on disk.
TEST_F(WindowTest, ChoosingADirectoryListsItsCompaniesAndResetsTheOtherLists) {
  Body& b = Open();
  Element& chooser = b.ById("dirTARQ");
  Fire(chooser, "onchange", {Typed(chooser, erp_.string())});
  EXPECT_EQ(ui_.Value(*b.tbDir), erp_.string());
  auto companies = Options(*b.selectEmp);
  // The placeholder and the four companies that are not deleted.
  ASSERT_EQ(companies.size(), 5u);
  for (const auto& o : companies) EXPECT_FALSE(o.selected) << o.text;
  // Branches and users belong to a company. With none chosen, keeping the old ones would let a
  // save pair them with the wrong company.
  EXPECT_THAT(Options(*b.selectSuc), ElementsAre(Option{"", kPlaceholderText, false}));
  EXPECT_THAT(Options(*b.selectUsr), ElementsAre(Option{"", kPlaceholderText, false}));
}

// Three ways to fail with two messages: a folder without the table and a folder that does not
// exist read the same, while a table that is there but unreadable adds the reason after the colon.
// That reason is why the text is compared by its start.
TEST_F(WindowTest, ADirectoryWithoutACompanyTableSaysWhyInTheWindow) {
  fs::create_directories(root_ / "broken");
  std::ofstream(root_ / "broken" / "Empresas.DBF") << "not a table";
  struct Case {
    fs::path folder;
    std::string says;
  };
  const Case cases[] = {
      {install_, "No se encontró Empresas.DBF en " + install_.string()},
      {root_ / "gone", "No se encontró Empresas.DBF en " + (root_ / "gone").string()},
      {root_ / "broken", "No se pudo leer Empresas.DBF en " + (root_ / "broken").string() + ": "},
  };
  // One window serves all the cases, so finding exactly one message each time also shows that a
  // new message replaces the one before.
  Body& b = Open();
  Element& chooser = b.ById("dirTARQ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Fire(chooser, "onchange", {Typed(chooser, c.folder.string())});
    EXPECT_EQ(ui_.Value(*b.tbDir), c.folder.string());
    EXPECT_THAT(Options(*b.selectEmp), ElementsAre(Option{"", kPlaceholderText, false}));
    auto said = AvisoDir();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], ::testing::StartsWith(c.says));
  }
  // The right folder clears the message.
  Fire(chooser, "onchange", {Typed(chooser, erp_.string())});
  EXPECT_EQ(Options(*b.selectEmp).size(), 5u);
  EXPECT_THAT(AvisoDir(), ElementsAre());
}

// Start-up filled both lists from emp1, so the expectations also show that the old entries are
// gone and not merely added to.
TEST_F(WindowTest, ChoosingACompanyListsItsBranchesAndUsers) {
  Body& b = Open();
  // A company without "Usuarios.DBF": branches only.
  Fire(*b.selectEmp, "onchange", {Chosen(*b.selectEmp, (erp_ / "emp3").string())});
  EXPECT_THAT(Options(*b.selectSuc),
              ElementsAre(Option{"", kPlaceholderText, false}, Option{"10", "Sur", false}));
  EXPECT_THAT(Options(*b.selectUsr), ElementsAre(Option{"", kPlaceholderText, false}));

  // The empty value is the placeholder's. Going back to it empties both lists, as choosing a
  // directory does.
  Fire(*b.selectEmp, "onchange", {Chosen(*b.selectEmp, "")});
  EXPECT_THAT(Options(*b.selectSuc), ElementsAre(Option{"", kPlaceholderText, false}));
  EXPECT_THAT(Options(*b.selectUsr), ElementsAre(Option{"", kPlaceholderText, false}));
}

TEST_F(WindowTest, SaveWritesTheWindowIntoConfigJson) {
  struct Case {
    std::string typed;
    std::int64_t saved;
  };
  // The SMTP port is never a reason to refuse the save. Text that is not a whole number, a leading
  // blank included, becomes 0; a sign is accepted; a number too large for 64 bits stops at the
  // nearest limit, so twenty nines are saved as 9223372036854775807.
  const Case ports[] = {
      {"abc", 0},
      {"", 0},
      {"+42", 42},
      {" 42", 0},
      {"-7", -7},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  Body& b = Open();
  for (const Case& port : ports) {
    SCOPED_TRACE(port.typed);
    // The service's port must be valid for the save to go through. The user, company, branch and
    // user name are not sent and keep what start-up put in the window.
    Fire(*b.btnSubmit, "onclick",
         {Typed(b.ById("dirPort"), hello_->port()), Typed(*b.tbPortMail, port.typed),
          Typed(*b.tbHost, "mail.example.com"), Typed(*b.tbPass, "sécret")});
    // The service's own keys ("Colors") are not carried over.
    EXPECT_EQ(ReadFile(install_ / "config.json"),
              R"({"port":")" + hello_->port() + R"(","dirtarq":")" + erp_.string() +
                  R"(","dirempresa":")" + (erp_ / "emp1").string() +
                  R"(","numsuc":"3","usertarq":"LUIS","smtp":{"host":"mail.example.com",)"
                  R"("user":"caja@example.com","password":")" +
                  protected_password_ + R"(","port":)" + std::to_string(port.saved) +
                  R"(},"kioscos":null})");
  }
  // Exactly 0644: others may read the file, the owner alone may write it.
  EXPECT_EQ(fs::status(install_ / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // The service was stopped before the write and started after it.
  auto calls = services_->Calls();
  // The loop saved seven times, so the log is longer than five. The check keeps begin() + 5 inside
  // the vector, and only start-up and the first save are compared.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_THAT(std::vector(calls.begin(), calls.begin() + 5),
              ElementsAre(kStatusCall, "TARQAPI stop", kStatusCall, "TARQAPI start", kStatusCall));
  // Still two paragraphs after seven saves: each save replaces the state and the note of the one
  // before.
  EXPECT_THAT(Estado(), ElementsAre(kActive, "\u00a0\u00a0Guardado"));

  // The company's directory got the library (a hard link) and a work folder.
  struct stat src {
  }, dst{};
  ASSERT_EQ(::stat((install_ / "libxslt" / "xfrxlib.fll").c_str(), &src), 0);
  ASSERT_EQ(::stat((erp_ / "emp1" / "xfrxlib.fll").c_str(), &dst), 0);
  // Two names of one file share an inode number, whereas a copy would have its own. The link was
  // already there from the second save on, which is not an error.
  EXPECT_EQ(src.st_ino, dst.st_ino);
  EXPECT_TRUE(fs::is_directory(erp_ / "emp1" / "temp"));
}

TEST_F(WindowTest, SaveWithListsOnTheirPlaceholderAndAnEmptyPassword) {
  Body& b = Open();
  Element& chooser = b.ById("dirTARQ");
  Fire(chooser, "onchange", {Typed(chooser, erp_.string())});
  // The company comes after the directory, because choosing a directory clears the company and the
  // save would then be refused.
  Fire(*b.selectEmp, "onchange", {Chosen(*b.selectEmp, (erp_ / "emp3").string())});
  Fire(*b.btnSubmit, "onclick", {Typed(*b.tbPass, "")});
  // Lists left on the placeholder are saved as empty text. An empty password stays empty and is
  // not put in the protected form, and the untouched SMTP port keeps its 587.
  EXPECT_EQ(ReadFile(install_ / "config.json"),
            R"({"port":")" + hello_->port() + R"(","dirtarq":")" + erp_.string() +
                R"(","dirempresa":")" + (erp_ / "emp3").string() +
                R"(","numsuc":"","usertarq":"","smtp":{"host":"smtp.example.com",)"
                R"("user":"caja@example.com","password":"","port":587},"kioscos":null})");
  EXPECT_THAT(Estado(), ElementsAre(kActive, "\u00a0\u00a0Guardado"));
}

TEST_F(WindowTest, SaveWithoutACompanyWritesNothingAndLeavesTheServiceAlone) {
  Body& b = Open();
  // Started first so that the log and the state can show the service still running after the
  // refused save.
  Fire(*b.btnRun, "onclick");
  Element& chooser = b.ById("dirTARQ");
  Fire(chooser, "onchange", {Typed(chooser, erp_.string())});  // the company list starts over
  // The port is a valid one, which leaves the missing company as the sole reason to refuse.
  Fire(*b.btnSubmit, "onclick", {Typed(b.ById("dirPort"), "9000")});
  EXPECT_EQ(ReadFile(install_ / "config.json"), StoredConfig());
  EXPECT_THAT(Estado(), ElementsAre(kActive, "\u00a0\u00a0No se guardó: seleccione una empresa."));
  // Start-up's query, the start with its query, then the single query of the refused save. No stop
  // appears: the check comes before the service is touched.
  EXPECT_THAT(services_->Calls(),
              ElementsAre(kStatusCall, "TARQAPI start", kStatusCall, kStatusCall));
}

// A port the service would refuse is not saved, whatever else the window holds.
TEST_F(WindowTest, SaveRefusesAPortTheServiceCannotListenOn) {
  Body& b = Open();
  // Here, unlike the SMTP port, unreadable text is refused and not turned into 0. The blank in "
  // 8080" is not trimmed, and 65536 is one above the highest TCP port. The empty case has its own
  // message; the others quote what was typed.
  for (const char* port : {"", "0", "abc", " 8080", "65536"}) {
    SCOPED_TRACE(port);
    Fire(*b.btnSubmit, "onclick", {Typed(b.ById("dirPort"), port)});
    EXPECT_EQ(ReadFile(install_ / "config.json"), StoredConfig());
    auto estado = Estado();
    ASSERT_EQ(estado.size(), 2u);
    EXPECT_THAT(estado[1],
                HasSubstr("No se guardó: " + std::string(*port ? "el puerto (\"port\") \"" +
                                                                     std::string(port) + "\" no es"
                                                               : "falta el puerto")));
  }
  // Looks at the whole log after all five attempts, so no refused port may cost the service an
  // interruption.
  EXPECT_THAT(services_->Calls(), ::testing::Not(::testing::Contains("TARQAPI stop")));
}

TEST_F(WindowTest, SaveThatCannotWriteSaysSo) {
  Body& b = Open();
  fs::remove(install_ / "config.json");
  fs::create_directory(install_ / "config.json");  // nothing can be written there
  // By the time the write fails the service has been stopped, so the start has to follow in the
  // failing case too. The error takes the place of "Guardado".
  Fire(*b.btnSubmit, "onclick");
  auto estado = Estado();
  ASSERT_EQ(estado.size(), 2u);
  EXPECT_EQ(estado[0], kActive);  // the service runs again on its former settings
  EXPECT_THAT(estado[1], HasSubstr("No se guardó config.json"));
}

TEST_F(WindowTest, OnlyALibraryThatCannotBeCopiedIsWarnedOf) {
  Body& b = Open();
  // An install folder without the library: nothing to copy, nothing to say.
  fs::remove(install_ / "libxslt" / "xfrxlib.fll");
  Fire(*b.btnSubmit, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kActive, "\u00a0\u00a0Guardado"));
  EXPECT_FALSE(fs::exists(erp_ / "emp1" / "xfrxlib.fll"));

  // A library that is there but cannot be put into the company's directory.
  std::ofstream(install_ / "libxslt" / "xfrxlib.fll") << "FLL library";
  // The save above ran without a library, so this name is still free in emp1. Had the library been
  // linked there first, making the directory would fail and the test with it.
  fs::create_directory(erp_ / "emp1" / "xfrxlib.fll");
  Fire(*b.btnSubmit, "onclick");
  auto estado = Estado();
  // State, "Guardado" and the warning, in that order: a library that cannot be copied does not
  // undo or hide a save that worked.
  ASSERT_EQ(estado.size(), 3u);
  EXPECT_EQ(estado[1], "\u00a0\u00a0Guardado");
  EXPECT_THAT(estado[2], HasSubstr("no se copió xfrxlib.fll: CopyFile: non-regular destination"));
}

// Each press runs the verb and then asks for the state, even when the service is already as
// wanted: one query at start-up and four presses of two calls make nine. The state paragraph is
// replaced, not repeated.
TEST_F(WindowTest, ServiceButtonsLeaveOneStateParagraph) {
  Body& b = Open();
  Fire(*b.btnRun, "onclick");
  Fire(*b.btnRun, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kActive));
  Fire(*b.btnStop, "onclick");
  Fire(*b.btnStop, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kInactive));
  EXPECT_THAT(services_->Calls(),
              ElementsAre(kStatusCall, "TARQAPI start", kStatusCall, "TARQAPI start", kStatusCall,
                          "TARQAPI stop", kStatusCall, "TARQAPI stop", kStatusCall));
}

TEST_F(WindowTest, WithoutTheServiceProgramTheWindowSaysItCouldNotStart) {
  Body& b = Open();
  fs::remove(install_ / "TARQAPI");
  // Kept as a string of its own, since the pointer from getenv may no longer be valid once setenv
  // has changed the variable.
  std::string path = std::getenv("PATH");
  ::setenv("PATH", "/usr/bin:/bin", 1);  // no TARQAPI there
  Fire(*b.btnRun, "onclick");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_THAT(Estado(),
              ElementsAre(kInactive, HasSubstr("p:No se pudo iniciar el servicio TARQAPI (")));
}

// A verb that fails (the service program writes only to its log) is said in the window unless
// the service is in the state asked for anyway.
TEST_F(WindowTest, AFailedStartOrStopIsShown) {
  Body& b = Open();
  // Rewriting the existing file keeps its permission bits, so the script can still be run. It
  // exits with 0 yet prints no result line: success is judged by what the program prints, not by
  // its exit code.
  std::ofstream(install_ / "TARQAPI") << "#!/bin/sh\nexit 0\n";  // refused: no result line
  Fire(*b.btnRun, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kInactive,
                                    "p:No se pudo iniciar el servicio TARQAPI; el motivo quedó "
                                    "en TARQapi.log."));
  Fire(*b.btnStop, "onclick");  // stopped already: nothing more to say
  EXPECT_THAT(Estado(), ElementsAre(kInactive));
  // Sets the state in the fake alone. The program still does nothing, so the stop now leaves a
  // running service and the failure has to be shown, unlike the stop just before.
  services_->SetActive(true);
  Fire(*b.btnStop, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kActive,
                                    "p:No se pudo detener el servicio TARQAPI; el motivo quedó "
                                    "en TARQapi.log."));
}

// A start the service program reports done, after which the service ends (it refused its
// configuration, its port was held): the window says so with the log's last entry.
TEST_F(WindowTest, AStartThatEndsAMomentLaterShowsTheLogsLastEntry) {
  Body& b = Open();
  // The result line makes this start count as done, but the script never tells the fake service
  // manager. The query that follows finds the service stopped, which is how the window notices.
  std::ofstream(install_ / "TARQAPI") << "#!/bin/sh\necho 'Servicio \"TARQ api\" Iniciado.'\n";
  std::ofstream(install_ / "TARQapi.log")
      << "[TARQapi]2026/12/18 10:00:00 \tTARQ api SERVICIO WEB\n"
         "[TARQapi]2026/12/18 10:00:01 No se puede iniciar: config.json: falta el puerto "
         "(\"port\")\n";
  Fire(*b.btnRun, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kInactive,
                                    "p:El servicio TARQAPI se detuvo al iniciar: No se puede "
                                    "iniciar: config.json: falta el puerto (\"port\")"));
  // Without a log there is no reason to quote, and the message says that instead of showing an
  // empty one.
  fs::remove(install_ / "TARQapi.log");
  Fire(*b.btnRun, "onclick");
  EXPECT_THAT(Estado(), ElementsAre(kInactive,
                                    "p:El servicio TARQAPI se detuvo al iniciar; TARQapi.log no "
                                    "dice por qué."));
}

// An entry begins where a line starts with the "[TARQapi]" mark. The last line here has the mark
// further in, so it belongs to the entry above, and the result is "falla" without mark, time or
// carriage return.
TEST(ServiceProbe, LastLogEntryIsTheFirstLineOfTheLastEntry) {
  // The process number keeps two runs at the same time from sharing the file.
  const fs::path log = fs::temp_directory_path() / ("tarq-probe-" + std::to_string(::getpid()));
  std::ofstream(log) << "[TARQapi]2026/12/18 10:00:00 uno\n"
                        "[TARQapi]2026/12/18 10:00:01 falla\r\n  at frame 1\n  at [TARQapi] 2\n";
  EXPECT_EQ(LastLogEntry(log.string()), "falla");
  // An empty log and, below, a missing one both give empty text and no error, so a caller needs a
  // single check.
  std::ofstream(log, std::ios::trunc) << "";
  EXPECT_EQ(LastLogEntry(log.string()), "");
  fs::remove(log);
  EXPECT_EQ(LastLogEntry(log.string()), "");
}

TEST(ServiceState, FromTheStateLine) {
  struct Case {
    const char* output;
    ServiceState state;
  };
  // The word after "Active:" decides, taken from its beginning: "inactive" and "deactivating" both
  // contain "active" and must not count as running. Output without such a line is unknown, not
  // stopped.
  const Case cases[] = {
      {"  Loaded: loaded\n     Active: active (running) since today\n", ServiceState::kRunning},
      {"     Active: activating (start) since today\n", ServiceState::kStarting},
      {"     Active: inactive (dead)\n", ServiceState::kStopped},
      {"     Active: deactivating (stop-sigterm)\n", ServiceState::kStopped},
      {"     Active: failed (Result: exit-code)\n", ServiceState::kStopped},
      {"", ServiceState::kUnknown},
      {"Unit TARQAPI.service could not be found.\n", ServiceState::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(StateFromQuery(c.output), c.state) << c.output;
}

// The variable is set before Open() because start-up makes the query. The window still opens, and
// the box explains the failure in place of the state.
TEST_F(WindowTest, StatusBoxWhenTheQueryCannotRun) {
  ::setenv("TARQ_SYSTEMCTL", (root_ / "no-such-systemctl").c_str(), 1);
  Open();
  auto estado = Estado();
  ASSERT_EQ(estado.size(), 1u);
  EXPECT_THAT(estado[0], HasSubstr("p:Estado del servicio TARQAPI desconocido"));
}

TEST(StatusLine, TakesTheStateLineOrSaysWhyThereIsNone) {
  struct Case {
    Expected<std::string> output;
    int exit_code;
    std::string shown;
  };
  // A state line wins over the exit code, so code 3 with "Active: failed" shows the line, trimmed
  // of blanks and carriage return. Without one, code 4 means that the service is not installed and
  // another code is quoted. When the query could not run at all, the error's text is shown and the
  // -1 is not.
  const Case cases[] = {
      {std::string("● TARQAPI.service\n   Loaded: loaded\n   Active: failed (Result: exit-code)\r\n"
                   "  Main PID: 1\n"),
       3, "Active: failed (Result: exit-code)"},
      {std::string(""), 4, "El servicio TARQAPI no está instalado."},
      {std::string("a\nb\nc\n"), 1,
       "Estado del servicio TARQAPI desconocido (la consulta terminó con código 1)."},
      {Error("exec: \"systemctl\": No such file or directory"), -1,
       "Estado del servicio TARQAPI desconocido: no se pudo consultar (exec: \"systemctl\": No "
       "such file or directory)."},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLine(c.output, c.exit_code), c.shown);
}

}  // namespace
}  // namespace tarq::config::testing
