// tarq-protect-password: reads a password on standard input (one line, the line break not
// counted) and prints the form in which config.json keeps it: RC4 under the password key
// setting (TARQ_PASSWORD_KEY), then Base64. The password never appears on a command line.
#include <cstdio>
#include <iostream>
#include <string>

#include "tarq/rc4.h"
#include "tarq/settings.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: tarq-protect-password < password\n", stderr);
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::string key = tarq::settings::PasswordKey();
  if (key.empty() || key.size() > 256) {
    std::fputs("tarq-protect-password: the password key must hold 1 to 256 bytes\n", stderr);
    return 1;
  }
  std::cout << tarq::ProtectPassword(password, key) << '\n';
  return std::cout.good() ? 0 : 1;
}
