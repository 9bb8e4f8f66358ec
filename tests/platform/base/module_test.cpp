/*
 * Exercises the Win32 module calls on modules that the program registers itself: finding them by
 * name or path, counting loads, looking up entry points and reporting their paths. It also covers
 * the last error of each thread, the record of DPI requests, file versions and file attributes.
 * Registrations, hidden modules, DPI records and version entries outlive a single call, so the
 * tests clear or restore what they count on, and the modules they register have names of their
 * own.
 */
#include "winbase/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "objbase.h"
#include "temp_home.h"
#include "winbase/codepage.h"
#include "winbase/dpi.h"
#include "winbase/error.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/testing.h"
#include "winbase/verinfo.h"

namespace {

// Stands in as the entry point of the registered test modules; getting 42 back shows that the
// looked-up pointer really leads here.
int Answer() { return 42; }

std::string ReadVersionW(const std::wstring& file) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return "";
  std::vector<unsigned char> data(size);
  void* fixed = nullptr;
  UINT len = 0;
  if (!GetFileVersionInfoW(file.c_str(), handle, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", &fixed, &len))
    return "";
  // This points into the data buffer, so it may be used only while that vector lives.
  auto* info = static_cast<VS_FIXEDFILEINFO*>(fixed);
  return std::to_string(info->dwFileVersionMS >> 16) + "." +
         std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(info->dwFileVersionLS >> 16) + "." +
         std::to_string(info->dwFileVersionLS & 0xFFFF);
}

}  // namespace

TEST(LastError, EachThreadKeepsItsOwn) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts as something other than ERROR_SUCCESS, so the zero expected below must have been read
  // by the new thread. The join makes it safe to look at the value here.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Modules, LoadByNameOrPathInAnyCase) {
  testsupport::TempHome home;
  std::string planted = home.path() + "/SHCORE.dll";
  // Two bytes are no loadable library, yet the rows that name this path still find an entry point,
  // so the file only has to exist while the registered module answers. The temporary stream closes
  // at the end of the statement, before any load.
  std::ofstream(planted) << "MZ";
  struct Case {
    std::wstring name;
    bool loads;
  };
  const Case cases[] = {
      {L"Shcore.dll", true},
      {L"shcore.DLL", true},
      {winbase::Utf8ToWide(home.path()) + L"/shcore.dll", true},   // the file is there
      {winbase::Utf8ToWide(home.path()) + L"\\Shcore.dll", true},  // either separator
      {L"C:\\Windows\\System32\\Shcore.dll", false},               // no such file
      {winbase::Utf8ToWide(home.path()) + L"/User32.dll", false},  // no such file
      {L"Missing.dll", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::WideToUtf8(c.name));
    // Reset for each row, so an error seen after a failed load was set by that load.
    SetLastError(0);
    HMODULE m = LoadLibraryW(c.name.c_str());
    EXPECT_EQ(m != nullptr, c.loads);
    if (m) {
      EXPECT_NE(GetProcAddress(m, "SetProcessDpiAwareness"), nullptr);
      EXPECT_TRUE(FreeLibrary(m));
    } else {
      EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA("user32.dll") != nullptr, true);
}

TEST(Modules, EntryPointsLoadCountsAndReRegistration) {
  winbase::RegisterBuiltinModule(L"TestPlugin.dll",
                                 {{"Answer", reinterpret_cast<FARPROC>(&Answer)}});
  HMODULE a = LoadLibraryW(L"TestPlugin.dll");
  HMODULE b = LoadLibraryW(L"testplugin.dll");
  ASSERT_NE(a, nullptr);
  // Names match in any case, and a repeated load returns the same handle while raising its load
  // count to two.
  EXPECT_EQ(a, b);
  FARPROC answer = GetProcAddress(a, "Answer");
  ASSERT_NE(answer, nullptr);
  // The pointer has to be cast back to the function's true signature before the call.
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  // Entry points match by exact name; ordinals are unknown.
  EXPECT_EQ(GetProcAddress(a, "answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // An ordinal travels in the pointer itself as a small number, not as the address of a string.
  EXPECT_EQ(GetProcAddress(a, reinterpret_cast<LPCSTR>(1)), nullptr);

  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(a, path, MAX_PATH);
  // The path is the program folder plus the name as registered, although the second load spelled
  // it in lower case.
  EXPECT_EQ(std::wstring(path, n),
            winbase::Utf8ToWide(winbase::ProgramFolder()) + L"/TestPlugin.dll");

  // Registering again changes what the same handle offers.
  winbase::RegisterBuiltinModule(L"TESTPLUGIN.DLL",
                                 {{"Other", reinterpret_cast<FARPROC>(&Answer)}});
  // The new list replaces the old one instead of adding to it, even for a handle that was obtained
  // earlier.
  EXPECT_EQ(GetProcAddress(a, "Answer"), nullptr);
  EXPECT_NE(GetProcAddress(a, "Other"), nullptr);

  // Two loads, two frees; then the handle is dead.
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(b));
  // The count reached zero with the second free. From here on the old handle is refused by
  // freeing, lookup and path query alike.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(a, "Other"), nullptr);
  EXPECT_EQ(GetModuleFileNameW(a, path, MAX_PATH), 0u);
  // The address of a local array was never handed out as a module handle, so it has to be refused
  // rather than followed.
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(path)));
}

