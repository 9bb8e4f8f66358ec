// Unpacking archives: what lands inside the folder, and what never lands
// outside it.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "temp_home.h"

namespace fs = std::filesystem;

namespace {

// One entry for WriteZip. A name ending in "/" makes a folder. With claimedSize below 0 minizip
// compresses the data and records the true size itself.
struct ZipEntry {
  std::string name;
  std::string data;
  // When set, the entry claims this uncompressed size (a lying header).
  long claimedSize = -1;
};

// Raw deflate of `data`, as an archive stores it.
std::string Deflate(const std::string& data) {
  z_stream z{};
  // The negative window size leaves out zlib's header and trailer, which zip entries do not carry.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the output can reach, so one deflate call with Z_FINISH is
  // enough. The string is cut to the real length afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ASSERT needs a function that returns void, and it leaves only this function: the calling test
// carries on after a failure here.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    // In raw mode minizip stores the given bytes unchanged and takes the size and checksum from
    // the caller, which is the way to write a false size.
    bool raw = e.claimedSize >= 0;
    ASSERT_EQ(zipOpenNewFileInZip2(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw ? 1 : 0),
              ZIP_OK);
    std::string bytes = raw ? Deflate(e.data) : e.data;
    if (!bytes.empty()) zipWriteInFileInZip(zf, bytes.data(), unsigned(bytes.size()));
    if (raw) {
      // The checksum is that of the real data, so the size is the only false field in the entry.
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
      zipCloseFileInZipRaw(zf, uLong(e.claimedSize), crc);
    } else {
      zipCloseFileInZip(zf);
    }
  }
  zipClose(zf, nullptr);
}

// Every path below `root`, relative, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> all;
  // The directory iterator would throw on a missing root; an empty list lets tests treat "no
  // folder" and "nothing in it" alike.
  if (!fs::exists(root)) return all;
  for (const auto& e : fs::recursive_directory_iterator(root))
    all.push_back(fs::relative(e.path(), root).string());
  // Directory order is unspecified, so the list is sorted before it is compared.
  std::sort(all.begin(), all.end());
  return all;
}

// The limits are shared by the whole process. saved_ is read when the fixture is built, before the
// test body can change them, and TearDown puts them back even after a failed ASSERT.
class Unzip : public ::testing::Test {
 protected:
  void TearDown() override { tools_testing::SetUnzipLimits(saved_); }
  // The same path is used each time, so a new archive replaces the last one and a path returned
  // earlier then refers to the new content.
  std::string Archive(const std::vector<ZipEntry>& entries) {
    std::string path = home_.path() + "/pkg.zip";
    fs::remove(path);
    WriteZip(path, entries);
    return path;
  }

  // Must stay before target_, whose initializer calls home_.path().
  testsupport::TempHome home_;
  std::string target_ = home_.path() + "/out/package";
  tools_testing::UnzipLimits saved_ = tools_testing::GetUnzipLimits();
};

TEST_F(Unzip, UnpacksFilesAndFoldersExactly) {
  std::string last(5000, '\0');
  // i * 7 runs through all 256 byte values, zeros included, so a text-mode or NUL-terminated copy
  // would show up in the comparison.
  for (size_t i = 0; i < last.size(); ++i) last[i] = char(i * 7);
  std::string archive = Archive({{"setup.txt", "hello"},
                                 {"docs/", ""},
                                 {"bin/lib/a.so", "nested without folder entries"},
                                 {"win\\style.txt", "backslash"},
                                 {"empty.txt", ""},
                                 {"last.bin", last}});
  ASSERT_TRUE(UnzipFile(archive.c_str(), target_.c_str()));
  // Parent folders are created even without entries of their own, as for bin/lib, and a backslash
  // in a name separates folders, so win\style.txt lands in win.
  EXPECT_EQ(Tree(target_),
            (std::vector<std::string>{"bin", "bin/lib", "bin/lib/a.so", "docs", "empty.txt",
                                      "last.bin", "setup.txt", "win", "win/style.txt"}));
  EXPECT_EQ(testsupport::ReadFile(target_ + "/last.bin"), last);
  EXPECT_EQ(testsupport::ReadFile(target_ + "/bin/lib/a.so"), "nested without folder entries");
  EXPECT_EQ(testsupport::ReadFile(target_ + "/setup.txt"), "hello");
  // Unpacking again replaces the files' content.
  Archive({{"setup.txt", "new"}});
  ASSERT_TRUE(UnzipFile(archive.c_str(), target_.c_str()));
  EXPECT_EQ(testsupport::ReadFile(target_ + "/setup.txt"), "new");
}

