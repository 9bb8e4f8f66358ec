/*
 * Checks how chat settings and forward counts are kept in INI files under the user's data folder.
 * Constructing a ChatSettings loads the files, or creates the config on a first start, and the
 * static QuibrelConfigManager calls act on whichever object bindActiveSettings was last given. The
 * tests therefore bind an object, change it through the manager, unbind it before it is destroyed,
 * and then read the file back through the profile functions. Building a second object over the
 * same folder stands for a restart.
 */
#include "chat_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "Quibrel.h"
#include "chat_fixture.h"
#include "winbase/paths.h"
#include "winbase/profile.h"
#include "winbase/profile_keys.h"

using namespace quibrel;

namespace {

class Settings : public chattest::LoggedIn {
 protected:
  std::string ini(const char* file = kChatConfigFile) const { return userFolder() + "/" + file; }
  std::string value(const char* key, const char* file = kChatConfigFile) const {
    char out[256] = {0};
    GetPrivateProfileStringA(kChatConfigSection, key, "<none>", out, sizeof(out),
                             ini(file).c_str());
    return out;
  }
  std::vector<std::string> keys(const char* file = kChatConfigFile) const {
    return winbase::GetPrivateProfileKeys(kChatConfigSection, ini(file).c_str());
  }
};

}  // namespace

TEST_F(Settings, FirstStartWritesAllFlagsOnAndMakesTheFolders) {
  ChatSettings settings;
  // The whole list is compared, so an extra key fails the test as surely as a missing one.
  EXPECT_EQ(keys(), (std::vector<std::string>{"ZephalIsEarphonePlayModel", "ZephalIsOpenMMSReceive",
                                              "ZephalIsOpenMMSShake", "ZephalIsOpenMMSSound"}));
  for (const auto& k : keys()) EXPECT_EQ(value(k.c_str()), "1") << k;
  for (const char* sub : {"Image", "Voice", "File", "Video", "SessionBGImage"})
    EXPECT_TRUE(PathFileExistsA((userFolder() + "/ZephalSDK Files/" + sub).c_str())) << sub;
  EXPECT_EQ(winbase::NativePath(settings.userFolder()), userFolder());
}

TEST_F(Settings, AHandEditedFileKeepsItsExtraKeys) {
  // The folder has to exist first, as ofstream does not create directories. The temporary stream
  // closes at the end of its statement, so the text is on disk before ChatSettings reads it.
  winbase::CreateFolders(userFolder());
  std::ofstream(ini()) << "[chatconfig]\r\nZephalIsOpenMMSShake=0\r\nMyOwnKey=kept value\r\n"
                       << "[other]\r\nx=1\r\n";
  ChatSettings settings;
  // The one flag the file gives is kept, while the flags it lacks start as on and are added to the
  // file.
  EXPECT_FALSE(settings.NoticedByVibrate);
  EXPECT_TRUE(settings.NoticeBySound);
  EXPECT_EQ(value("ZephalIsOpenMMSSound"), "1");
  bindActiveSettings(&settings);
  EXPECT_TRUE(QuibrelConfigManager::setNoticeBySound(false));
  EXPECT_FALSE(QuibrelConfigManager::getNoticeBySound());
  bindActiveSettings(nullptr);
  EXPECT_EQ(value("ZephalIsOpenMMSSound"), "0");
  EXPECT_EQ(value("ZephalIsOpenMMSShake"), "0");
  EXPECT_EQ(value("ZephalIsOpenMMSReceive"), "1");
  EXPECT_EQ(value("MyOwnKey"), "kept value");
  char other[8] = {0};
  GetPrivateProfileStringA("other", "x", "", other, sizeof(other), ini().c_str());
  EXPECT_STREQ(other, "1");
}

