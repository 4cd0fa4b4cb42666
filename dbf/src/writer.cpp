// Writing DBF tables and their memo files, record by record.
#include "tarq/dbf/writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bytes.h"
#include "field_width.h"
#include "tarq/dbf/cdx.h"

namespace tarq::dbf {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct Layout {
  FieldSpec spec;
  std::uint32_t offset = 0;
  int length = 0;
  int null_bit = -1;
  int varlength_bit = -1;
};

constexpr std::uint32_t kFptBlock = 64;
constexpr std::uint32_t kDbtBlock = 512;

}  // namespace

struct TableWriter::State {
  std::filesystem::path path;
  TableSpec spec;
  FilePtr file;
  FilePtr memo;
  std::vector<Layout> fields;
  std::uint32_t null_offset = 0;
  int null_length = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint32_t count = 0;
  std::uint32_t next_block = 0;
  std::string record;  // reused buffer
  // Index tags: the fields of each key, and the keys gathered so far (one per record).
  struct Tag {
    IndexTagData data;
    std::vector<std::size_t> fields;
  };
  std::vector<Tag> tags;

  bool dbase3() const { return spec.format == Format::kDBase3; }
  MaybeError Fail(const std::string& why) const {
    return Error(path.filename().string() + ": " + why);
  }
  MaybeError EncodeField(const Layout& f, const Value& v);
  Expected<std::uint32_t> WriteMemo(const std::string& text);
};

TableWriter::TableWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
TableWriter::TableWriter(TableWriter&&) noexcept = default;
TableWriter& TableWriter::operator=(TableWriter&&) noexcept = default;
TableWriter::~TableWriter() {
  if (s_ && s_->file) (void)Close();  // best effort; callers who care call Close()
}

