// An e-mail with an HTML body and file attachments, and the MIME composer that writes it:
//   Mime-Version, Date, From, Reply-To, To, Subject, then multipart/mixed holding the
//   quoted-printable UTF-8 HTML part and one base64 part per attachment, CRLF everywhere.
// Attachments are read from their files while the message is written.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tarq/error.h"
#include "tarq/mail/writer.h"

namespace tarq::mail {

struct Message {
  std::string from;             // header "From", written as given; also the envelope sender
  std::string reply_to;         // header "Reply-To"; left out when empty
  std::vector<std::string> to;  // header "To", joined with ", "; each one envelope recipient
  std::string subject;
  std::string html_body;                 // UTF-8
  std::vector<std::string> attachments;  // file paths; the name shown is the path's last element
};

// Fixed pieces of a composition; `Compose` fills them from the clock and a random source.
struct CompositionDetails {
  std::time_t date = 0;  // written in the local zone
  std::string boundary;  // 60 hexadecimal digits
};
CompositionDetails FreshCompositionDetails();

// Refuses a message whose header values hold a CR or LF (header injection).
MaybeError CheckHeaderValues(const Message& message);

// Writes the whole message. A failing attachment or writer stops it with that failure.
MaybeError WriteMessage(const Message& message, const CompositionDetails& details, Writer& out);

// The last element of a path, "/" or "\" separated: the attachment's name.
std::string AttachmentName(const std::string& path);

// "application/pdf" for ".pdf", "text/xml" for ".xml", else "application/octet-stream".
std::string MediaTypeFor(const std::string& name);

// RFC 5322 date-time of `t` in the local zone: "Mon, 02 Jan 2006 15:04:05 -0700".
std::string FormatDate(std::time_t t);

}  // namespace tarq::mail