// A module that is part of the program answers a load by path from its place
// in the program folder with no file there; any other folder still needs the
// file, as the system's loader would.
TEST(Modules, LoadByPathFromTheModulesPlaceNeedsNoFile) {
  testsupport::TempHome home;
  // The last argument is the module's place relative to the program folder; it is given here with
  // a backslash at the end.
  ASSERT_NE(winbase::RegisterBuiltinModule(
                L"Placed.ax", {{"Answer", reinterpret_cast<FARPROC>(&Answer)}}, L"Plugins\\"),
            nullptr);
  const std::wstring program = winbase::Utf8ToWide(winbase::ProgramFolder());
  // A precondition: with no such folder on disk, a successful load below cannot have come from a
  // file.
  ASSERT_FALSE(std::filesystem::exists(winbase::ProgramFolder() + "/Plugins"));
  struct Case {
    std::wstring path;
    bool loads;
  };
  // The place has to match as a whole: the parent folder, a sibling, a subfolder and the same tail
  // under another root all fail. A doubled separator makes no difference.
  const Case cases[] = {
      {program + L"/Plugins/Placed.ax", true},
      {program + L"\\plugins\\placed.AX", true},  // either separator, any case
      {program + L"/Plugins//Placed.ax", true},
      {program + L"/Placed.ax", false},  // not its place, no file
      {program + L"/Other/Placed.ax", false},
      {program + L"/Plugins/Sub/Placed.ax", false},
      {winbase::Utf8ToWide(home.path()) + L"/Plugins/Placed.ax", false},
      {program + L"/Plugins/Missing.ax", false},  // its place, but not registered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::WideToUtf8(c.path));
    HMODULE m = LoadLibraryW(c.path.c_str());
    EXPECT_EQ(m != nullptr, c.loads);
    if (!m) {
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
      continue;
    }
    EXPECT_NE(GetProcAddress(m, "Answer"), nullptr);
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
    // Whatever spelling was asked for, the reported path is the registered one with forward
    // slashes.
    EXPECT_EQ(std::wstring(path, n), program + L"/Plugins/Placed.ax");
    EXPECT_TRUE(FreeLibrary(m));
  }
  // A place must stay inside the program folder.
  EXPECT_EQ(winbase::RegisterBuiltinModule(L"Out.ax", {}, L"../elsewhere"), nullptr);
  // An absolute folder is refused as well as one that climbs out with two dots.
  EXPECT_EQ(winbase::RegisterBuiltinModule(L"Out.ax", {}, L"/usr/lib"), nullptr);
}

