// The chat library's door to the room: a pushed line or notice is held to
// the room's table of bounds before anything of it is stored, and what a
// member's content makes the library log goes at the member's rate.
#include "chat_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "OstrelRoomLog.h"
#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"
#include "temp_home.h"

namespace {

using chattest::ChatMsg;
using chattest::HostLog;
using chattest::Push;
using quibrel::InstanceScope;

class ChatGate : public chattest::ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    OstrelRoomForgetSenders();
    CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
    CQuibrel::Init();
  }
  int stored(const char* sessionId) {
    InstanceScope scope;
    return scope->store.messages().countMessagesBySessionID(sessionId);
  }
};

// A JSON string member of `bytes` bytes.
std::string Member(const char* key, size_t bytes) {
  return std::string(",\"") + key + "\":\"" + std::string(bytes, 'x') + "\"";
}

// Each line carries one field past its bound, beside a line within them all
// in the same push: the one is neither stored nor announced, the other is.
// (The service core passes messages of up to 100 KB; a line handed to the
// library directly may be larger still.)
TEST_F(ChatGate, ALineWithAFieldPastItsBoundIsNeitherStoredNorAnnounced) {
  const size_t mb = 90 * 1024;
  struct Case {
    const char* name;
    std::string line;
  };
  const std::string ext1mb = ",\"ext\":\"{\\\"na\\\":\\\"" + std::string(mb, 'n') + "\\\"}\"";
  const std::string urlExt = ",\"ext\":\"{\\\"na\\\":\\\"v\\\",\\\"headimgurl\\\":\\\"http://x/" +
                             std::string(4000, 'u') + "\\\"}\"";
  const std::string uidExt = ",\"ext\":\"{\\\"uid\\\":\\\"" + std::string(300, 'u') + "\\\"}\"";
  const Case cases[] = {
      {"90 KB id", ChatMsg("GMG", std::string(mb, 'i'), "bob", "text", "hi", ",\"group\":\"g1\"")},
      {"90 KB ext member",
       ChatMsg("GMG", "ext", "bob", "text", "hi", ",\"group\":\"g1\"" + ext1mb)},
      {"picture address", ChatMsg("GMG", "url", "bob", "text", "hi", ",\"group\":\"g1\"" + urlExt)},
      {"ext uid", ChatMsg("GMG", "uid", "bob", "text", "hi", ",\"group\":\"g1\"" + uidExt)},
      {"sender", ChatMsg("GMG", "snd", std::string(300, 's'), "text", "hi", ",\"group\":\"g1\"")},
      {"group", ChatMsg("GMG", "grp", "bob", "text", "hi", Member("group", 300))},
      {"file id",
       ChatMsg("GMG", "fid", "bob", "file", "", ",\"group\":\"g1\"" + Member("fid", 300))},
      {"file name",
       ChatMsg("GMG", "fnm", "bob", "file", "", ",\"group\":\"g1\"" + Member("filename", 300))},
      {"file text",
       ChatMsg("GMG", "fp", "bob", "file", "", ",\"group\":\"g1\"" + Member("fp", mb))},
  };
  std::unique_ptr<GroupChat> group(GroupChat::initGroupChat("g1"));
  int good = 0;
  for (const Case& c : cases) {
    HostLog::get().clear();
    const size_t refused = quibrel::refusedPushCount();
    const std::string fine = "fine-" + std::to_string(good++);
    Push({c.line, ChatMsg("GMG", fine, "bob", "text", "ok", ",\"group\":\"g1\"")});
    EXPECT_EQ(quibrel::refusedPushCount(), refused + 1) << c.name;
    auto got = HostLog::get().messages();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].messageId, fine) << c.name;
    EXPECT_EQ(stored("g1"), good) << c.name;
  }
  // A megabyte's id handed to the library's own entry.
  {
    std::string line =
        ChatMsg("GMG", std::string(size_t(1) << 20, 'm'), "bob", "text", "hi", ",\"group\":\"g1\"");
    std::vector<char*> texts{line.data()};
    quibrel::dictMessageInfo(&texts);
    EXPECT_EQ(stored("g1"), good);
  }
  // What a member's own client sends passes whole: a 255-byte id, a name of
  // 255 characters.
  const std::string id255(255, 'k');
  Push({ChatMsg("GMG", id255, "bob", "file", "", ",\"group\":\"g1\"" + Member("filename", 255))});
  EXPECT_EQ(stored("g1"), good + 1);
}

