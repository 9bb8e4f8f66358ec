// The forward counts of received and forwarded files: a member's file lines
// cost the receiving thread no disk work, the counts are written a bounded
// number of times, hold a bounded number of names, and a counts file of any
// length is read in one pass.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_settings.h"
#include "winbase/clock.h"
#include "winbase/profile_keys.h"

namespace {

using chattest::ChatMsg;
using chattest::Push;
using quibrel::kChatConfigSection;
using quibrel::kForwardCountsFile;
using quibrel::kForwardCountsKept;

// Counts the times a file of a folder is written whole: closed after a write,
// or put in place by a rename.
class FileWrites {
 public:
  FileWrites(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FileWrites() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  size_t Count() {
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = read(fd_, buf, sizeof(buf))) > 0;)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && name_ == e->name) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    return count_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  size_t count_ = 0;
};

class ForwardCounts : public chattest::ChatRunning {
 protected:
  std::string countsFile() const { return userFolder() + "/" + kForwardCountsFile; }
  std::vector<std::string> fileKeys() const {
    return winbase::GetPrivateProfileKeys(kChatConfigSection, countsFile().c_str());
  }
};

// 3,000 file lines of one member, each naming another file, 100 a push,
// while no time passes: the counts file is written once as the first comes
// and once more as the library ends, and holds the newest names only.
TEST_F(ForwardCounts, ThreeThousandFileLinesCostABoundedNumberOfFileWrites) {
  CQuibrel::Init();
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("g1"));
  FileWrites writes(userFolder(), kForwardCountsFile);
  ASSERT_TRUE(writes.ok());
  winbase::Clock::UseVirtual(true);
  for (int push = 0; push < 30; ++push) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(push * 100 + i);
      lines.push_back(ChatMsg("GMG", "f" + n, "eve", "file", "",
                              ",\"group\":\"g1\",\"filename\":\"file-" + n + ".pdf\""));
    }
    Push(lines);
  }
  CQuibrel::UnInit();
  winbase::Clock::UseVirtual(false);
  EXPECT_LE(writes.Count(), 2u);
  const std::vector<std::string> keys = fileKeys();
  EXPECT_EQ(keys.size(), kForwardCountsKept);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), "file-2999.pdf");
  EXPECT_EQ(keys.front(), "file-" + std::to_string(3000 - kForwardCountsKept) + ".pdf");
}

// A counts file of 100,000 names (and lines of other shapes among them) is
// read once, in one pass, and the newest names are kept; a file longer than
// any the counts write is not read at all.
TEST_F(ForwardCounts, AHundredThousandNameFileIsReadInOnePass) {
  { quibrel::ChatSettings made; }  // the user's folder
  std::string text = "[other]\r\nx.png=9\r\n[ChatConfig]\r\n";
  for (int i = 0; i < 100000; ++i) {
    text += "name-" + std::to_string(i) + ".png=" + std::to_string(i % 7 + 1) + "\r\n";
    if (i % 1000 == 0) text += ";note\r\n=3\r\nbad key=2\r\nnoequals\r\n";
  }
  chattest::WriteFile(countsFile(), text);
  const size_t reads = quibrel::forwardCountsFileReads();
  {
    quibrel::ChatSettings settings;
    EXPECT_EQ(quibrel::forwardCountsFileReads(), reads + 1);
    EXPECT_EQ(settings.forwardCountKeys(), kForwardCountsKept);
    EXPECT_EQ(settings.countFileTranspond("name-99999.png"), 99999 % 7 + 2);
    EXPECT_EQ(settings.countFileTranspond("name-0.png"), 1);
    EXPECT_EQ(settings.countFileTranspond("x.png"), 1);
  }
  EXPECT_EQ(fileKeys().size(), kForwardCountsKept);

  chattest::WriteFile(countsFile(), std::string(quibrel::kForwardCountsFileBytes + 1, '\n'));
  quibrel::ChatSettings refused;
  EXPECT_EQ(refused.forwardCountKeys(), 0u);
}

}  // namespace
