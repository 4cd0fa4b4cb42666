// The invoice e-mail: the CFDI's data in the template, both files attached, sent through the
// configured SMTP account.
#pragma once

#include <string>
#include <utility>

#include "models/nota_data.h"
#include "utils/config.h"

namespace tarq::controllers {

// The template "email.html" of the templates folder; "" (logged) when it cannot be read.
std::string SetTpl();

// Name case: lower case, then a capital at the start and after every separator.
std::string NameCase(std::string_view text);

// Mails the invoice; failures are logged. Gives the customer's two addresses as passed in.
std::pair<std::string, std::string> SendMail(const std::string& pdf_path,
                                             const std::string& xml_path,
                                             const models::NotaData& data,
                                             const utils::Config& conf);

}  // namespace tarq::controllers