// A line's text is held to what the presenter's chat box holds (255 UTF-16
// units) before it is stored: a longer one is stored cut there, the cut
// marked with "…" within the bound; one at the bound is stored whole.
TEST_F(ChatGate, ALinesTextIsStoredWithinTheChatBoxsCharacters) {
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string han = "\xE5\xAD\x97", emoji = "\xF0\x9F\x98\x80", mark = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string text, stored;
  };
  const Case cases[] = {
      {"95 KB", std::string(95 * 1024, 'x'), std::string(254, 'x') + mark},
      {"255 characters", repeat(han, 255), repeat(han, 255)},
      {"256 characters", repeat(han, 256), repeat(han, 254) + mark},
      {"emoji", repeat(emoji, 200), repeat(emoji, 127) + mark},
  };
  std::unique_ptr<GroupChat> group(GroupChat::initGroupChat("g1"));
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "text-" + std::to_string(n++);
    Push({ChatMsg("GMG", id, "bob", "text", c.text, ",\"group\":\"g1\"")});
    InstanceScope scope;
    quibrel::MessageRecord r;
    ASSERT_TRUE(scope->store.messages().findMessageByMessageID(id.c_str(), &r)) << c.name;
    EXPECT_EQ(r.textContent, c.stored) << c.name;
    EXPECT_LE(PushUtf16Units(r.textContent), 255u) << c.name;
  }
}

// A member plants a refusal, then pushes 10,000 lines of a kind the library
// does not take, each naming a kind of 4,000 characters that a log shows by
// their codes: the warnings on disk still hold the first refusal, and the
// lines left out are counted in those written.
TEST_F(ChatGate, AMembersFloodOfBadLinesLeavesItsFirstRefusalInTheWarnings) {
  COstrel::setDebugMode(true);
  Push({ChatMsg("MMS", "twice", "eve", "text", "a"), ChatMsg("MMS", "twice", "eve", "text", "a")});
  std::string mime;
  for (int i = 0; i < 2000; ++i) mime += "\\u0085";
  // Fifty lines a push keep a push within what the service core reads.
  for (int push = 0; push < 200; ++push) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i)
      lines.push_back(ChatMsg("MMS", "bad-" + std::to_string(push * 50 + i), "eve", mime, "x"));
    Push(lines);
  }
  COstrel::setDebugMode(false);
  const std::string folder = home_.logs() + "/Warnings";
  std::string warnings;
  for (const std::string& f : testsupport::ListFiles(folder))
    warnings += testsupport::ReadFile(folder + "/" + f);
  EXPECT_NE(warnings.find("messageID = twice is already Exist!!!"), std::string::npos);
  EXPECT_NE(warnings.find("more left out before"), std::string::npos);
  // Each second writes one line of the member's: a few kilobytes in all.
  EXPECT_LT(warnings.size(), size_t(256) << 10);
  EXPECT_EQ(stored("eve"), 1);
}

// The log files of the folder (its earlier generations too), one text.
std::string LogsOf(const std::string& folder) {
  std::string all;
  for (const std::string& f : testsupport::ListFiles(folder)) all += testsupport::ReadFile(folder + "/" + f);
  return all;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A room of thousands of members joining, each one another sender, and a
// member who names itself anew in each line it sends: the log takes a few
// of their lines a second, not one for each.
TEST_F(ChatGate, ManySendersTogetherWriteAFewLinesASecond) {
  COstrel::setDebugMode(true);
  const auto start = std::chrono::steady_clock::now();
  for (int push = 0; push < 40; ++push) {
    std::vector<std::string> notices;
    for (int i = 0; i < 100; ++i) {
      const std::string who = "joiner-" + std::to_string(push * 100 + i);
      notices.push_back("{\"ptype\":\"1\",\"type\":\"JMG\",\"group\":\"room\",\"srcname\":\"" +
                        who + "\",\"join\":\"" + who + "\"}");
    }
    Push(notices);
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
      lines.push_back(ChatMsg("MMS", "x", "eve-" + std::to_string(push * 100 + i), "bad", "x"));
    Push(lines);
  }
  quibrel::waitGroupNoticesIdle(60000);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - start)
                           .count() +
                       1;
  COstrel::setDebugMode(false);
  const std::string logs = home_.logs();
  const std::string log = LogsOf(logs);
  // Five a second of the room's notices, fifty a second of all senders'.
  EXPECT_LE(Count(log, "msgType from group room"), size_t(5 * seconds));
  EXPECT_LE(Count(log, "dictMessageInfo msgType from"), size_t(50 * seconds));
  EXPECT_EQ(Count(log, "msgType from joiner-"), 0u);
  // Twenty refusals a second of all senders'.
  EXPECT_LE(Count(LogsOf(logs + "/Warnings"), "Does not support mimeType"), size_t(20 * seconds));
  EXPECT_GE(Count(LogsOf(logs + "/Warnings"), "Does not support mimeType"), 1u);
}

}  // namespace
