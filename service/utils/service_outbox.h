// The service's outbox of invoice mails (the outbox itself is the mail library's).
#pragma once

#include "tarq/mail/outbox.h"

namespace tarq::utils {

// The service's outbox: the folder "outbox" beside the files folder, with the account of
// "config.json" and the first pause of TARQ_MAIL_RETRY_SECONDS, a mail given up after 7 days
// (the invoice files' life), its entries in the service log; a mail that reaches a customer's
// address is marked in the journal of issued invoices. Made on first use, after the start-up
// sequence has set the working directories.
mail::Outbox& ServiceOutbox();

}  // namespace tarq::utils
