// TarqConfig.exe's application manifest as Windows reads it from the program (resource 1 of type
// RT_MANIFEST): it asks to run as an administrator. The test lies beside TarqConfig.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring TarqConfigBesideThisTest() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"TarqConfig.exe";
}

TEST(TarqConfigManifest, RequiresAdministrator) {
  HMODULE exe = LoadLibraryExW(TarqConfigBesideThisTest().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << GetLastError();
  HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1),
                              MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << GetLastError();
  HGLOBAL loaded = LoadResource(exe, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(exe, found));
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="requireAdministrator")"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(R"(xmlns="urn:schemas-microsoft-com:asm.v3")"), std::string::npos);
  FreeLibrary(exe);
}

}  // namespace
