#include "winbase/dataprotect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "temp_home.h"
#include "winbase/error.h"

TEST(DataProtection, SealsRoundTripsAndRefusesTampering) {
  testsupport::TempHome home;
  std::string sealed = winbase::ProtectString("s3cret-密码");
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_NE(winbase::ProtectString("s3cret-密码"), sealed);  // a fresh nonce each time
  std::string plain;
  ASSERT_TRUE(winbase::UnprotectString(sealed, &plain));
  EXPECT_EQ(plain, "s3cret-密码");

  std::string tampered = sealed;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(winbase::UnprotectString(tampered, &plain));
  EXPECT_FALSE(winbase::UnprotectString("plain text", &plain));

  struct stat st;
  ASSERT_EQ(::stat((home.localAppData() + "/talvenor-keys/data-protection.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home.localAppData() + "/talvenor-keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DataProtection, AShortKeyFileIsReplacedOnlyWhileNothingWasSealed) {
  testsupport::TempHome home;
  std::string folder = home.localAppData() + "/talvenor-keys";
  std::string keyPath = folder + "/data-protection.key";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  auto writeKey = [&](const std::string& bytes) {
    { std::ofstream(keyPath, std::ios::binary | std::ios::trunc) << bytes; }
    ::chmod(keyPath.c_str(), 0600);
  };

  // A key file left empty by a crash: opening never makes a key; sealing replaces it.
  writeKey("");
  std::string plain;
  EXPECT_FALSE(
      winbase::UnprotectString("dp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", &plain));
  EXPECT_EQ(std::filesystem::file_size(keyPath), 0u);
  std::string sealed = winbase::ProtectString("token");
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(std::filesystem::file_size(keyPath), 32u);
  ASSERT_TRUE(winbase::UnprotectString(sealed, &plain));
  // The key was written beside and renamed into place: nothing else is left.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".data-protection.key."), std::string::npos);

  // Damaged after it sealed a value: an error, and the file stays for whoever can mend it.
  writeKey("short");
  SetLastError(0);
  EXPECT_EQ(winbase::ProtectString("token"), "");
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_FALSE(winbase::UnprotectString(sealed, &plain));
  EXPECT_EQ(testsupport::ReadFile(keyPath), "short");
}