// Settings are loaded at every login: a file that already holds them is read,
// not written again; the first start and a changed flag write it once.
TEST_F(Settings, LoadingUnchangedSettingsDoesNotRewriteTheFile) {
  // Detects a write by the file's identity: saving puts a new file in place of the old, as the
  // last inode check shows, so an unchanged inode means nothing was saved. A missing file gives 0.
  auto inode = [&] {
    struct stat st {};
    return ::stat(ini().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  { ChatSettings first; }
  const ino_t written = inode();
  ASSERT_NE(written, 0u);
  {
    ChatSettings again;
    EXPECT_TRUE(again.loadSettings());
    EXPECT_TRUE(again.saveSettings());
  }
  EXPECT_EQ(inode(), written);

  ChatSettings settings;
  bindActiveSettings(&settings);
  EXPECT_TRUE(QuibrelConfigManager::setNoticeBySound(false));
  bindActiveSettings(nullptr);
  EXPECT_NE(inode(), written);
  EXPECT_EQ(value("ZephalIsOpenMMSSound"), "0");
}

// With nothing bound, getters return false or null and setters return false. A false flag can thus
// mean either "off" or "not bound"; for the ring sound, null means not bound, while an empty
// string means no sound is set.
TEST_F(Settings, ManagerRefusesWhileNotInitialised) {
  EXPECT_FALSE(QuibrelConfigManager::getNoticeBySound());
  EXPECT_FALSE(QuibrelConfigManager::setVoicePlayModel(true));
  EXPECT_EQ(QuibrelConfigManager::getNotifyRingUri(), nullptr);
  char ring[] = "ring.wav";
  EXPECT_FALSE(QuibrelConfigManager::setNotifyRingUri(ring));

  auto settings = std::make_unique<ChatSettings>();
  bindActiveSettings(settings.get());
  EXPECT_TRUE(QuibrelConfigManager::setNotifyRingUri(ring));
  EXPECT_STREQ(QuibrelConfigManager::getNotifyRingUri(), "ring.wav");
  EXPECT_TRUE(QuibrelConfigManager::setNotifyRingUri(nullptr));
  EXPECT_STREQ(QuibrelConfigManager::getNotifyRingUri(), "");
  EXPECT_TRUE(QuibrelConfigManager::setNotifyRingUri(ring));
  // The sound is not persisted: new settings start without it.
  settings = std::make_unique<ChatSettings>();
  // The assignment above destroys the object that was bound, so the new one must be bound before
  // the manager is called again.
  bindActiveSettings(settings.get());
  EXPECT_STREQ(QuibrelConfigManager::getNotifyRingUri(), "");
  bindActiveSettings(nullptr);
}

TEST_F(Settings, ForwardCountsSurviveARestartAndHostileNames) {
  // These names clash with INI syntax (equals sign, brackets, semicolon, line breaks, outer
  // spaces), differ only in case, or are not ASCII. Used raw as keys they could merge or break the
  // file, so each is encoded.
  const std::vector<std::string> names = {"photo.png",    "Photo.png", "a=b.png",  "[evil].png",
                                          "two\r\nlines", ";comment",  " padded ", "照片.jpg"};
  {
    ChatSettings settings;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(settings.countFileTranspond("photo.png"), i);
    for (size_t i = 1; i < names.size(); ++i)
      EXPECT_EQ(settings.countFileTranspond(names[i].c_str()), 1) << names[i];
    // Null is answered with -1 and adds no key, so the file ends with exactly eight keys for the
    // eight names.
    EXPECT_EQ(settings.countFileTranspond(nullptr), -1);
  }
  // Every key in the file decodes back to its own name, and the sections stay intact.
  std::vector<std::string> fileKeys = keys(kForwardCountsFile);
  ASSERT_EQ(fileKeys.size(), names.size());
  for (const auto& k : fileKeys) {
    std::string name;
    EXPECT_TRUE(decodeIniKey(k, &name)) << k;
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << k;
  }
  EXPECT_EQ(value(encodeIniKey("photo.png").c_str(), kForwardCountsFile), "3");

  // Counting resumes from the file: three earlier forwards of photo.png make this the fourth, and
  // the single one of the two-line name makes its next the second.
  ChatSettings restarted;
  EXPECT_EQ(restarted.countFileTranspond("photo.png"), 4);
  EXPECT_EQ(restarted.countFileTranspond("two\r\nlines"), 2);
}

TEST_F(Settings, AHostileUserNameStaysInsideTheUsersFolder) {
  chattest::LogIn("../../etc");
  std::string folder = winbase::NativePath(getUserDataFolder());
  std::string parent = home_.localAppData() + "/" + winbase::ProgramName() + "/ZephalSDK/";
  // The folder must begin with the expected parent, and what follows must be one safe path
  // component, so the dots and slashes of the name cannot lead out of it.
  ASSERT_EQ(folder.compare(0, parent.size(), parent), 0) << folder;
  EXPECT_TRUE(winbase::IsSafePathComponent(folder.substr(parent.size())));

  chattest::LogIn("");
  EXPECT_EQ(getUserDataFolder(), "");
  ChatSettings settings;
  // Without a data folder the object can still be constructed, but loading and saving both report
  // failure.
  EXPECT_FALSE(settings.loadSettings());
  EXPECT_FALSE(settings.saveSettings());
}