TEST_F(Unzip, RefusesNamesThatLeaveTheFolder) {
  fs::create_directories(home_.path() + "/elsewhere");
  fs::create_directories(target_);
  // "link/x.txt" looks harmless as text; it leaves the folder only because `link` is a symlink on
  // disk, so checking the name alone would not be enough.
  fs::create_directory_symlink(home_.path() + "/elsewhere", target_ + "/link");
  const char* names[] = {"../evil",    "/abs",         "\\abs",           "C:\\x",
                         "c:x",        "a/../../evil", "a\\..\\..\\evil", "ok\x01name",
                         "link/x.txt", "..",           "./../evil"};
  for (const char* name : names) {
    // A harmless entry first: nothing at all is written from a bad archive.
    std::string archive = Archive({{"good.txt", "g"}, {name, "evil"}});
    // Taken after the archive is written, since pkg.zip lies in the same home. Comparing the whole
    // home, not just the target, also catches a file written next to it.
    std::vector<std::string> before = Tree(home_.path());
    EXPECT_FALSE(UnzipFile(archive.c_str(), target_.c_str())) << name;
    EXPECT_EQ(Tree(home_.path()), before) << name;
  }
  EXPECT_FALSE(fs::exists(home_.path() + "/elsewhere/x.txt"));
}

TEST_F(Unzip, SizeCapsAndLyingHeaders) {
  // In order: at most 3 entries, 1000 bytes for one entry and 1500 for all together. The next line
  // shows that exactly 1000 is still allowed.
  tools_testing::SetUnzipLimits({3, 1000, 1500});
  EXPECT_TRUE(UnzipFile(Archive({{"a", std::string(1000, 'a')}}).c_str(), target_.c_str()));
  // The total case has two entries of 800 bytes, each within its own cap, but 1600 together. The
  // last two claim 10 bytes for 100000 and 5 bytes for 3, so the size in the header cannot be
  // taken as the real one.
  struct Case {
    const char* why;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"entry over the cap", {{"big", std::string(1001, 'b')}}},
      {"total over the cap", {{"x", std::string(800, 'x')}, {"y", std::string(800, 'y')}}},
      {"too many entries", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}}},
      {"inflates beyond its header", {{"bomb", std::string(100000, 'z'), 10}}},
      {"inflates short of its header", {{"short", "abc", 5}}},
  };
  for (const Case& c : cases) {
    fs::remove_all(target_);
    EXPECT_FALSE(UnzipFile(Archive(c.entries).c_str(), target_.c_str())) << c.why;
    // A failed run may leave files behind, but none may be larger than the cap for one entry.
    for (const std::string& f : Tree(target_))
      EXPECT_LE(fs::file_size(target_ + "/" + f), 1000u) << c.why;
  }
  EXPECT_FALSE(fs::exists(target_ + "/bomb"));
}

TEST_F(Unzip, ArchivesThatInflateFarBeyondTheirSize) {
  // Zeros pack about a thousand to one; text of this mix about three to one.
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i * 7919) + " ";
  // These cases run with the default limits. A megabyte of zeros packs into about a kilobyte. In
  // the last case the ordinary text ahead of the zeros must not hide them.
  struct Case {
    const char* why;
    std::vector<ZipEntry> entries;
    bool ok;
  } cases[] = {
      {"ordinary content", {{"a.txt", text}, {"b.txt", "short"}}, true},
      {"a megabyte of zeros", {{"zeros", std::string(1 << 20, '\0')}}, false},
      {"zeros among ordinary files",
       {{"a.txt", text}, {"zeros", std::string(50 << 20, '\0')}},
       false},
  };
  for (const Case& c : cases) {
    fs::remove_all(target_);
    EXPECT_EQ(UnzipFile(Archive(c.entries).c_str(), target_.c_str()), c.ok) << c.why;
    if (!c.ok) {
      // a.txt comes first in the last archive and is fine by itself, yet it must not remain after
      // the refusal either.
      EXPECT_TRUE(Tree(target_).empty()) << c.why;
    }
  }
}

TEST_F(Unzip, UnreadableArchives) {
  // A missing file, a file without zip structure and a null path all end in a plain false.
  EXPECT_FALSE(UnzipFile((home_.path() + "/missing.zip").c_str(), target_.c_str()));
  std::string junk = home_.path() + "/junk.zip";
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a zip archive at all", f);
  std::fclose(f);
  EXPECT_FALSE(UnzipFile(junk.c_str(), target_.c_str()));
  EXPECT_FALSE(UnzipFile(nullptr, target_.c_str()));
}

}  // namespace
