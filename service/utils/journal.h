// The journal of the invoices this service issued, in the folder "emitidas" beside the outbox:
// one small JSON file per note (its name the note number in hexadecimal, so any folio makes a
// plain file name) with the invoice's name, its two files, the addresses it was mailed to, the
// receiver's RFC, when it was issued and whether the mail reached the customer. An entry is
// kept as long as the invoice's files: the cleanup loop drops the entries whose files are gone.
// The kiosk uses it to send a lost invoice again, to the invoice's own addresses only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::utils {

struct Issued {
  std::string note;                     // the note number, trimmed
  std::string name;                     // the invoice's name, without extension
  std::string pdf, xml;                 // the two files (UTF-8 paths)
  std::vector<std::string> recipients;  // the addresses of the invoice, as mailed
  std::string rfc;                      // the receiver's RFC
  std::int64_t issued = 0;              // seconds since 1970
  bool mailed = false;                  // the mail reached an address of the customer's
};

class Journal {
 public:
  explicit Journal(std::filesystem::path folder);

  // Enters an issued invoice, replacing an earlier entry of the same note.
  MaybeError Enter(const Issued& entry);
  // The entry of a note, or nothing (none, or unreadable: logged).
  std::optional<Issued> Find(const std::string& note);
  // Marks a note's mail as having reached the customer; a failure is logged.
  void MarkMailed(const std::string& note);
  // Drops the entries whose invoice files are gone.
  void Prune();

 private:
  std::filesystem::path FileOf(const std::string& note) const;
  std::optional<Issued> Read(const std::filesystem::path& file);

  const std::filesystem::path folder_;
  std::mutex mutex_;  // one change of an entry at a time
};

// The service's journal: the folder "emitidas" in the service's folder.
Journal& ServiceJournal();

}  // namespace tarq::utils
