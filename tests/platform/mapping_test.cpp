// Resources mapped from their program file, and the copy that survives a file cut shorter while
// it is mapped.
#include "platform/mapping.h"
#include "platform/module.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

namespace mod = platform::module;
using testsupport::TempDir;

// A program file whose appended block holds one resource of `size` patterned bytes.
std::string WriteProgram(const TempDir& dir, std::size_t size, std::string* bytes) {
  const std::string image = std::string("\x7F" "ELF", 4) + std::string(5000, '\1');
  bytes->resize(size);
  for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
  const std::string path = dir / "program";
  testsupport::WriteFileOrDie(
      path, image + mod::BuildResourceBlock(image.size(), {{"MYDATA", 188, *bytes}}));
  return path;
}

std::shared_ptr<const platform::CFileMapping> MapContainer(const std::string& path) {
  std::unique_ptr<mod::CResourceModule> module = mod::CResourceModule::Open(path);
  if (!module) return nullptr;
  mod::ResourceEntry entry;
  if (!module->FindResource("MYDATA", 188, &entry)) return nullptr;
  return module->MapResource(entry);
}

TEST(MappingTest, AResourceIsMappedFromItsFileWhereverItStartsInAPage) {
  TempDir dir;
  std::string bytes;
  const std::string path = WriteProgram(dir, 3 * 4096 + 17, &bytes);
  const std::string file = testsupport::ReadFileOrDie(path);
  auto mapping = MapContainer(path);
  ASSERT_NE(mapping, nullptr);
  ASSERT_EQ(mapping->Size(), bytes.size());
  EXPECT_EQ(std::string(mapping->Data(), mapping->Size()), bytes);
  std::string part(100, '\0');
  EXPECT_TRUE(mapping->CopyOut(bytes.size() - 100, 100, part.data()));
  EXPECT_EQ(part, bytes.substr(bytes.size() - 100));
  // Past the end of the range, nothing is copied.
  EXPECT_FALSE(mapping->CopyOut(bytes.size() - 99, 100, part.data()));
  EXPECT_FALSE(mapping->CopyOut(bytes.size() + 1, 0, part.data()));
  // The mapping holds the file it was made from: a file renamed over it changes nothing.
  testsupport::WriteFileOrDie(dir / "other", std::string(bytes.size() + 8000, 'x'));
  ASSERT_EQ(::rename((dir / "other").c_str(), path.c_str()), 0);
  EXPECT_TRUE(mapping->CopyOut(0, part.size(), part.data()));
  EXPECT_EQ(part, bytes.substr(0, part.size()));
  // A module over bytes in memory, and an empty resource, have no mapping.
  auto memory = mod::CResourceModule::FromBytes(file);
  ASSERT_NE(memory, nullptr);
  mod::ResourceEntry entry;
  ASSERT_TRUE(memory->FindResource("MYDATA", 188, &entry));
  EXPECT_EQ(memory->MapResource(entry), nullptr);
  entry.size = 0;
  testsupport::WriteFileOrDie(dir / "copy", file);
  auto opened = mod::CResourceModule::Open(dir / "copy");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->MapResource(entry), nullptr);
}

// Bytes the file no longer holds fail to copy, on every thread at once, and the bytes it still
// holds copy as before; the process goes on.
TEST(MappingTest, ACopyFromAFileCutShorterFailsInsteadOfEndingTheProgram) {
  TempDir dir;
  std::string bytes;
  const std::string path = WriteProgram(dir, 64 * 4096, &bytes);
  auto mapping = MapContainer(path);
  ASSERT_NE(mapping, nullptr);
  // Cut inside the resource: its first pages stay, the rest is gone.
  const std::size_t kept = 5000 + 8 * 4096;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept)), 0);
  std::atomic<int> failed{0}, whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::string out(4096, '\0');
      for (int i = 0; i < 200; ++i) {
        if (!mapping->CopyOut(40 * 4096, out.size(), out.data())) ++failed;
        if (mapping->CopyOut(0, out.size(), out.data()) && out == bytes.substr(0, out.size()))
          ++whole;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 800);
  EXPECT_EQ(whole.load(), 800);
  // A copy that starts on kept bytes and runs into the lost ones fails as a whole.
  std::string across(8 * 4096, '\0');
  EXPECT_FALSE(mapping->CopyOut(4 * 4096, across.size(), across.data()));
  // Plain memory copies as ever.
  char plain[4] = {};
  EXPECT_TRUE(platform::CopyMappedBytes(plain, "abc", 4));
  EXPECT_STREQ(plain, "abc");
}

// The program's file-backed memory as the system counts it, in KiB.
long RssFileKiB() {
  const std::string status = testsupport::ReadFileOrDie("/proc/self/status");
  const std::size_t at = status.find("RssFile:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 8));
}

// Released pages leave the program's memory and read the same afterwards; a release of a few
// bytes in the middle of a page takes no neighbour's bytes with it.
TEST(MappingTest, ReleasedPagesLeaveTheProgramsMemoryAndReadTheSame) {
  TempDir dir;
  std::string bytes;
  const std::string path = WriteProgram(dir, 8 << 20, &bytes);
  auto mapping = MapContainer(path);
  ASSERT_NE(mapping, nullptr);
  std::string out(bytes.size(), '\0');
  ASSERT_TRUE(mapping->CopyOut(0, out.size(), out.data()));
  const long touched = RssFileKiB();
  ASSERT_GT(touched, 0);
  mapping->Release(mapping->Data(), mapping->Size());
  EXPECT_LT(RssFileKiB(), touched - 6 * 1024);
  std::fill(out.begin(), out.end(), '\0');
  ASSERT_TRUE(mapping->CopyOut(0, out.size(), out.data()));
  EXPECT_EQ(out, bytes);
  mapping->Release(mapping->Data() + 4097, 3);
  mapping->Release(mapping->Data() + mapping->Size() - 1, 1);
  // Bytes outside the range are not the mapping's: nothing happens.
  mapping->Release(mapping->Data() + mapping->Size() - 1, 2);
  mapping->Release(mapping->Data() - 1, 1);
  EXPECT_EQ(std::string(mapping->Data(), mapping->Size()), bytes);
}

// Only the copies are guarded: any other read of a lost page still ends the program as it
// would have without the guard.
TEST(MappingDeathTest, AReadOfALostPageOutsideACopyStillEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string bytes;
  const std::string path = WriteProgram(dir, 16 * 4096, &bytes);
  EXPECT_DEATH(
      {
        auto mapping = MapContainer(path);
        char out[8];
        // The guard is in place after a first copy.
        platform::CopyMappedBytes(out, mapping->Data(), sizeof out);
        if (::truncate(path.c_str(), 4096) != 0) ::_exit(0);
        volatile const char* lost = mapping->Data() + 12 * 4096;
        std::printf("%d\n", *lost);
      },
      "");
}

}  // namespace
