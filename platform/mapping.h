// Files mapped into memory, read only. The bytes of a mapping are the file's own and are read in
// from the disk only where they are used, so an open issue of any size costs the program little
// memory. A file that is cut shorter while it is mapped leaves pages that fault when they are
// read: such bytes are only ever read through CopyMappedBytes, which turns that fault into a
// failed copy instead of ending the program.
#pragma once

#include <cstddef>

namespace platform {

// A range of a file mapped read-only; the mapping goes when the object goes. The file may be
// renamed, replaced or deleted meanwhile: the mapping keeps the file it was made from.
class CFileMapping {
 public:
  virtual ~CFileMapping() = default;
  // The first byte of the range and its length.
  virtual const char* Data() const = 0;
  virtual std::size_t Size() const = 0;
  // Copies `size` bytes from `offset` of the range into `out`; false when they are not all
  // inside the range or the file no longer holds them.
  bool CopyOut(std::size_t offset, std::size_t size, char* out) const;
  // Lets the pages around `size` bytes at `from` (inside the range) leave the program's memory,
  // with the neighbours the system maps along with a read (up to 2 MiB around it): the file's
  // bytes stay in the system's file cache and are read in again when next used. A big issue
  // whose pages have been sent then costs the program no more than a small one.
  void Release(const char* from, std::size_t size) const;
};

// Copies `size` bytes from `from` to `out`, where `from` may lie in a mapping of a file: false,
// and `out` partly written, when a page of the source is no longer backed by its file. Safe on
// any thread, also on bytes that are not mapped (a plain copy then).
bool CopyMappedBytes(char* out, const char* from, std::size_t size);

}  // namespace platform