Expected<TableWriter> TableWriter::Create(const std::filesystem::path& path, TableSpec spec) {
  auto s = std::make_unique<State>();
  s->path = path;
  s->spec = std::move(spec);
  const bool dbase3 = s->dbase3();
  const std::string name = path.filename().string();
  if (s->spec.fields.empty()) return Error(name + ": a table needs at least one field");
  bool has_memo = false, has_var = false;
  int bits = 0;
  std::uint32_t offset = 1;
  for (const FieldSpec& f : s->spec.fields) {
    if (f.name.empty() || f.name.size() > 10)
      return Error(name + ": bad field name '" + f.name + "'");
    const std::string allowed = dbase3 ? "CNFDLM" : "CNFDLIBYTMGVQ";
    if (allowed.find(f.type) == std::string::npos) {
      return Error(name + ": field " + f.name + ": type '" + std::string(1, f.type) +
                   "' is not available in this format");
    }
    if (dbase3 && f.nullable) return Error(name + ": field " + f.name + ": dBASE III has no nulls");
    Layout l;
    l.spec = f;
    l.offset = offset;
    const int fixed = FixedLength(f.type, dbase3);
    l.length = fixed ? fixed : f.length;
    if (l.length < 1 || l.length > 254) {
      return Error(name + ": field " + f.name + ": length must be 1 to 254");
    }
    if (f.type == 'V' || f.type == 'Q') {
      l.varlength_bit = bits++;
      has_var = true;
    }
    if (f.nullable) l.null_bit = bits++;
    has_memo |= f.type == 'M' || f.type == 'G';
    offset += l.length;
    s->fields.push_back(l);
  }
  s->null_offset = offset;
  s->null_length = (bits + 7) / 8;
  s->record_length = static_cast<std::uint16_t>(offset + s->null_length);
  const std::size_t descriptors = s->fields.size() + (s->null_length ? 1 : 0);
  s->header_length = static_cast<std::uint16_t>(32 + 32 * descriptors + 1 + (dbase3 ? 0 : 263));

  if (!s->spec.index_tags.empty() && dbase3) {
    return Error(name + ": dBASE III tables have no compound index");
  }
  for (const IndexTagSpec& t : s->spec.index_tags) {
    State::Tag tag;
    tag.data.name = t.name;
    tag.data.expression = t.expression;
    std::size_t length = 0;
    std::string_view rest = t.expression;
    while (!rest.empty()) {
      const auto plus = rest.find('+');
      std::string part(rest.substr(0, plus));
      part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
      rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
      const auto it = std::find_if(s->fields.begin(), s->fields.end(), [&](const Layout& l) {
        return l.spec.name.size() == part.size() &&
               std::equal(part.begin(), part.end(), l.spec.name.begin(), [](char a, char b) {
                 return std::tolower(static_cast<unsigned char>(a)) ==
                        std::tolower(static_cast<unsigned char>(b));
               });
      });
      if (it == s->fields.end() || it->spec.type != 'C' || it->spec.nullable) {
        return Error(name + ": index tag " + t.name + ": '" + part +
                     "' is not a character field of the table");
      }
      tag.fields.push_back(static_cast<std::size_t>(it - s->fields.begin()));
      length += static_cast<std::size_t>(it->length);
    }
    if (tag.fields.empty() || length > 240 || t.name.empty() || t.name.size() > 10) {
      return Error(name + ": index tag " + t.name + ": bad name or key");
    }
    tag.data.key_length = static_cast<std::uint16_t>(length);
    s->tags.push_back(std::move(tag));
  }

  std::string header(s->header_length, '\0');
  std::uint8_t version = dbase3 ? (has_memo ? 0x83 : 0x03) : (has_var ? 0x32 : 0x30);
  header[0] = static_cast<char>(version);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  header[1] = static_cast<char>(tm.tm_year % 256);
  header[2] = static_cast<char>(tm.tm_mon + 1);
  header[3] = static_cast<char>(tm.tm_mday);
  PutLe(header, 8, s->header_length, 2);
  PutLe(header, 10, s->record_length, 2);
  if (!dbase3 && has_memo) header[28] = 0x02;
  if (!s->tags.empty()) header[28] = static_cast<char>(header[28] | 0x01);
  header[29] = static_cast<char>(s->spec.code_page_mark);
  std::size_t at = 32;
  auto descriptor = [&](std::string_view fname, char type, std::uint32_t off, int len, int dec,
                        std::uint8_t flags) {
    std::memcpy(&header[at], fname.data(), fname.size());
    header[at + 11] = type;
    if (!dbase3) PutLe(header, at + 12, off, 4);
    header[at + 16] = static_cast<char>(len);
    header[at + 17] = static_cast<char>(dec);
    if (!dbase3) header[at + 18] = static_cast<char>(flags);
    at += 32;
  };
  for (const Layout& l : s->fields) {
    std::uint8_t flags = l.spec.nullable ? 0x02 : 0;
    if (l.spec.type == 'Q' || l.spec.type == 'G') flags |= 0x04;
    const int dec = (l.spec.type == 'N' || l.spec.type == 'F') ? l.spec.decimals : 0;
    if (dec < 0 || (dec > 0 && dec > l.length - 2)) {
      return Error(name + ": field " + l.spec.name + ": too many decimals for its length");
    }
    descriptor(l.spec.name, l.spec.type, l.offset, l.length, dec, flags);
  }
  if (s->null_length) descriptor("_NullFlags", '0', s->null_offset, s->null_length, 0, 0x05);
  header[at] = '\x0D';

  s->file.reset(std::fopen(path.c_str(), "wb"));
  if (!s->file) return Error(name + ": cannot create: " + std::strerror(errno));
  if (std::fwrite(header.data(), 1, header.size(), s->file.get()) != header.size()) {
    return Error(name + ": write failed");
  }
  if (has_memo) {
    std::filesystem::path memo_path = path;
    const std::string ext = path.extension().string();
    const bool upper = !ext.empty() && ext[1] >= 'A' && ext[1] <= 'Z';
    memo_path.replace_extension(dbase3 ? (upper ? ".DBT" : ".dbt") : (upper ? ".FPT" : ".fpt"));
    s->memo.reset(std::fopen(memo_path.c_str(), "wb"));
    if (!s->memo)
      return Error(memo_path.filename().string() + ": cannot create: " + std::strerror(errno));
    s->next_block = dbase3 ? 1 : 512 / kFptBlock;
    const std::string memo_header(512, '\0');
    if (std::fwrite(memo_header.data(), 1, 512, s->memo.get()) != 512)
      return Error(name + ": write failed");
  }
  s->record.assign(s->record_length, ' ');
  return TableWriter(std::move(s));
}

