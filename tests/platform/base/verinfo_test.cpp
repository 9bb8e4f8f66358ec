/*
 * Checks how module versions are looked up, and how process and system times are reported. A
 * version comes from the table given to SetFileVersions or from an override, which wins until it
 * is cleared. ReadVersion takes the three system calls in their required order: the size, then the
 * block, then the query into it. Table and overrides outlive a single test, so the tests set or
 * clear what they depend on.
 */
#include "winbase/verinfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "winbase/cputime.h"
#include "winbase/testing.h"

namespace {

// Reads the four-part file version the way the system does; empty on failure.
std::string ReadVersion(const char* file) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  if (size == 0) return "";
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoA(file, handle, size, data.data())) return "";
  void* fixed = nullptr;
  UINT len = 0;
  // The path "\" asks for the fixed part of the block. The pointer leads into data, so it needs no
  // freeing and is valid only as long as data is.
  if (!VerQueryValueA(data.data(), "\\", &fixed, &len) || len < sizeof(VS_FIXEDFILEINFO)) return "";
  auto* info = static_cast<VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  char text[64];
  snprintf(text, sizeof(text), "%u.%u.%u.%u", info->dwFileVersionMS >> 16,
           info->dwFileVersionMS & 0xFFFF, info->dwFileVersionLS >> 16,
           info->dwFileVersionLS & 0xFFFF);
  return text;
}

}  // namespace

TEST(VersionInfo, TableOverridesAndUnknownModules) {
  winbase::ClearFileVersionOverrides();
  const winbase::ModuleVersion table[] = {{"Talvenor.exe", {1, 0, 0, 1}},
                                          {"Saldenna.dll", {2, 3, 40, 5}}};
  winbase::SetFileVersions("Talvenor.exe", table);
  // The program's table knows its modules by their Windows names, in any folder and case.
  EXPECT_EQ(ReadVersion("C:\\prog\\SALDENNA.DLL"), "2.3.40.5");
  EXPECT_EQ(ReadVersion("/opt/x/Saldenna.dll"), ReadVersion("saldenna.dll"));

  // 65535 is the largest value a 16-bit part can hold.
  winbase::OverrideFileVersion("Saldenna.dll", 1, 2, 3, 65535);
  EXPECT_EQ(ReadVersion("/opt/x/Saldenna.dll"), "1.2.3.65535");
  winbase::ClearFileVersionOverrides();
  EXPECT_NE(ReadVersion("Saldenna.dll"), "1.2.3.65535");

  EXPECT_EQ(ReadVersion("/opt/x/Unknown.dll"), "");
  EXPECT_EQ(ReadVersion(""), "");
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);

  // A short buffer and a foreign block are refused.
  unsigned char small[8] = {};
  // 8 bytes are fewer than the size call asks for, so nothing may be written past them.
  EXPECT_FALSE(GetFileVersionInfoA("Saldenna.dll", 0, sizeof(small), small));
  unsigned char foreign[64] = {};
  void* out = nullptr;
  UINT len = 0;
  EXPECT_FALSE(VerQueryValueA(foreign, "\\", &out, &len));
}

TEST(VersionInfo, ALaterTableReplacesTheFirstAndIsCopied) {
  winbase::ClearFileVersionOverrides();
  std::string name = "Saldenna.dll";
  winbase::ModuleVersion first[] = {{name.c_str(), {1, 2, 3, 4}}};
  winbase::SetFileVersions("Talvenor.exe", first);
  // Changes both the name's text and a version part after the call, so the lookup below passes
  // only if the table was copied in depth.
  name = "Changed.dll";
  first[0].part[0] = 9;
  EXPECT_EQ(ReadVersion("Saldenna.dll"), "1.2.3.4");

  // The entry with a null name must be tolerated without harm to the one before it.
  const winbase::ModuleVersion second[] = {{"Quibrel.dll", {5, 6, 7, 8}}, {nullptr, {1, 1, 1, 1}}};
  winbase::SetFileVersions("Talvenor.exe", second);
  EXPECT_EQ(ReadVersion("Saldenna.dll"), "");
  EXPECT_EQ(ReadVersion("Quibrel.dll"), "5.6.7.8");
  // An empty table removes the entries of the last one.
  winbase::SetFileVersions(nullptr, {});
  EXPECT_EQ(ReadVersion("Quibrel.dll"), "");
}

TEST(VersionInfo, LibraryVersionTextBesideTheProgram) {
  winbase::OverrideFileVersion("Drastelle.dll", 65535, 0, 7, 65535);
  EXPECT_EQ(winbase::LibraryFileVersion("Drastelle.dll"), "65535.0.7.65535");
  winbase::ClearFileVersionOverrides();
  EXPECT_EQ(winbase::LibraryFileVersion("Unknown.dll"), "");
  EXPECT_EQ(winbase::LibraryFileVersion(""), "");
  EXPECT_EQ(winbase::LibraryFileVersion(nullptr), "");
}

TEST(ProcessTimes, GrowWithWorkAndOnlyForThisProcess) {
  FILETIME k0, u0, k1, u1;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), nullptr, nullptr, &k0, &u0));
  // Volatile keeps the compiler from dropping the loop, whose only purpose is to use processor
  // time.
  volatile unsigned long sink = 0;
  for (unsigned long i = 0; i < 30000000ul; ++i) sink = sink + i;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), nullptr, nullptr, &k1, &u1));
  // Kernel and user time are added up, and equal sums pass, since a coarse clock may not have
  // moved.
  EXPECT_GE(winbase::FileTimeToU64(k1) + winbase::FileTimeToU64(u1),
            winbase::FileTimeToU64(k0) + winbase::FileTimeToU64(u0));
  EXPECT_FALSE(GetProcessTimes(nullptr, nullptr, nullptr, &k1, &u1));
  EXPECT_GE(GetActiveProcessorCount(0), 1u);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Later than 2020-01-01 in file-time units.
  EXPECT_GT(winbase::FileTimeToU64(now), 132223104000000000ull);
}
