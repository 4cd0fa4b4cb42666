// Locking and updating a note's record in docum (see note_lock.h). The header's length and
// the record length come from the table's own header; the status field from its descriptor.
#include "note_lock.h"

#include <string>

#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"

namespace tarq::standin {

Expected<NoteLock> NoteLock::Acquire(const std::filesystem::path& docum, std::uint32_t record) {
  std::uint32_t status_offset = 0;
  std::uint16_t status_length = 0, record_length = 0;
  {
    // The reader's own descriptor or mapping is closed before the lock is taken.
    auto table = dbf::Table::Open(docum);
    if (!table) return table.error();
    const dbf::Field* status = table->FindField("status");
    if (status == nullptr || (status->type != 'N' && status->type != 'F'))
      return Error("docum no tiene el campo numérico status");
    status_offset = status->offset;
    status_length = status->length;
    record_length = table->record_length();
  }

  auto file = RecordFile::Open(docum);
  if (!file) return file.error();
  NoteLock lock(std::move(*file), status_offset, status_length);
  unsigned char header[10];
  if (auto err = lock.file_.ReadAt(0, header, sizeof header))
    return Error("No se pudo leer el encabezado de " + lock.file_.name() + ": " + err->text());
  const std::uint16_t header_length = static_cast<std::uint16_t>(header[8] | (header[9] << 8));
  lock.record_offset_ = header_length + static_cast<std::uint64_t>(record) * record_length;

  // Exclusive and waited for: a second invoicing of the same note waits here, then reads the
  // status the first one wrote.
  if (auto err = lock.file_.Lock(lock.record_offset_, record_length))
    return Error("No se pudo bloquear la nota en docum: " + err->text());
  return lock;
}

Expected<int> NoteLock::Status() const {
  std::string raw(status_length_, ' ');
  if (auto err = file_.ReadAt(record_offset_ + status_offset_, raw.data(), raw.size()))
    return Error("No se pudo leer el estado de la nota: " + err->text());
  auto value = dbf::DecodeNumber(raw);
  if (!value) return Error("El estado de la nota en docum no es un número");
  return static_cast<int>(*value);
}

MaybeError NoteLock::SetStatus(int status) {
  std::string text = std::to_string(status);
  if (text.size() > status_length_) return Error("El estado no cabe en el campo status");
  text.insert(0, status_length_ - text.size(), ' ');
  if (auto err = file_.WriteAt(record_offset_ + status_offset_, text.data(), text.size()))
    return Error("No se pudo marcar la nota como facturada: " + err->text());
  if (auto err = file_.Flush())
    return Error("No se pudo asentar docum en el disco: " + err->text());
  return std::nullopt;
}

}  // namespace tarq::standin
