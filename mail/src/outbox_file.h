// One mail of the outbox on disk: "<seconds since 1970 when queued>-<16 hex digits>.mail", a
// first line with the envelope as JSON ({"from":"…","to":["…",…],"nota":"…"}; "nota", the note
// the invoice was made for, may be missing), then the message exactly as sent.
//
// Every write goes through a temporary ".part" file flushed to the disk before its rename, so a
// power cut leaves the old mail or the new one whole. A sent mail is first renamed ".sent", then
// removed: one whose removal fails is never sent again. A file that cannot be read or parsed is
// moved once into the folder "dañados".
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tarq/error.h"
#include "tarq/mail/outbox.h"
#include "tarq/mail/send.h"

namespace tarq::mail::outbox {

inline constexpr std::string_view kMailSuffix = ".mail";
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kSentSuffix = ".sent";
inline constexpr std::string_view kErrorSuffix = ".error";  // the last failure of a kept mail
inline constexpr std::string_view kDamagedFolder = "dañados";

struct Header {
  Envelope envelope;
  std::string note;  // "" when the mail belongs to no note
};

// A kept mail opened for a try: its header, and the stream positioned at the message.
struct Opened {
  Header header;
  std::ifstream message;
};

// A new mail's file name in `folder`, queued now.
std::filesystem::path NewMailFile(const std::filesystem::path& folder);
// The queuing time in a mail's name, or nothing when the name is not an outbox mail's.
std::optional<std::int64_t> QueuedOf(const std::filesystem::path& file);

// Writes the header and then what `message` writes, whole, as `file`.
MaybeError WriteMail(const std::filesystem::path& file, const Header& header,
                     const std::function<MaybeError(Writer&)>& message);
Expected<Opened> Open(const std::filesystem::path& file);
// Replaces the mail's header (the recipients still owed, say), keeping its message.
MaybeError Rewrite(const std::filesystem::path& file, const Header& header);
// Renames the mail ".sent", then removes it; failures are logged.
void MarkSentAndRemove(const std::filesystem::path& file, const Outbox::Log& log);
// Removes a kept mail and its last failure; a failure is logged.
void Remove(const std::filesystem::path& file, const Outbox::Log& log);
// Moves an unreadable mail into the folder "dañados" beside it; logs once why.
void MoveAside(const std::filesystem::path& file, const std::string& why, const Outbox::Log& log);
// Keeps the text of a kept mail's last failure beside it (for the configurator).
void NoteFailure(const std::filesystem::path& file, const std::string& why, const Outbox::Log& log);

}  // namespace tarq::mail::outbox