Expected<std::uint32_t> TableWriter::State::WriteMemo(const std::string& text) {
  const std::uint32_t block = next_block;
  std::string data;
  std::uint32_t block_size;
  if (dbase3()) {
    block_size = kDbtBlock;
    data = text + "\x1A\x1A";
  } else {
    block_size = kFptBlock;
    data.assign(8, '\0');
    PutBe(data, 0, 1, 4);
    PutBe(data, 4, text.size(), 4);
    data += text;
  }
  const std::size_t blocks = (data.size() + block_size - 1) / block_size;
  data.resize(blocks * block_size, '\0');
  if (std::fwrite(data.data(), 1, data.size(), memo.get()) != data.size()) {
    return Error(path.filename().string() + ": memo write failed");
  }
  next_block += static_cast<std::uint32_t>(blocks);
  return block;
}

MaybeError TableWriter::State::EncodeField(const Layout& f, const Value& v) {
  char* out = record.data() + f.offset;
  const auto len = static_cast<std::size_t>(f.length);
  const std::string what = "field " + f.spec.name + ": ";
  auto wrong = [&] { return Fail(what + "a value of the wrong kind"); };
  const char type = f.spec.type;
  const bool binary = type == 'I' || type == 'B' || type == 'Y' || type == 'T' ||
                      ((type == 'M' || type == 'G') && !dbase3()) || type == 'Q';
  std::memset(out, binary ? 0 : ' ', len);
  if (std::holds_alternative<Null>(v)) {
    if (f.null_bit >= 0)
      record[null_offset + f.null_bit / 8] |= static_cast<char>(1 << (f.null_bit % 8));
    if (type == 'V' || type == 'Q') std::memset(out, 0, len);
    return std::nullopt;
  }
  if (const auto* raw = std::get_if<Raw>(&v)) {
    std::memcpy(out, raw->bytes.data(), std::min(len, raw->bytes.size()));
    return std::nullopt;
  }
  switch (type) {
    case 'C': {
      const auto* s = std::get_if<std::string>(&v);
      if (!s) return wrong();
      std::memcpy(out, s->data(), std::min(len, s->size()));
      return std::nullopt;
    }
    case 'V':
    case 'Q': {
      const auto* s = std::get_if<std::string>(&v);
      if (!s) return wrong();
      if (s->size() > len) return Fail(what + "text longer than the field");
      std::memset(out, type == 'V' ? ' ' : 0, len);
      std::memcpy(out, s->data(), s->size());
      if (s->size() < len) {
        out[len - 1] = static_cast<char>(s->size());
        record[null_offset + f.varlength_bit / 8] |= static_cast<char>(1 << (f.varlength_bit % 8));
      }
      return std::nullopt;
    }
    case 'N':
    case 'F':
    case 'B':
    case 'Y': {
      double d;
      if (const auto* x = std::get_if<double>(&v))
        d = *x;
      else if (const auto* i = std::get_if<std::int64_t>(&v))
        d = static_cast<double>(*i);
      else
        return wrong();
      if (type == 'B') {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::string tmp(8, '\0');
        PutLe(tmp, 0, bits, 8);
        std::memcpy(out, tmp.data(), 8);
        return std::nullopt;
      }
      if (type == 'Y') {
        std::string tmp(8, '\0');
        PutLe(tmp, 0, static_cast<std::uint64_t>(std::llround(d * 10000.0)), 8);
        std::memcpy(out, tmp.data(), 8);
        return std::nullopt;
      }
      char buf[64];
      const int n =
          std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(len), f.spec.decimals, d);
      if (n < 0 || static_cast<std::size_t>(n) > len)
        return Fail(what + "number too wide for the field");
      std::memcpy(out, buf, len);
      return std::nullopt;
    }
    case 'I': {
      const auto* i = std::get_if<std::int64_t>(&v);
      if (!i) return wrong();
      if (*i < INT32_MIN || *i > INT32_MAX) return Fail(what + "integer out of range");
      std::string tmp(4, '\0');
      PutLe(tmp, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(*i)), 4);
      std::memcpy(out, tmp.data(), 4);
      return std::nullopt;
    }
    case 'D': {
      const auto* d = std::get_if<Date>(&v);
      if (!d) return wrong();
      if (d->empty()) return std::nullopt;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year % 10000, d->month % 100, d->day % 100);
      std::memcpy(out, buf, 8);
      return std::nullopt;
    }
    case 'T': {
      const auto* t = std::get_if<DateTime>(&v);
      if (!t) return wrong();
      if (t->empty()) return std::nullopt;
      std::string tmp(8, '\0');
      PutLe(tmp, 0, static_cast<std::uint32_t>(JulianFromDate(t->date)), 4);
      const std::int64_t ms =
          ((t->hour * 60 + t->minute) * 60 + t->second) * 1000LL + t->millisecond;
      PutLe(tmp, 4, static_cast<std::uint64_t>(ms), 4);
      std::memcpy(out, tmp.data(), 8);
      return std::nullopt;
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&v);
      if (!b) return wrong();
      out[0] = *b ? 'T' : 'F';
      return std::nullopt;
    }
    case 'M':
    case 'G': {
      const auto* s = std::get_if<std::string>(&v);
      if (!s) return wrong();
      if (s->empty()) return std::nullopt;
      auto block = WriteMemo(*s);
      if (!block) return block.error();
      if (dbase3()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%10u", *block);
        std::memcpy(out, buf, 10);
      } else {
        std::string tmp(4, '\0');
        PutLe(tmp, 0, *block, 4);
        std::memcpy(out, tmp.data(), 4);
      }
      return std::nullopt;
    }
    default:
      return wrong();
  }
}

