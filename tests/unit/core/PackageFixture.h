/*
 * Gives a package test its own temporary folder, builds package bytes with the writer, stores them
 * as a file and runs the reader on it. Tests hand builder output or altered bytes to read(), which
 * fills the global gPackage; TearDown clears that shared state before the folder goes.
 */
#pragma once
// Writes packages into a temporary folder for the package tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/Package.h"
#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::test {

using tools::Bytes;

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kaleidra-core-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // Windows does not delete an open file, so the stream is closed before the folder is removed.
  void TearDown() override {
    if (gPackage.file) std::fclose(gPackage.file);
    gPackage.file = nullptr;
    ReleasePackage();
    std::filesystem::remove_all(folder_);
  }

  std::string write(const std::string& name, const Bytes& bytes) {
    std::string path = (folder_ / name).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
  }

  static Bytes Template() { return Bytes(1000, 0xCC); }

  static Bytes Build(const tools::PackageInput& input) {
    Bytes out;
    std::string why;
    // The ASSERT_ macros need a function returning void, so a failed write is reported here and
    // the test runs on.
    EXPECT_TRUE(tools::WritePackage(Template(), input, out, why)) << why;
    return out;
  }

  PackageStatus read(const Bytes& bytes, const std::string& name = "saver.scr") {
    return ReadPackageFile(write(name, bytes).c_str());
  }

  std::filesystem::path folder_;
};

// The index of the first payload byte of the record at `recordIndex` (counted from the
// directory's start) in a package written by the builder.
inline size_t PayloadOffset(const Bytes& file, int recordIndex) {
  size_t at = file[file.size() - 8] | file[file.size() - 7] << 8 | file[file.size() - 6] << 16 |
              static_cast<size_t>(file[file.size() - 5]) << 24;
  // A record is a fixed header plus its payload, whose length stands at byte 12, low byte first; a
  // length of zero or less adds nothing.
  for (int i = 0; i < recordIndex; ++i) {
    int32_t length = file[at + 12] | file[at + 13] << 8 | file[at + 14] << 16 | file[at + 15] << 24;
    at += kRecordSize + (length > 0 ? length : 0);
  }
  return at + kRecordSize;
}

}  // namespace kaleidra::test
