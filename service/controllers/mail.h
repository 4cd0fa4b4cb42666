// The invoice e-mail: the CFDI's data in the template, both files attached, sent through the
// configured SMTP account.
#pragma once

#include <string>
#include <vector>

#include "models/nota_data.h"
#include "utils/config.h"

namespace tarq::controllers {

// The template "email.html" of the templates folder; "" (logged) when it cannot be read.
std::string SetTpl();

// Name case: lower case, then a capital at the start and after every separator.
std::string NameCase(std::string_view text);

// What became of an invoice's mail.
struct Mailing {
  std::string email1, email2;  // the customer's two addresses, as passed in
  bool sent = false;     // the server took the mail for an address that is not the placeholder
  bool pending = false;  // not sent yet: it waits in the outbox for a customer's address
};

// Mails the invoice of an invoicing request through the outbox: the mail is kept there, with the
// note's number, before its first try, and stays for the recipients a later try may still reach.
// The caller waits for the first try at most TARQ_MAIL_WAIT_SECONDS; past that the mail is reported
// pending and the try goes on. Failures, and recipients the server refused, are logged.
Mailing SendMail(const std::string& pdf_path, const std::string& xml_path,
                 const models::NotaData& data, const utils::Config& conf);

// The same for a mail to the addresses `to` (the "To" field), kept with the note's number. A mail
// sent again (`resend`) goes to the customer's own addresses only, never to the placeholder.
Mailing MailInvoice(const std::string& pdf_path, const std::string& xml_path,
                    const std::vector<std::string>& to, const std::string& note,
                    const utils::Config& conf, bool resend);

}  // namespace tarq::controllers
