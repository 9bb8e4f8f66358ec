/*
 * Feeds reply texts of the long push to ostrel::dispatchLongPushPayload and checks which of the
 * two callbacks gets which message, in what form and order. OnChat and OnCustom copy what they are
 * given into file-level vectors, which the fixture empties and registers anew before each test.
 * The tests read those vectors straight after the call, with no wait, so they rely on the
 * callbacks running inside it. The last two tests turn debug mode on in a temporary home and read
 * the log files as well.
 */
#include "long_push_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrel.h"
#include "OstrelRoomLog.h"
#include "debug_log.h"
#include "temp_home.h"

namespace {

std::vector<std::string> g_chat, g_custom;
// Gets one entry for each callback call, not for each message, so it shows both the order of the
// lists and that each came in a single call.
std::vector<std::string> g_order;

void OnChat(std::vector<char*>* list) {
  // The text is copied into a std::string, so the record does not depend on the pointers living on
  // after the callback.
  for (char* m : *list) g_chat.push_back(m);
  g_order.push_back("chat");
}
void OnCustom(std::vector<char*>* list) {
  for (char* m : *list) g_custom.push_back(m);
  g_order.push_back("custom");
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_chat.clear(), g_custom.clear(), g_order.clear();
    COstrel::SetChatNotification(OnChat);
    COstrel::SetReceivedCustomUserMsg(OnCustom);
  }
  void TearDown() override {
    COstrel::SetChatNotification(nullptr);
    COstrel::SetReceivedCustomUserMsg(nullptr);
    COstrel::setDebugMode(false);
    ostrel::resetMainLogPath();
  }
};

}  // namespace

TEST_F(Dispatch, SortsByKindChatListFirst) {
  // A and C have kind "1" and go to chat, B has "0" and goes to custom. Kind "2", the bare number
  // 7 and the object without a "ptype" reach neither list.
  ostrel::dispatchLongPushPayload(
      "{\"errcode\":0,\"result\":{\"msg\":[{\"ptype\":\"1\",\"id\":\"A\"},{\"ptype\":\"0\","
      "\"id\":\"B\"},{\"ptype\":\"1\",\"id\":\"C\"},{\"ptype\":\"2\",\"id\":\"D\"},7,{}]}}");
  ASSERT_EQ(g_chat.size(), 2u);
  // The text is written anew, not cut from the payload: "id" now stands before "ptype", and a
  // newline ends it.
  EXPECT_EQ(g_chat[0], "{\"id\":\"A\",\"ptype\":\"1\"}\n");
  EXPECT_EQ(g_chat[1], "{\"id\":\"C\",\"ptype\":\"1\"}\n");
  ASSERT_EQ(g_custom.size(), 1u);
  EXPECT_EQ(g_custom[0], "{\"id\":\"B\",\"ptype\":\"0\"}\n");
  EXPECT_EQ(g_order, (std::vector<std::string>{"chat", "custom"}));
}

TEST_F(Dispatch, StringResultEqualsObjectForm) {
  // Here "result" is a string that itself holds JSON, so it has to be parsed a second time before
  // "msg" can be found.
  ostrel::dispatchLongPushPayload(
      "{\"result\":\"{\\\"msg\\\":[{\\\"ptype\\\":\\\"0\\\",\\\"a\\\":1},{\\\"ptype\\\":\\\"0\\\","
      "\\\"a\\\":2}]}\"}");
  ASSERT_EQ(g_custom.size(), 2u);
  EXPECT_EQ(g_custom[0], "{\"a\":1,\"ptype\":\"0\"}\n");
  EXPECT_EQ(g_custom[1], "{\"a\":2,\"ptype\":\"0\"}\n");
}

