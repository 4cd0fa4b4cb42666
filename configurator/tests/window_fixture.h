// A configurator on a scratch machine: a registry with "InstallPath", an install folder with
// "config.json" and a fake service manager, an ERP directory with its tables, and the window
// built on the element tree without a browser.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "body.h"
#include "fake_services.h"
#include "ui/tree_ui.h"

namespace tarq::config::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes "config.json" in the install folder.
  void WriteConfig(const std::string& text) const;
  // The stored config.json that SetUp writes.
  std::string StoredConfig() const;
  // newBody, which must succeed.
  Body& Open();
  // Sends an event of the page, with the given control values.
  void Fire(Element& target, const std::string& event, std::vector<ControlValue> values = {});
  ControlValue Typed(Element& input, const std::string& text) const;
  ControlValue Chosen(Element& list, const std::string& value) const;

  // (value, text, marked) of each option of a list.
  struct Option {
    std::string value, text;
    bool selected;
    bool operator==(const Option&) const = default;
  };
  std::vector<Option> Options(Element& list) const;
  // The status box's children: "p:" + text for a paragraph, else the text.
  std::vector<std::string> Estado() const;
  // The texts under the ERP directory's field (why it lists no companies).
  std::vector<std::string> AvisoDir() const;
  std::string ReadFile(const std::filesystem::path& p) const;

  std::filesystem::path root_, install_, erp_;
  std::string protected_password_;
  std::unique_ptr<FakeServices> services_;
  std::unique_ptr<FakeHello> hello_;  // the started service's hello, on the stored port
  ElementTreeUi ui_;
  std::unique_ptr<Body> body_;

 private:
  std::filesystem::path start_dir_;
};

inline constexpr char kPlaceholderText[] = "Seleccione una Opción...";

}  // namespace tarq::config::testing
