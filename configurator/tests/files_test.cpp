// Field texts of the ERP's tables, copying files into the company's directory, and the
// strict reading of config.json with the installer's check of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_check.h"
#include "config_file.h"
#include "field_text.h"
#include "save.h"

namespace tarq::config {
namespace {

namespace fs = std::filesystem;

TEST(FieldText, CutsDecodesAndTrims) {
  struct Case {
    std::string raw, shown;
  };
  const Case cases[] = {
      {"   12 ", "12"},
      {std::string("AB\0CD  ", 7), "AB"},
      {"PAPELER\xCD"
       "A LA PLUMA DE ORO",
       "PAPELERÍA LA PLUMA DE ORO"},  // Windows-1252 letters
      {"Compa\xF1ia", "Compañia"},
      {"\x80 \x9F", "€ Ÿ"},        // the code page's own places for these
      {"a\x81z", "a\uFFFDz"},      // a byte the code page leaves undefined
      {"Se\xC3\xB1or", "SeÃ±or"},  // the table's bytes are Windows-1252, never UTF-8
      {"\xA0 a\t\r\n", "a"},       // no-break space and ASCII white space
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldText(c.raw), c.shown) << c.raw;
}

// Tables of FoxPro 2 and dBase carry a DOS code page in their header's mark: their texts are
// decoded by it, as the service's driver does; no mark means Windows-1252.
TEST(FieldText, DecodesByTheTablesCodePage) {
  struct Case {
    std::string raw;
    int code_page;
    std::string shown;
  } cases[] = {
      {"PAPELER\xD6"
       "A CA\xA5ON",
       850, "PAPELERÍA CAÑON"},
      {"Compa\xA4\x82ia", 437, "Compañéia"},
      {"Compa\xF1ia", 1252, "Compañia"},
      {"Compa\xF1ia", 0, "Compañia"},  // no mark
      {"\x8E\x99\x9A", 850, "ÄÖÜ"},
      {"\x8E\x99\x9A", 1252, "Ž™š"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldText(c.raw, c.code_page), c.shown) << c.raw;
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tarqcopy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    src_ = (dir_ / "xfrxlib.fll").string();
    std::ofstream(src_) << "new library";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string src_;
};

TEST_F(CopyFileTest, LinksANewTarget) {
  std::string dst = (dir_ / "copy.fll").string();
  EXPECT_FALSE(CopyFile(src_, dst));
  EXPECT_TRUE(fs::equivalent(src_, dst));
  // A second save finds the same file and leaves it alone.
  EXPECT_FALSE(CopyFile(src_, dst));
  EXPECT_EQ(Read(dst), "new library");
}

TEST_F(CopyFileTest, ReplacesTheContentsOfASeparateFile) {
  std::string dst = (dir_ / "old.fll").string();
  std::ofstream(dst) << "an old library, longer than the new one";
  EXPECT_FALSE(CopyFile(src_, dst));
  EXPECT_FALSE(fs::equivalent(src_, dst));
  EXPECT_EQ(Read(dst), "new library");
}

TEST_F(CopyFileTest, RefusesWhatItCannotCopy) {
  auto missing = CopyFile((dir_ / "none.fll").string(), (dir_ / "x").string());
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->text().find("No such file"), std::string::npos) << missing->text();
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  fs::create_directory(dir_ / "sub");
  ::chmod((dir_ / "sub").c_str(), 0755);
  auto from_dir = CopyFile((dir_ / "sub").string(), (dir_ / "x").string());
  ASSERT_TRUE(from_dir);
  EXPECT_EQ(from_dir->text(), "CopyFile: non-regular source file sub (\"drwxr-xr-x\")");

  auto to_dir = CopyFile(src_, (dir_ / "sub").string());
  ASSERT_TRUE(to_dir);
  EXPECT_EQ(to_dir->text(), "CopyFile: non-regular destination file sub (\"drwxr-xr-x\")");
}

// A write cut short (here by a file-size limit, as by a full disk) leaves the old file whole
// and no partial file behind.
TEST_F(CopyFileTest, ConfigFileIsReplacedWholeOrNotAtAll) {
  const std::string path = (dir_ / "config.json").string();
  const std::string old_text = R"({"port":"8080"})";
  std::ofstream(path) << old_text;
  ::chmod(path.c_str(), 0640);
  const std::string new_text = R"({"port":"9090","dirtarq":"/srv/erp","dirempresa":"/srv/erp/e1"})";

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 10;
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  MaybeError cut = WriteConfigFile(path, new_text);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(cut);
  EXPECT_THAT(cut->text(), ::testing::StartsWith("write "));
  EXPECT_EQ(Read(path), old_text);

  EXPECT_FALSE(WriteConfigFile(path, new_text));
  EXPECT_EQ(Read(path), new_text);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the file keeps its permission bits
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "xfrxlib.fll"}));
}

