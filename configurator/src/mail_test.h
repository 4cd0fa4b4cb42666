// "Probar correo": a short test mail through the SMTP account on the screen (saved or not) to
// an address the installer types, and the count of the service's mails still waiting in its
// outbox with the last failure of the oldest. An account signed in with OAuth sends with an
// access token of its own (mail_sign_in.h). Setting up the account is where installations
// fail: the window shows the server's own answer, line by line.
#pragma once

#include <string>
#include <vector>

#include "body.h"
#include "config_file.h"

namespace tarq::config {

// The lines to show for a failed sending: the server's answer one line per line, or what kept
// the mail from reaching it.
std::vector<std::string> FailureLines(const std::string& failure);

// The handler of "Probar correo": sends the test mail and writes the outcome under the button.
void btnProbarCorreoClick(Body& b);

// Writes the outbox's state ("outbox" in the working directory) into its box.
void RefreshBandeja(Body& b);

}  // namespace tarq::config
