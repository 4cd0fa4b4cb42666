// Reading DBF tables: header and field descriptors, records, null flags and memo files.
#include "tarq/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "mapped_file.h"
#include "tarq/dbf/values.h"

namespace tarq::dbf {
namespace {

std::uint32_t Le32(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Be32(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t Be16(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsVisualFoxPro(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// The fixed length of a type, 0 when the length is the descriptor's.
int FixedLength(char type, bool dbase3) {
  switch (type) {
    case 'D':
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
      return type == 'I' ? 4 : 8;
    case 'L':
      return 1;
    case 'M':
    case 'G':
      return dbase3 ? 10 : 4;
    default:
      return 0;
  }
}

// Finds the memo file beside the table (.fpt for FoxPro, .dbt for dBASE III), any letter case.
std::filesystem::path FindMemoFile(const std::filesystem::path& table, bool dbase3) {
  const std::string wanted = table.stem().string() + (dbase3 ? ".dbt" : ".fpt");
  std::error_code ec;
  const auto dir = table.has_parent_path() ? table.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (EqualsNoCase(entry.path().filename().string(), wanted)) return entry.path();
  }
  return dir / wanted;
}

}  // namespace

struct Table::State {
  std::filesystem::path path;
  MappedFile map;
  std::uint8_t version = 0;
  std::uint8_t code_page_mark = 0;
  std::uint32_t header_count = 0;
  std::uint32_t count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::vector<Field> fields;
  std::optional<Field> null_flags;
  // The memo file, mapped on first use.
  bool memo_opened = false;
  std::optional<MappedFile> memo;
  std::string memo_error;
  std::uint32_t memo_block_size = 0;
};

Table::Table(std::unique_ptr<State> state) : s_(std::move(state)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Expected<Table> Table::Open(const std::filesystem::path& path) {
  auto mapped = MappedFile::Open(path);
  if (!mapped) return mapped.error();
  auto s = std::make_unique<State>();
  s->path = path;
  s->map = std::move(*mapped);
  const std::string_view d = s->map.data();
  const std::string name = path.filename().string();
  auto broken = [&](const std::string& why) { return Error(name + ": " + why); };

  if (d.size() < 32) return broken("not a DBF table (the file is too short for a header)");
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
  if (s->header_length < 33 || s->header_length > d.size()) {
    return broken("broken header (header length " + std::to_string(s->header_length) +
                  " does not fit the file)");
  }
  if (s->record_length < 1) return broken("broken header (record length 0)");

  std::uint32_t offset = 1;
  bool terminated = false;
  for (std::size_t at = 32; at < s->header_length; at += 32) {
    if (d[at] == '\x0D') {
      terminated = true;
      break;
    }
    if (at + 32 > s->header_length) break;
    const std::string_view desc = d.substr(at, 32);
    Field f;
    const std::string_view raw_name = desc.substr(0, 11);
    f.name = std::string(raw_name.substr(0, std::min(raw_name.find('\0'), raw_name.size())));
    f.type = desc[11];
    f.length = static_cast<std::uint8_t>(desc[16]);
    f.decimals = static_cast<std::uint8_t>(desc[17]);
    f.flags = vfp ? static_cast<std::uint8_t>(desc[18]) : 0;
    if (f.type == 'C' && f.decimals != 0 && !vfp) {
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
    if (fixed != 0 && f.length != fixed) {
      return broken("field " + f.name + " of type " + std::string(1, f.type) + " has length " +
                    std::to_string(f.length) + " instead of " + std::to_string(fixed));
    }
    offset += f.length;
    if (f.type == '0') {
      s->null_flags = f;
    } else {
      s->fields.push_back(std::move(f));
    }
  }
  if (!terminated) return broken("broken header (the field list has no end mark)");
  if (s->fields.empty()) return broken("broken header (no fields)");
  if (offset != s->record_length) {
    return broken("broken header (the fields add up to " + std::to_string(offset) +
                  " bytes but a record has " + std::to_string(s->record_length) + ")");
  }
  // Null and varlength bits, in field order; a V/Q field's varlength bit precedes its null bit.
  int bit = 0;
  for (Field& f : s->fields) {
    if (f.type == 'V' || f.type == 'Q') f.varlength_bit = bit++;
    if (f.flags & kFlagNullable) f.null_bit = bit++;
  }
  if (bit > 0) {
    if (!s->null_flags || s->null_flags->length * 8 < bit) {
      if (s->null_flags) {
        return broken("broken header (_NullFlags is too short for the nullable fields)");
      }
      for (Field& f : s->fields) f.null_bit = f.varlength_bit = -1;  // no flags: never null
    }
  }
  const std::size_t body = d.size() - s->header_length;
  const std::size_t present = body / s->record_length;
  s->count = static_cast<std::uint32_t>(std::min<std::size_t>(present, s->header_count));
  return Table(std::move(s));
}

const std::filesystem::path& Table::path() const { return s_->path; }
std::uint8_t Table::version() const { return s_->version; }
bool Table::is_visual_foxpro() const { return IsVisualFoxPro(s_->version); }
std::uint8_t Table::code_page_mark() const { return s_->code_page_mark; }
int Table::code_page() const { return CodePageOfMark(s_->code_page_mark); }
const std::vector<Field>& Table::fields() const { return s_->fields; }
std::uint32_t Table::header_record_count() const { return s_->header_count; }
std::uint32_t Table::record_count() const { return s_->count; }
bool Table::truncated() const { return s_->count < s_->header_count; }
std::uint16_t Table::record_length() const { return s_->record_length; }

const Field* Table::FindField(std::string_view name) const {
  for (const Field& f : s_->fields) {
    if (EqualsNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

Record Table::record(std::uint32_t index) const {
  const std::size_t at = s_->header_length + std::size_t{index} * s_->record_length;
  return Record(*this, s_->map.data().substr(at, s_->record_length));
}

Expected<std::string_view> Table::ReadRecords(std::uint32_t first, std::uint32_t count,
                                              std::vector<char>& buffer) const {
  if (first >= s_->count) return std::string_view();
  count = std::min(count, s_->count - first);
  const std::size_t bytes = std::size_t{count} * s_->record_length;
  if (buffer.size() < bytes) buffer.resize(bytes);
  const std::uint64_t at = s_->header_length + std::uint64_t{first} * s_->record_length;
  auto got = s_->map.ReadAt(at, buffer.data(), bytes);
  if (!got) return Error(s_->path.filename().string() + ": " + got.error().text());
  return std::string_view(buffer.data(), *got / s_->record_length * s_->record_length);
}

std::optional<std::string_view> Record::Raw(std::string_view field_name) const {
  const Field* f = table_->FindField(field_name);
  if (!f) return std::nullopt;
  return Raw(*f);
}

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
  const auto used = static_cast<unsigned char>(raw.back());
  return raw.substr(0, std::min<std::size_t>(used, raw.size() - 1));
}

Expected<std::string> Table::ReadMemo(const Record& record, const Field& field) const {
  const std::string where = s_->path.filename().string() + ": memo field " + field.name;
  const auto block = DecodeMemoBlock(record.Raw(field));
  if (!block) return Error(where + " holds a broken block number");
  if (*block == 0) return std::string();
  const bool dbase3 = s_->version == 0x03 || s_->version == 0x83;
  if (!s_->memo_opened) {
    s_->memo_opened = true;
    const auto memo_path = FindMemoFile(s_->path, dbase3);
    auto mapped = MappedFile::Open(memo_path);
    if (!mapped) {
      s_->memo_error = "cannot open the memo file (" + mapped.error().text() + ")";
    } else if (mapped->data().size() < 512) {
      s_->memo_error = "the memo file is too short for a header";
    } else {
      s_->memo_block_size = dbase3 ? 512 : Be16(mapped->data(), 6);
      if (s_->memo_block_size == 0) s_->memo_error = "the memo file has block size 0";
      s_->memo = std::move(*mapped);
    }
  }
  if (!s_->memo_error.empty()) return Error(where + ": " + s_->memo_error);
  const std::string_view m = s_->memo->data();
  const std::uint64_t at = std::uint64_t{*block} * s_->memo_block_size;
  if (at >= m.size()) return Error(where + " points beyond the end of the memo file");
  if (dbase3) {
    const std::string_view rest = m.substr(at);
    return std::string(rest.substr(0, rest.find('\x1A')));
  }
  if (at + 8 > m.size()) return Error(where + " points beyond the end of the memo file");
  const std::uint32_t length = Be32(m, at + 4);
  if (length > m.size() - at - 8) return Error(where + " is longer than the memo file");
  return std::string(m.substr(at + 8, length));
}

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
