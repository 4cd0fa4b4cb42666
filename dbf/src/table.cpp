// Reading DBF tables: header and field descriptors, records, null flags and memo files.
#include "tarq/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "field_width.h"
#include "read_only_file.h"
#include "tarq/dbf/values.h"

namespace tarq::dbf {
namespace {

// Open reads and checks the header once and keeps the result in State: the field list with byte
// offsets, the null bits and the number of records really present. The record readers then find a
// record by arithmetic alone, header length plus index times record length, and copy its bytes out
// of the file. Record interprets those bytes with the offsets and bits from State. Memo texts live
// in a second file, which ReadMemo opens when first needed and keeps open.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded, whatever the locale; bytes above 0x7F have to match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Open reads field flags, and so nullable fields, for these type bytes only.
bool IsVisualFoxPro(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// Finds a file beside the table with its base name and `extension` in any letter case; links
// are not followed. Nothing when there is none.
std::optional<std::filesystem::path> FindBeside(const std::filesystem::path& table,
                                                std::string_view extension) {
  // For "Orders.dbf" and ".fpt" this is "Orders.fpt", which also matches "ORDERS.FPT".
  const std::string wanted = table.stem().string() + std::string(extension);
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be listed.
  const auto dir = table.has_parent_path() ? table.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!EqualsNoCase(entry.path().filename().string(), wanted)) continue;
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    return entry.path();
  }
  return std::nullopt;
}

}  // namespace

// Table holds this through a pointer, which lets the const ReadMemo fill in the memo members on
// first use.
struct Table::State {
  std::filesystem::path path;
  ReadOnlyFile file;
  std::uint8_t version = 0;
  std::uint8_t table_flags = 0;
  std::uint8_t code_page_mark = 0;
  // What the header claims; count is what the file can really hold and is the limit for reads.
  std::uint32_t header_count = 0;
  std::uint32_t count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::vector<Field> fields;
  std::optional<Field> null_flags;
  // The memo file, opened on first use.
  bool memo_opened = false;
  std::optional<ReadOnlyFile> memo;
  // Set once if the memo file cannot be used, and then returned for each later non-empty memo;
  // opening is not tried again.
  std::string memo_error;
  std::uint32_t memo_block_size = 0;
};

