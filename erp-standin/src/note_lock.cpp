// Locking and updating a note's record in docum (see note_lock.h). The header's length and
// the record length come from the table's own header; the status field from its descriptor.
#include "note_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"

namespace tarq::standin {
namespace {

Error SysError(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

}  // namespace

NoteLock::NoteLock(File file, std::uint64_t record_offset, std::uint32_t status_offset,
                   std::uint16_t status_length)
    : file_(file),
      record_offset_(record_offset),
      status_offset_(status_offset),
      status_length_(status_length) {}

NoteLock::NoteLock(NoteLock&& o) noexcept
    : file_(std::exchange(o.file_, kNoFile)),
      record_offset_(o.record_offset_),
      status_offset_(o.status_offset_),
      status_length_(o.status_length_),
      record_length_(o.record_length_) {}

NoteLock::~NoteLock() {
  if (file_ != kNoFile) ::close(static_cast<int>(file_));  // closing drops the lock
}

Expected<NoteLock> NoteLock::Acquire(const std::filesystem::path& docum, std::uint32_t record) {
  std::uint32_t status_offset = 0;
  std::uint16_t status_length = 0, record_length = 0;
  {
    // The reader's own descriptor is closed before the lock is taken.
    auto table = dbf::Table::Open(docum);
    if (!table) return table.error();
    const dbf::Field* status = table->FindField("status");
    if (status == nullptr || (status->type != 'N' && status->type != 'F'))
      return Error("docum no tiene el campo numérico status");
    status_offset = status->offset;
    status_length = status->length;
    record_length = table->record_length();
  }

  const int fd = ::open(docum.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return SysError("No se pudo abrir " + docum.string());
  NoteLock lock(fd, 0, status_offset, status_length);
  unsigned char header[10];
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return SysError("No se pudo leer el encabezado de " + docum.string());
  const std::uint16_t header_length = static_cast<std::uint16_t>(header[8] | (header[9] << 8));
  lock.record_offset_ = header_length + static_cast<std::uint64_t>(record) * record_length;

  // An open-file-description lock: it belongs to this descriptor alone, so no other descriptor
  // of the same file that the process closes can drop it (as it would a classic fcntl lock).
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(lock.record_offset_);
  fl.l_len = record_length;
  while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return SysError("No se pudo bloquear la nota en docum");
  return lock;
}

Expected<int> NoteLock::Status() const {
  std::string raw(status_length_, ' ');
  if (::pread(static_cast<int>(file_), raw.data(), raw.size(),
              static_cast<off_t>(record_offset_ + status_offset_)) !=
      static_cast<ssize_t>(raw.size()))
    return SysError("No se pudo leer el estado de la nota");
  auto value = dbf::DecodeNumber(raw);
  if (!value) return Error("El estado de la nota en docum no es un número");
  return static_cast<int>(*value);
}

MaybeError NoteLock::SetStatus(int status) {
  std::string text = std::to_string(status);
  if (text.size() > status_length_) return Error("El estado no cabe en el campo status");
  text.insert(0, status_length_ - text.size(), ' ');
  if (::pwrite(static_cast<int>(file_), text.data(), text.size(),
               static_cast<off_t>(record_offset_ + status_offset_)) !=
      static_cast<ssize_t>(text.size()))
    return SysError("No se pudo marcar la nota como facturada");
  if (::fsync(static_cast<int>(file_)) != 0)
    return SysError("No se pudo asentar docum en el disco");
  return std::nullopt;
}

}  // namespace tarq::standin
