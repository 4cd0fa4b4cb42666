// The widths the DBF format fixes for some field types, shared by the reader and the writer.
#pragma once

namespace tarq::dbf {

// The fixed length of a field of `type`, 0 when the length is the descriptor's. Memo and
// general fields hold a 10-digit block number in dBASE III tables, a 4-byte one otherwise.
inline int FixedLength(char type, bool dbase3) {
  switch (type) {
    case 'D':
    case 'B':
    case 'Y':
    case 'T':
      return 8;
    case 'I':
      return 4;
    case 'L':
      return 1;
    case 'M':
    case 'G':
      return dbase3 ? 10 : 4;
    default:
      return 0;
  }
}

}  // namespace tarq::dbf