MaybeError TableWriter::AppendRecord(const std::vector<Value>& values, bool deleted) {
  if (!s_ || !s_->file) return Error("the table is closed");
  if (values.size() != s_->fields.size()) {
    return s_->Fail("a record needs " + std::to_string(s_->fields.size()) + " values, got " +
                    std::to_string(values.size()));
  }
  s_->record.assign(s_->record_length, ' ');
  std::memset(s_->record.data() + s_->null_offset, 0, s_->null_length);
  s_->record[0] = deleted ? '*' : ' ';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto err = s_->EncodeField(s_->fields[i], values[i])) return err;
  }
  if (std::fwrite(s_->record.data(), 1, s_->record.size(), s_->file.get()) != s_->record.size()) {
    return s_->Fail("write failed");
  }
  for (State::Tag& tag : s_->tags) {
    for (std::size_t f : tag.fields) {
      tag.data.keys.append(s_->record, s_->fields[f].offset, s_->fields[f].length);
    }
  }
  ++s_->count;
  return std::nullopt;
}

MaybeError TableWriter::Close() {
  if (!s_ || !s_->file) return std::nullopt;
  FilePtr file = std::move(s_->file);
  FilePtr memo = std::move(s_->memo);
  std::string count(4, '\0');
  PutLe(count, 0, s_->count, 4);
  bool ok = std::fputc(0x1A, file.get()) != EOF && std::fseek(file.get(), 4, SEEK_SET) == 0 &&
            std::fwrite(count.data(), 1, 4, file.get()) == 4;
  if (memo) {
    std::string next(4, '\0');
    if (s_->dbase3()) {
      PutLe(next, 0, s_->next_block, 4);
    } else {
      PutBe(next, 0, s_->next_block, 4);
    }
    std::string size(2, '\0');
    PutBe(size, 0, s_->dbase3() ? 0 : kFptBlock, 2);
    ok = ok && std::fseek(memo.get(), 0, SEEK_SET) == 0 &&
         std::fwrite(next.data(), 1, 4, memo.get()) == 4 &&
         std::fseek(memo.get(), 6, SEEK_SET) == 0 &&
         std::fwrite(size.data(), 1, 2, memo.get()) == 2;
    ok = std::fclose(memo.release()) == 0 && ok;
  }
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) return s_->Fail("write failed");
  if (!s_->tags.empty()) {
    std::vector<IndexTagData> tags;
    for (State::Tag& tag : s_->tags) tags.push_back(std::move(tag.data));
    s_->tags.clear();
    std::filesystem::path index = s_->path;
    const std::string ext = s_->path.extension().string();
    index.replace_extension(ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z' ? ".CDX" : ".cdx");
    if (auto err = WriteCompoundIndex(index, tags)) return err;
  }
  return std::nullopt;
}

}  // namespace tarq::dbf