Table::Table(std::unique_ptr<State> state) : s_(std::move(state)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Expected<Table> Table::Open(const std::filesystem::path& path) {
  auto opened = ReadOnlyFile::Open(path);
  if (!opened) return opened.error();
  auto s = std::make_unique<State>();
  s->path = path;
  s->file = std::move(*opened);
  const std::string name = path.filename().string();
  auto broken = [&](const std::string& why) { return Error(name + ": " + why); };

  // The header is read once, as a copy; a file that shrinks meanwhile reads short. The first
  // read takes enough for the field descriptors of most tables, so one read usually does.
  constexpr std::uint64_t kFirstRead = 4096;
  std::string header(std::min<std::uint64_t>(s->file.size(), kFirstRead), '\0');
  if (auto err = s->file.ReadExact(0, header.size(), header)) return broken(err->text());
  // The fixed part of the header is 32 bytes; the reads below go up to byte 29 without further
  // checks.
  if (header.size() < 32) return broken("not a DBF table (the file is too short for a header)");
  const std::uint16_t header_length = Le16(header, 8);
  if (header_length <= 32) {
    header.resize(32);
  } else if (header_length <= header.size()) {
    header.resize(header_length);
  } else {
    std::string full;
    // If the file is shorter than its stated header, header ends up shorter than header_length and
    // the fit check below rejects it.
    const auto available = std::min<std::uint64_t>(s->file.size(), header_length);
    if (auto err = s->file.ReadExact(0, available, full)) return broken(err->text());
    header = std::move(full);
  }
  // d is a view into header, so header must not change from here on.
  const std::string_view d = header;
  s->version = static_cast<std::uint8_t>(d[0]);
  switch (s->version) {
    case 0x03:
    case 0x83:
    case 0xF5:
    case 0x30:
    case 0x31:
    case 0x32:
      break;
    default: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", s->version);
      return broken(std::string("not a DBF table of a known kind (type byte ") + buf + ")");
    }
  }
  const bool vfp = IsVisualFoxPro(s->version);
  const bool dbase3 = s->version == 0x03 || s->version == 0x83;
  s->header_count = Le32(d, 4);
  s->header_length = Le16(d, 8);
  s->record_length = Le16(d, 10);
  s->code_page_mark = static_cast<std::uint8_t>(d[29]);
  s->table_flags = static_cast<std::uint8_t>(d[28]);
  // 33 is the fixed 32 bytes plus the end mark. The upper limit keeps each d[at] below inside the
  // copy.
  if (s->header_length < 33 || s->header_length > d.size()) {
    return broken("broken header (header length " + std::to_string(s->header_length) +
                  " does not fit the file)");
  }
  if (s->record_length < 1) return broken("broken header (record length 0)");

  // Byte 0 of a record is its deletion flag, so the first field starts at 1. Fields of 10 and 8
  // bytes get offsets 1 and 11, and the record length must be 19.
  std::uint32_t offset = 1;
  bool terminated = false;
  for (std::size_t at = 32; at < s->header_length; at += 32) {
    if (d[at] == '\x0D') {
      terminated = true;
      break;
    }
    // A descriptor cut off by the header's end leaves terminated false, which is reported after
    // the loop.
    if (at + 32 > s->header_length) break;
    const std::string_view desc = d.substr(at, 32);
    Field f;
    const std::string_view raw_name = desc.substr(0, 11);
    f.name = std::string(raw_name.substr(0, std::min(raw_name.find('\0'), raw_name.size())));
    f.type = desc[11];
    f.length = static_cast<std::uint8_t>(desc[16]);
    f.decimals = static_cast<std::uint8_t>(desc[17]);
    // In the other kinds byte 18 is not taken as flags, so none of their fields can become
    // nullable.
    f.flags = vfp ? static_cast<std::uint8_t>(desc[18]) : 0;
    if (f.type == 'C' && f.decimals != 0 && !vfp) {
      // The decimals byte is the high byte of the length: length 44 with decimals 1 gives 44 + 256
      // = 300.
      f.length = static_cast<std::uint16_t>(f.length | (f.decimals << 8));  // long C fields
      f.decimals = 0;
    }
    f.offset = offset;
    if (f.name.empty()) return broken("broken field descriptor (a field without a name)");
    if (std::string_view("CNFDLIBYTMGVQ0").find(f.type) == std::string_view::npos) {
      return broken("field " + f.name + " has an unknown type '" + std::string(1, f.type) + "'");
    }
    if (f.length == 0) return broken("field " + f.name + " has length 0");
    const int fixed = FixedLength(f.type, dbase3);
    // FoxPro 2 memo fields hold the block number either as 10 ASCII digits (the tables
    // FoxPro 2.x writes) or, like Visual FoxPro, as a 4-byte integer.
    const bool foxpro2_memo =
        s->version == 0xF5 && (f.type == 'M' || f.type == 'G') && (f.length == 10 || f.length == 4);
    if (fixed != 0 && f.length != fixed && !foxpro2_memo) {
      return broken("field " + f.name + " of type " + std::string(1, f.type) + " has length " +
                    std::to_string(f.length) + " instead of " + std::to_string(fixed));
    }
    offset += f.length;
    // The null flags column takes up record bytes, so it counts in offset, but it is kept out of
    // the list that callers see.
    if (f.type == '0') {
      s->null_flags = f;
    } else {
      s->fields.push_back(std::move(f));
    }
  }
  if (!terminated) return broken("broken header (the field list has no end mark)");
  if (s->fields.empty()) return broken("broken header (no fields)");
  // A mismatch would shift fields or records. Together with the length checks this keeps each
  // field inside a record of record_length bytes.
  if (offset != s->record_length) {
    return broken("broken header (the fields add up to " + std::to_string(offset) +
                  " bytes but a record has " + std::to_string(s->record_length) + ")");
  }
  // Null and varlength bits, in field order; a V/Q field's varlength bit precedes its null bit.
  int bit = 0;
  for (Field& f : s->fields) {
    // A nullable V field followed by a nullable C field gets varlength bit 0 and null bit 1, and
    // the C field gets null bit 2. A field with neither property uses up no bit.
    if (f.type == 'V' || f.type == 'Q') f.varlength_bit = bit++;
    if (f.flags & kFlagNullable) f.null_bit = bit++;
  }
  if (bit > 0) {
    // Each byte holds 8 bits, so 9 bits need a column of 2 bytes. Once this has passed, IsNull and
    // VarData can index the flags without checking.
    if (!s->null_flags || s->null_flags->length * 8 < bit) {
      if (s->null_flags) {
        return broken("broken header (_NullFlags is too short for the nullable fields)");
      }
      for (Field& f : s->fields) f.null_bit = f.varlength_bit = -1;  // no flags: never null
    }
  }
  // Cannot wrap below zero: the header length was checked against bytes read from this file.
  const std::uint64_t body = s->file.size() - s->header_length;
  // The division drops a partial last record and any end-of-file byte. With records of 100 bytes,
  // a body of 5050 bytes holds 50, even if the header claims 80.
  const std::uint64_t present = body / s->record_length;
  s->count = static_cast<std::uint32_t>(std::min<std::uint64_t>(present, s->header_count));
  return Table(std::move(s));
}

