#include "app/data/dbf_layout.h"

#include <algorithm>

#include "app/platform/cfile.h"
#include "engine/core/bytes.h"

namespace zephol::app {

DbfHeader ReadDbfHeader(CFile& file) {
  DbfHeader header;
  uint8_t bytes[kDbfHeaderBytes] = {};
  if (file.SeekToBegin() != 0) return header;
  header.complete = file.Read(bytes, sizeof bytes) == sizeof bytes;
  header.version = bytes[0];
  header.record_count = engine::dbBget32le(bytes + 4);
  header.header_length = engine::dbBget16le(bytes + 8);
  header.record_length = engine::dbBget16le(bytes + 10);
  return header;
}

QByteArray RawDescriptor::name() const {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const auto* end = std::find(begin, begin + 11, '\0');
  return QByteArray(begin, static_cast<qsizetype>(end - begin));
}

int RawDescriptor::stored_width() const {
  switch (type()) {
    case 'D': return 8;
    case 'L': return 1;
    case 'N':
    case 'F': return byte16();
    default: return width16();
  }
}

RawDescriptorList ReadFieldDescriptors(int handle) {
  RawDescriptorList list;
  CFile file(handle);
  const DbfHeader header = ReadDbfHeader(file);
  if (!header.complete) return list;
  // The descriptors lie between the first 32 bytes and the header's end.
  const int room = header.header_length > kDbfHeaderBytes
                       ? (header.header_length - kDbfHeaderBytes) / kDescriptorBytes
                       : 0;
  const int limit = std::min(room, kMaxDescriptors);
  for (int i = 0; i < limit; ++i) {
    RawDescriptor descriptor;
    if (file.Read(descriptor.bytes.data(), kDescriptorBytes) < kDescriptorBytes) break;
    if (descriptor.bytes[0] == 0x0D) break;
    list.push_back(descriptor);
  }
  return list;
}

QByteArray ReadRecordBytes(int handle, const DbfHeader& header, long long recno) {
  if (recno < 1 || recno > header.record_count || header.record_length == 0) return {};
  QByteArray record(header.record_length, ' ');
  CFile file(handle);
  if (file.Seek(RecordOffset(header, recno), CFile::begin) < 0) return record;
  const unsigned got = file.Read(record.data(), header.record_length);
  if (got < header.record_length) {
    std::fill(record.begin() + got, record.end(), ' ');
  }
  return record;
}

}  // namespace zephol::app
