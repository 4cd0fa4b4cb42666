// Locking and updating a note's record in docum on Windows (see note_lock.h): LockFileEx on
// the record's bytes, waited for; reads and writes at the record's offset; FlushFileBuffers.
#include <windows.h>

#include <string>
#include <utility>

#include "note_lock.h"
#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"
#include "tarq/platform/wide.h"

namespace tarq::standin {
namespace {

// The handle is stored as an integer and is turned back into a HANDLE for each system call.
HANDLE Handle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// On a failed call the return value is built before the caller's locals are destroyed, so the
// CloseHandle in ~NoteLock cannot replace the error code read here.
Error SysError(const std::string& what) {
  return Error(what + ": " + platform::SystemMessage(GetLastError()));
}

// The file calls take their position from this structure and not from a shared file pointer. The
// offset is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

NoteLock::NoteLock(File file, std::uint64_t record_offset, std::uint32_t status_offset,
                   std::uint16_t status_length)
    : file_(file),
      record_offset_(record_offset),
      status_offset_(status_offset),
      status_length_(status_length) {}

// The source is left with kNoFile, so its destructor returns at once and the lock and handle are
// released just once, by the new owner.
NoteLock::NoteLock(NoteLock&& o) noexcept
    : file_(std::exchange(o.file_, kNoFile)),
      record_offset_(o.record_offset_),
      status_offset_(o.status_offset_),
      status_length_(o.status_length_),
      record_length_(o.record_length_) {}

NoteLock::~NoteLock() {
  if (file_ == kNoFile) return;
  // record_length_ is set only after the lock is granted, so an Acquire that fails earlier just
  // closes the file. The range must be the same one that was locked.
  if (record_length_ > 0) {
    OVERLAPPED at = At(record_offset_);
    UnlockFileEx(Handle(file_), 0, record_length_, 0, &at);
  }
  CloseHandle(Handle(file_));
}

Expected<NoteLock> NoteLock::Acquire(const std::filesystem::path& docum, std::uint32_t record) {
  std::uint32_t status_offset = 0;
  std::uint16_t status_length = 0, record_length = 0;
  {
    // The reader's own mapping is closed before the lock is taken.
    auto table = dbf::Table::Open(docum);
    if (!table) return table.error();
    const dbf::Field* status = table->FindField("status");
    if (status == nullptr || (status->type != 'N' && status->type != 'F'))
      return Error("docum no tiene el campo numérico status");
    status_offset = status->offset;
    status_length = status->length;
    record_length = table->record_length();
  }

  // Sharing for reading and writing lets other programs keep docum open meanwhile; only the record
  // is locked, not the table. OPEN_EXISTING never creates a missing file.
  HANDLE file =
      CreateFileW(docum.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return SysError("No se pudo abrir " + platform::Narrow(docum.native()));
  // The handle gets its owner before anything else can fail, so the early returns below close it.
  NoteLock lock(reinterpret_cast<File>(file), 0, status_offset, status_length);
  unsigned char header[10];
  DWORD got = 0;
  OVERLAPPED start = At(0);
  if (!ReadFile(file, header, sizeof header, &got, &start) || got != sizeof header)
    return SysError("No se pudo leer el encabezado de " + platform::Narrow(docum.native()));
  // Bytes 8 and 9 hold the header's length, low byte first: C1 02 is 0x02C1, or 705.
  const std::uint16_t header_length = static_cast<std::uint16_t>(header[8] | (header[9] << 8));
  // Records count from 0: with a header of 705 and records of 120 bytes, record 3 starts at 1065.
  // The product is widened to 64 bits so that it cannot wrap at 4 GB.
  lock.record_offset_ = header_length + static_cast<std::uint64_t>(record) * record_length;

  // Exclusive and waited for: a second invoicing of the same note waits here, then reads the
  // status the first one wrote.
  OVERLAPPED at = At(lock.record_offset_);
  // Without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the range is free.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, record_length, 0, &at))
    return SysError("No se pudo bloquear la nota en docum");
  lock.record_length_ = record_length;
  return lock;
}

Expected<int> NoteLock::Status() const {
  std::string raw(status_length_, ' ');
  DWORD got = 0;
  OVERLAPPED at = At(record_offset_ + status_offset_);
  // This must use the handle that holds the lock: Windows refuses reads of an exclusively locked
  // range through any other handle, even in the same process.
  if (!ReadFile(Handle(file_), raw.data(), static_cast<DWORD>(raw.size()), &got, &at) ||
      got != raw.size())
    return SysError("No se pudo leer el estado de la nota");
  auto value = dbf::DecodeNumber(raw);
  if (!value) return Error("El estado de la nota en docum no es un número");
  return static_cast<int>(*value);
}

MaybeError NoteLock::SetStatus(int status) {
  std::string text = std::to_string(status);
  if (text.size() > status_length_) return Error("El estado no cabe en el campo status");
  // Right-aligned with blanks to the exact field width, so 4 in a field of two becomes " 4" and
  // the neighbouring fields stay untouched.
  text.insert(0, status_length_ - text.size(), ' ');
  DWORD put = 0;
  OVERLAPPED at = At(record_offset_ + status_offset_);
  if (!WriteFile(Handle(file_), text.data(), static_cast<DWORD>(text.size()), &put, &at) ||
      put != text.size())
    return SysError("No se pudo marcar la nota como facturada");
  // Success is reported only once the system has been told to put the change on disk.
  if (!FlushFileBuffers(Handle(file_))) return SysError("No se pudo asentar docum en el disco");
  return std::nullopt;
}

}  // namespace tarq::standin
