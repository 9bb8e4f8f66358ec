#include "winbase/dataprotect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_home.h"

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