TEST(Modules, HiddenModuleIsMissingAndDpiRequestsAreRecorded) {
  // Requests are kept for the whole process, so the count of two below holds only if the record
  // starts empty.
  winbase::ClearDpiAwarenessCalls();
  // Hiding makes a registered module look absent, as on a system without it. It has to be undone
  // before the load further down, and the spelling may differ in case between the two calls.
  winbase::HideModule(L"shcore.dll", true);
  EXPECT_EQ(LoadLibraryW(L"Shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  ASSERT_NE(user32, nullptr);
  auto aware = reinterpret_cast<BOOL (*)()>(GetProcAddress(user32, "SetProcessDPIAware"));
  ASSERT_NE(aware, nullptr);
  EXPECT_TRUE(aware());
  winbase::HideModule(L"Shcore.dll", false);

  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  ASSERT_NE(shcore, nullptr);
  auto setAwareness =
      reinterpret_cast<HRESULT (*)(int)>(GetProcAddress(shcore, "SetProcessDpiAwareness"));
  ASSERT_NE(setAwareness, nullptr);
  EXPECT_EQ(setAwareness(PROCESS_DPI_UNAWARE), S_OK);
  // A value out of range is refused and leaves no record, which is why three calls give two
  // entries.
  EXPECT_EQ(setAwareness(7), E_INVALIDARG);
  auto calls = winbase::DpiAwarenessCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "SetProcessDPIAware");
  EXPECT_EQ(calls[0].value, PROCESS_SYSTEM_DPI_AWARE);
  EXPECT_EQ(calls[1].function, "SetProcessDpiAwareness");
  EXPECT_EQ(calls[1].value, PROCESS_DPI_UNAWARE);
  // The current awareness follows the last accepted request, not the first.
  EXPECT_EQ(winbase::ProcessDpiAwareness(), PROCESS_DPI_UNAWARE);
  FreeLibrary(user32);
  FreeLibrary(shcore);
}

TEST(OwnModule, PathInWideAndANSIAndItsVersion) {
  std::wstring program = winbase::Utf8ToWide(winbase::ProgramPath());
  wchar_t wide[4096];
  // The returned length does not count the terminator.
  ASSERT_EQ(GetModuleFileNameW(nullptr, wide, 4096), program.size());
  EXPECT_EQ(std::wstring(wide), program);

  // Too small a buffer: cut, terminated, the size returned and the error set.
  wchar_t small[5];
  SetLastError(0);
  // A buffer of 5 holds four characters and the terminator, while the return value is the full
  // buffer size. Code that takes the result for a length has to allow for this.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(small), program.substr(0, 4));
  char narrow[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), winbase::ProgramPath().size());

  // The program's path answers with the entry of the file name the program
  // handed over, whatever its file is called here.
  winbase::ClearFileVersionOverrides();
  const winbase::ModuleVersion table[] = {{"Talvenor.exe", {1, 0, 0, 1}}};
  winbase::SetFileVersions("Talvenor.exe", table);
  std::string built = ReadVersionW(program);
  EXPECT_EQ(built, "1.0.0.1");
  // The full path of the running program and the bare name in the table lead to the same entry.
  EXPECT_EQ(built, ReadVersionW(L"Talvenor.exe"));
  winbase::OverrideFileVersion("Talvenor.exe", 3, 1, 4, 15);
  EXPECT_EQ(ReadVersionW(program), "3.1.4.15");
  winbase::ClearFileVersionOverrides();
  EXPECT_EQ(ReadVersionW(program), built);
  // The same file name elsewhere is not the program.
  std::wstring elsewhere = L"/opt" + program.substr(program.find_last_of(L'/'));
  // The path keeps the program's file name but moves it under /opt, so a match by name alone would
  // wrongly give a version here.
  EXPECT_EQ(ReadVersionW(elsewhere), "");
}

TEST(FileAttributes, FoldersFilesAndMissingPaths) {
  testsupport::TempHome home;
  std::string file = home.path() + "/课件 1.txt";
  std::ofstream(file) << "x";
  std::wstring root = winbase::Utf8ToWide(home.path());
  EXPECT_EQ(GetFileAttributesW(root.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  // The backslash and the non-ASCII name with a space both have to be translated to reach the
  // file.
  EXPECT_EQ(GetFileAttributesW((root + L"\\课件 1.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW((root + L"\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(L""), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}