const std::filesystem::path& Table::path() const { return s_->path; }
std::uint8_t Table::version() const { return s_->version; }
bool Table::is_visual_foxpro() const { return IsVisualFoxPro(s_->version); }
std::uint8_t Table::code_page_mark() const { return s_->code_page_mark; }
int Table::code_page() const { return CodePageOfMark(s_->code_page_mark); }
// Tells only what the header's flag says; StructuralIndexPath looks in the directory instead and
// ignores this flag.
bool Table::has_structural_index() const {
  return (s_->table_flags & 0x01) && s_->version != 0x03 && s_->version != 0x83;
}
std::optional<std::filesystem::path> Table::StructuralIndexPath() const {
  return FindBeside(s_->path, ".cdx");
}
const std::vector<Field>& Table::fields() const { return s_->fields; }
std::uint32_t Table::header_record_count() const { return s_->header_count; }
std::uint32_t Table::record_count() const { return s_->count; }
bool Table::truncated() const { return s_->count < s_->header_count; }
std::uint16_t Table::record_length() const { return s_->record_length; }

// Gives the first match, or null. The pointer goes into the table's own field list, so it must not
// outlive it.
const Field* Table::FindField(std::string_view name) const {
  for (const Field& f : s_->fields) {
    if (EqualsNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

// index counts from 0, while the error texts count from 1.
Expected<Record> Table::ReadRecord(std::uint32_t index) const {
  const std::string name = s_->path.filename().string();
  if (index >= s_->count) {
    return Error(name + ": record " + std::to_string(index + 1) +
                 " is beyond the end of the table");
  }
  // Widened before multiplying: record 100000000 of 100 bytes each starts beyond 32 bits.
  const std::uint64_t at = s_->header_length + std::uint64_t{index} * s_->record_length;
  std::string bytes;
  if (auto err = s_->file.ReadExact(at, s_->record_length, bytes)) {
    return Error(name + ": record " + std::to_string(index + 1) +
                 " cannot be read (the table was cut while it was read): " + err->text());
  }
  return Record(*this, std::move(bytes));
}

// For callers that cannot take an error: an unreadable record comes back as blanks with '*' in
// front, the mark of a deleted record.
Record Table::record(std::uint32_t index) const {
  auto r = ReadRecord(index);
  if (r) return std::move(*r);
  std::string gone(s_->record_length, ' ');
  gone.front() = '*';
  return Record(*this, std::move(gone));
}

// Meant for one record out of a ReadRecords block; bytes should hold at least record_length bytes,
// because field offsets are applied to the copy directly.
Record Table::RecordFrom(std::string_view bytes) const {
  return Record(*this, std::string(bytes.substr(0, s_->record_length)));
}

// Reads a run of records in one go. The view returned points into buffer, so it is good only until
// buffer is next changed; an empty view means first is past the last record.
Expected<std::string_view> Table::ReadRecords(std::uint32_t first, std::uint32_t count,
                                              std::vector<char>& buffer) const {
  if (first >= s_->count) return std::string_view();
  // Cannot wrap, as first is below the count here.
  count = std::min(count, s_->count - first);
  const std::size_t bytes = std::size_t{count} * s_->record_length;
  // The buffer only grows, so passing the same one again saves allocations.
  if (buffer.size() < bytes) buffer.resize(bytes);
  const std::uint64_t at = s_->header_length + std::uint64_t{first} * s_->record_length;
  auto got = s_->file.ReadAt(at, buffer.data(), bytes);
  if (!got) return Error(s_->path.filename().string() + ": " + got.error().text());
  // Cuts a short read down to whole records: 250 bytes with a record length of 100 give 200.
  return std::string_view(buffer.data(), *got / s_->record_length * s_->record_length);
}

std::optional<std::string_view> Record::Raw(std::string_view field_name) const {
  const Field* f = table_->FindField(field_name);
  if (!f) return std::nullopt;
  return Raw(*f);
}

// Null bits are numbered from the lowest bit of the first flag byte: bit 10 is byte 1, bit 2. A
// bit of 0 or more implies that null_flags is set, as Open ensures.
bool Record::IsNull(const Field& field) const {
  if (field.null_bit < 0) return false;
  const auto& nf = *table_->s_->null_flags;
  const auto byte = static_cast<unsigned char>(bytes_[nf.offset + field.null_bit / 8]);
  return (byte >> (field.null_bit % 8)) & 1;
}

std::string_view Record::VarData(const Field& field) const {
  std::string_view raw = Raw(field);
  if (field.varlength_bit < 0) return raw;
  const auto& nf = *table_->s_->null_flags;
  const auto byte = static_cast<unsigned char>(bytes_[nf.offset + field.varlength_bit / 8]);
  if (!((byte >> (field.varlength_bit % 8)) & 1)) return raw;
  // A set bit means the field is not full and its last byte holds the used length: a 10-byte field
  // ending in 4 yields its first 4 bytes. The cap keeps that length byte out of the result.
  const auto used = static_cast<unsigned char>(raw.back());
  return raw.substr(0, std::min<std::size_t>(used, raw.size() - 1));
}

Expected<std::string> Table::ReadMemo(const Record& record, const Field& field) const {
  const std::string where = s_->path.filename().string() + ": memo field " + field.name;
  const auto block = DecodeMemoBlock(record.Raw(field));
  if (!block) return Error(where + " holds a broken block number");
  // Block 0 stands for an empty memo, so a table without memo texts never needs its memo file.
  if (*block == 0) return std::string();
  const bool dbase3 = s_->version == 0x03 || s_->version == 0x83;
  if (!s_->memo_opened) {
    // Set before trying, so that a failure is remembered too.
    s_->memo_opened = true;
    const auto memo_path = FindBeside(s_->path, dbase3 ? ".dbt" : ".fpt");
    auto opened =
        memo_path ? ReadOnlyFile::Open(*memo_path) : Expected<ReadOnlyFile>(Error("no such file"));
    std::string header;
    if (!opened) {
      s_->memo_error = "cannot open the memo file (" + opened.error().text() + ")";
    } else if (opened->size() < 512 || opened->ReadExact(0, 8, header)) {
      s_->memo_error = "the memo file is too short for a header";
    } else {
      // dBASE III blocks are fixed at 512 bytes; an .fpt header gives its block size as a
      // big-endian number at byte 6.
      s_->memo_block_size = dbase3 ? 512 : Be16(header, 6);
      if (s_->memo_block_size == 0) s_->memo_error = "the memo file has block size 0";
      s_->memo = std::move(*opened);
    }
  }
  // Must come before memo is dereferenced, which stays empty if opening failed.
  if (!s_->memo_error.empty()) return Error(where + ": " + s_->memo_error);
  const ReadOnlyFile& m = *s_->memo;
  // Blocks count from the start of the file, header included: block 8 with a size of 64 starts at
  // byte 512.
  const std::uint64_t at = std::uint64_t{*block} * s_->memo_block_size;
  const std::string cut = where + " cannot be read (the memo file was cut while it was read)";
  if (at >= m.size()) return Error(where + " points beyond the end of the memo file");
  std::string data;
  if (dbase3) {
    // Text up to the end mark, read a block at a time.
    std::string out;
    for (std::uint64_t pos = at; pos < m.size(); pos += 512) {
      const auto n = std::min<std::uint64_t>(512, m.size() - pos);
      if (m.ReadExact(pos, n, data)) return Error(cut);
      const auto end = data.find('\x1A');
      // Without an end mark in this piece, end is npos and the whole piece is appended; a text
      // that runs to the end of the file is accepted.
      out.append(data, 0, end);
      if (end != std::string::npos) break;
    }
    return out;
  }
  // An .fpt entry starts with 8 bytes, the last 4 of them the text's length, big-endian.
  if (at + 8 > m.size()) return Error(where + " points beyond the end of the memo file");
  if (m.ReadExact(at, 8, data)) return Error(cut);
  const std::uint32_t length = Be32(data, 4);
  // Compared by subtraction, which the check above keeps from wrapping, and done before the read
  // so that a broken length cannot ask for a huge buffer.
  if (length > m.size() - at - 8) return Error(where + " is longer than the memo file");
  if (m.ReadExact(at + 8, length, data)) return Error(cut);
  return data;
}

// Maps the header's mark byte to a code page number. An unknown mark gives 0, which DecodeCodePage
// and EncodeCodePage treat as Windows-1252.
int CodePageOfMark(std::uint8_t mark) {
  switch (mark) {
    case 0x01:
      return 437;
    case 0x02:
      return 850;
    case 0x03:
      return 1252;
    case 0x64:
      return 852;
    case 0x65:
      return 866;
    case 0x66:
      return 865;
    case 0x67:
      return 861;
    case 0x78:
      return 950;
    case 0x79:
      return 949;
    case 0x7A:
      return 936;
    case 0x7B:
      return 932;
    case 0x7C:
      return 874;
    case 0x7D:
      return 1255;
    case 0x7E:
      return 1256;
    case 0xC8:
      return 1250;
    case 0xC9:
      return 1251;
    case 0xCA:
      return 1254;
    case 0xCB:
      return 1253;
    case 0xCC:
      return 1257;
    default:
      return 0;
  }
}

}  // namespace tarq::dbf