TEST_F(CopyFileTest, ConfigProblemTellsWhetherTheServiceCanRunOnTheFile) {
  const std::string path = (dir_ / "config.json").string();
  struct Case {
    const char* text;     // nullptr: no file
    std::string problem;  // its beginning; "" for none
  };
  // The service's own rules (a port it can listen on, the company, a password it can decipher),
  // so that setup.exe never starts a service that refuses its file at once.
  const Case cases[] = {
      {R"({"port":"8080","dirempresa":"C:\\ERP\\Papelera","smtp":{"port":25}})", ""},
      {"{}", path + ": falta el puerto (\"port\")"},
      {R"({"port":"0","dirempresa":"e"})",
       path + ": el puerto (\"port\") \"0\" no es un número de 1 a 65535"},
      {R"({"port":"abc","dirempresa":"e"})", path + ": el puerto (\"port\") \"abc\""},
      {R"({"port":" 8080","dirempresa":"e"})", path + ": el puerto (\"port\") \" 8080\""},
      {R"({"port":"8080","dirempresa":""})",
       path + ": falta la carpeta de la empresa (\"dirempresa\")"},
      {R"({"port":"8080","dirempresa":"e","smtp":{"password":"no es base64!"}})",
       path + ": la contraseña SMTP guardada (\"password\") no es válida: "},
      {R"({"port":8080,"dirempresa":"/srv/erp/e1"})", path + ": json: cannot unmarshal number"},
      {nullptr, path + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    fs::remove(path);
    if (c.text != nullptr) std::ofstream(path) << c.text;
    const std::string problem = ConfigProblem(path);
    if (c.problem.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_THAT(problem, ::testing::StartsWith(c.problem));
    EXPECT_EQ(problem.find('\n'), std::string::npos);
  }
}

TEST(DecodeTarq, MatchesKeysInAnyLetterCaseAndIgnoresUnknownOnes) {
  auto t = DecodeTarq(R"( {"PORT":"1","SMTP":{"Port":25,"HOST":"h"},"Colors":{}} )"
                      "\n");
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->Puerto, "1");
  EXPECT_EQ(t->Smtp.Port, 25);
  EXPECT_EQ(t->Smtp.Host, "h");
  EXPECT_TRUE(DecodeTarq("null"));
  EXPECT_FALSE(DecodeTarq(""));
  EXPECT_FALSE(DecodeTarq(R"({"port":8080})"));
}

TEST(DecodeTarq, TheMailAccountsSignIn) {
  // Written and read back; a password account writes no "oauth" at all.
  Tarq t;
  t.Smtp.OAuth = oauth::OAuthAccount{oauth::ProviderKind::kMicrosoft, "c1", "organizations",
                                     "file:smtp-oauth-token-0123456789abcdef.secret", ""};
  const std::string text = EncodeTarq(t);
  EXPECT_NE(text.find(R"("port":0,"oauth":{"provider":"microsoft","client_id":"c1",)"
                      R"("tenant":"organizations","token":"file:smtp-oauth-token-)"),
            std::string::npos)
      << text;
  auto back = DecodeTarq(text);
  ASSERT_TRUE(back && back->Smtp.OAuth) << text;
  EXPECT_EQ(back->Smtp.OAuth->token, t.Smtp.OAuth->token);
  EXPECT_EQ(back->Smtp.OAuth->client_secret, "");
  EXPECT_EQ(EncodeTarq(Tarq{}).find("oauth"), std::string::npos);
  // One that names no provider the configurator knows cannot be shown or kept: refused.
  auto wrong = DecodeTarq(R"({"smtp":{"oauth":{"provider":"yahoo","client_id":"c","token":"t"}}})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().text().find("smtp.oauth"), std::string::npos) << wrong.error().text();
}

}  // namespace
}  // namespace tarq::config