TEST_F(Dispatch, PunctuationEscapesAndCjkArriveIntact) {
  // The second custom message holds a backslash followed by the text u3002:
  // no escape, so it arrives as it was and still whole JSON.
  ostrel::dispatchLongPushPayload(
      "{\"result\":{\"msg\":[{\"ptype\":\"0\",\"t\":\"好\\u3002\"},{\"ptype\":\"1\",\"t\":"
      "\"中\"},{\"ptype\":\"0\",\"t\":\"x\\\\u3002\"}]}}");
  ASSERT_EQ(g_custom.size(), 2u);
  EXPECT_NE(g_custom[0].find("好。"), std::string::npos) << g_custom[0];
  EXPECT_EQ(g_custom[1], "{\"ptype\":\"0\",\"t\":\"x\\\\u3002\"}\n");
  ASSERT_EQ(g_chat.size(), 1u);
  EXPECT_NE(g_chat[0].find("中"), std::string::npos);
}

TEST_F(Dispatch, MalformedAndHostileInputIsDropped) {
  const char* payloads[] = {
      "not json",
      "{\"result\":\"{broken\"}",
      "{\"result\":{\"msg\":{\"ptype\":\"0\"}}}",
      "{\"result\":{\"msg\":[]}}",
      "{\"result\":{}}",
      "{\"result\":{\"msg\":[{\"ptype\":99999999999999999999}]}}",
      "{\"result\":{\"msg\":[{\"ptype\":\"99999999999999999999\"}]}}",
      "",
  };
  for (const char* p : payloads) ostrel::dispatchLongPushPayload(p);
  ostrel::dispatchLongPushPayload(nullptr);
  EXPECT_TRUE(g_chat.empty());
  // A numeric "ptype" beyond int range reads as kind 0; the huge text is no known kind.
  ASSERT_EQ(g_custom.size(), 1u);
  EXPECT_NE(g_custom[0].find("\"ptype\":1e+20"), std::string::npos) << g_custom[0];
}

// Skipped whole, and told at the sender's rate: one member's pushes of
// oversized messages write one warning a second.
TEST_F(Dispatch, OversizedMessageSkippedNotCut) {
  testsupport::TempHome home;
  COstrel::setDebugMode(true);
  OstrelRoomForgetSenders();
  const std::string big = "{\"ptype\":\"1\",\"srcname\":\"eve\",\"t\":\"" +
                          std::string(120000, 'x') + "\"},";
  std::string list;
  for (int i = 0; i < 7; ++i) list += big;
  const std::string payload = "{\"result\":{\"msg\":[" + list + "{\"ptype\":\"1\",\"t\":\"small\"}]}}";
  ostrel::dispatchLongPushPayload(payload.c_str());
  ASSERT_EQ(g_chat.size(), 1u);
  EXPECT_NE(g_chat[0].find("small"), std::string::npos);
  const std::string folder = home.logs() + "/Warnings";
  std::string warnings;
  for (const std::string& f : testsupport::ListFiles(folder))
    warnings += testsupport::ReadFile(folder + "/" + f);
  // 120037 is the 120000 letters, 36 characters of JSON around them (the comma between messages
  // not counted) and the closing newline.
  const size_t first = warnings.find("skips a message of 120037 bytes");
  ASSERT_NE(first, std::string::npos) << warnings;
  // Seven messages from one sender are skipped, yet a second warning must not be found. The small
  // message after them still arrives.
  EXPECT_EQ(warnings.find("skips a message", first + 1), std::string::npos) << warnings;
}

TEST_F(Dispatch, OnlyUnknownKindsWarnWithoutCustomCallback) {
  testsupport::TempHome home;
  COstrel::SetReceivedCustomUserMsg(nullptr);
  COstrel::setDebugMode(true);
  // Kind "2" belongs to neither list, but with no custom callback set it is enough to bring the
  // warning.
  ostrel::dispatchLongPushPayload("{\"result\":{\"msg\":[{\"ptype\":\"2\"}]}}");
  EXPECT_TRUE(g_chat.empty());
  EXPECT_TRUE(g_custom.empty());
  auto files = testsupport::ListFiles(home.logs());
  ASSERT_EQ(files.size(), 1u);
  std::string log = testsupport::ReadFile(home.logs() + "/" + files[0]);
  EXPECT_NE(log.find("didReceivedCustomUserMsg: do not implement delegate!!!"), std::string::npos);
}
