// The invoice's printed form: a one-page PDF.
#pragma once

#include <string>

#include "invoice.h"
#include "tarq/error.h"

namespace tarq::standin {

Expected<std::string> InvoicePdf(const Invoice& invoice);

}  // namespace tarq::standin
