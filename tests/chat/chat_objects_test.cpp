// Message and conversation classes: factories and their limits, conversions
// from stored rows, copies.
#include "chat_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat_fixture.h"
#include "chat_instance.h"

namespace {

using chattest::ChatRunning;
using chattest::WriteFile;
using quibrel::InstanceScope;

// Each test starts on an initialised library; the two tests that need it stopped call UnInit
// themselves partway through.
class ChatObjects : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    CQuibrel::Init();
  }
};

TEST_F(ChatObjects, TextFactoryRefusesOneByteOverTwiceTheLimit) {
  // The limit counts bytes, not characters. The cast comes before the doubling, so the product is
  // computed as size_t.
  size_t limit = 2 * static_cast<size_t>(COstrel::getTextMaxLength());
  std::string text(limit, 'a');
  // The factory hands over a raw pointer that the caller must delete, hence the unique_ptr. A null
  // session is accepted and becomes an empty sessionId.
  std::unique_ptr<TextMessage> fits(TextMessage::buildMsg(nullptr, text.c_str(), "emoji"));
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(std::string(fits->textContent), text);
  EXPECT_STREQ(fits->sessionId, "");
  EXPECT_STREQ(fits->senderId, "teacher1");
  EXPECT_EQ(fits->messageType, MESSAGE_TYPE_TEXT);
  EXPECT_EQ(fits->messageDirection, MESSAGE_DIRECTION_SEND);
  EXPECT_EQ(fits->messageStatus, MESSAGE_STATUS_NEW);
  // rfind with position 0 can match only at the start, so 0 means the id begins with "u1-".
  EXPECT_EQ(std::string(fits->messageId).rfind("u1-", 0), 0u);
  // Compared byte for byte: key order, the empty fields and the trailing newline all count, and
  // the factory's third argument turns up as text_type.
  EXPECT_STREQ(fits->extension,
               "{\"groupchatstate\":\"true\",\"headimgurl\":\"\",\"na\":\"teacher1\",\"room\":"
               "\"u1_r1\",\"systemSmg\":\"\",\"text_type\":\"emoji\"}\n");

  // One more byte makes limit + 1, the smallest length refused.
  text.push_back('a');
  EXPECT_EQ(TextMessage::buildMsg("s", text.c_str(), nullptr), nullptr);
  EXPECT_EQ(TextMessage::buildMsg("s", "", nullptr), nullptr);
  EXPECT_EQ(TextMessage::buildMsg("s", nullptr, nullptr), nullptr);
  // Null comes back here, although TextMessage above accepts a null first argument.
  EXPECT_EQ(CustomMessage::buildMsg(nullptr, "x"), nullptr);
}

TEST_F(ChatObjects, MediaFactoriesCopyIntoTheMediaFolderAndRefuseMissingSources) {
  std::string source = home_.path() + "/photo.jpeg";
  WriteFile(source, "0123456789");
  std::unique_ptr<ImageMessage> image(ImageMessage::buildMsg("bob", source.c_str()));
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->fileName, "photo.jpeg");
  EXPECT_EQ(image->fileSize, 10);
  std::string local = image->localPath;
  // The copy ends in .png although the source is a .jpeg; only fileName keeps the source's own
  // name.
  EXPECT_EQ(local.substr(local.size() - 4), ".png");
  EXPECT_EQ(testsupport::ReadFile(winbase::NativePath(local)), "0123456789");
  EXPECT_NE(std::string(image->thumbnailPath).find("thumbnail_"), std::string::npos);

  std::string missing = home_.path() + "/none.png";
  EXPECT_EQ(ImageMessage::buildMsg("bob", missing.c_str()), nullptr);
  EXPECT_EQ(FileMessage::buildMsg("bob", missing.c_str()), nullptr);
  EXPECT_EQ(AudioMessage::buildMsg("bob", missing.c_str(), 1), nullptr);
  EXPECT_EQ(VideoMessage::buildMsg("bob", missing.c_str(), 1), nullptr);

  // The duration bound is inclusive: maxVideo passes and maxVideo + 1 is refused, with the same
  // source both times, so the duration alone decides.
  int maxVideo = COstrel::getVideoMaxDuration();
  std::unique_ptr<VideoMessage> video(VideoMessage::buildMsg("bob", source.c_str(), maxVideo));
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->duration, maxVideo);
  EXPECT_EQ(VideoMessage::buildMsg("bob", source.c_str(), maxVideo + 1), nullptr);

  // A file must be smaller than the attachment limit.
  ostrel::registeredContext()->m_profile->m_mmsMaxSize = 10;
  // The source holds 10 bytes, equal to the limit just set, so this pins the comparison as strict.
  EXPECT_EQ(FileMessage::buildMsg("bob", source.c_str()), nullptr);
}

TEST_F(ChatObjects, MediaFactoriesNeedTheRunningLibrary) {
  std::string source = home_.path() + "/a.mp3";
  // The source really exists, so the null after UnInit can't be blamed on a missing file.
  WriteFile(source, "abc");
  CQuibrel::UnInit();
  EXPECT_EQ(AudioMessage::buildMsg("bob", source.c_str(), 1), nullptr);
  // Text factories need only the profile.
  std::unique_ptr<TextMessage> text(TextMessage::buildMsg("bob", "hi", nullptr));
  EXPECT_NE(text, nullptr);
}

TEST_F(ChatObjects, StoredRowsConvertToTheClassOfTheirType) {
  struct Case {
    int type;
    const char* mime;
    const char* expectedMime;
    bool converts;
  };
  // Types 0 and 13 sit just outside the accepted 1 to 12 and give null even with a valid mime. The
  // upper-case "TEXT" and "LIKE" show that the mime is lowered on conversion.
  const Case cases[] = {
      {1, "TEXT", "text", true},      {2, "image", "image", true},
      {3, "audio", "audio", true},    {4, "file", "file", true},
      {5, "local", "local", true},    {6, "custom", "custom", true},
      {7, "video", "video", true},    {8, "tip", "tip", true},
      {9, "tip", "tip", true},        {10, "LIKE", "like", true},
      {11, "profit", "profit", true}, {12, "groupchat", "groupchat", true},
      {0, "text", "", false},         {13, "text", "", false},
  };
  for (const Case& c : cases) {
    quibrel::MessageRecord r;
    r.messageType = c.type;
    r.mimeType = c.mime;
    r.messageId = "m";
    std::unique_ptr<QuibrelBaseMessage> m(quibrel::transformMessageObjectByMessageTable(r));
    ASSERT_EQ(m != nullptr, c.converts) << c.type;
    // Rows that don't convert stop here, so their empty expectedMime is never compared.
    if (!m) continue;
    EXPECT_STREQ(m->mimeType, c.expectedMime) << c.type;
    bool custom = dynamic_cast<CustomMessage*>(m.get()) != nullptr;
    bool tip = dynamic_cast<TipMessage*>(m.get()) != nullptr;
    bool local = dynamic_cast<LocalMessage*>(m.get()) != nullptr;
    // Types 10 to 12 must also pass as CustomMessage, and 8 and 9 share TipMessage. Types 1 to 4
    // and 7 must match none of the three casts.
    EXPECT_EQ(custom, c.type == 6 || c.type >= 10) << c.type;
    EXPECT_EQ(tip, c.type == 8 || c.type == 9) << c.type;
    EXPECT_EQ(local, c.type == 5) << c.type;
  }
}

TEST_F(ChatObjects, ImageRowsTakeTheirSizeFromTheExtensionWithoutAFileAndStayInTheMediaFolder) {
  quibrel::MessageRecord r;
  r.messageType = MESSAGE_TYPE_IMAGE;
  r.fileLocalName = "x.png";
  // One size is a JSON number and the other a string; both must parse, to 240 and 320. The test
  // writes no x.png the size could be read from.
  r.extension = "{\"height\":240,\"width\":\"320\"}";
  std::unique_ptr<QuibrelBaseMessage> m(quibrel::transformMessageObjectByMessageTable(r));
  auto* image = dynamic_cast<ImageMessage*>(m.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->height, 240);
  EXPECT_EQ(image->width, 320);
  EXPECT_NE(std::string(image->localPath).find("Image\\x.png"), std::string::npos);

  // A name that climbs out of the folder still yields an image object, but with an empty
  // localPath.
  r.fileLocalName = "..\\..\\secret";
  // The reset deletes the first message, so the image pointer dangles from here on; the next line
  // casts afresh.
  m.reset(quibrel::transformMessageObjectByMessageTable(r));
  EXPECT_STREQ(dynamic_cast<ImageMessage*>(m.get())->localPath, "");
}

TEST_F(ChatObjects, CopiesAreIndependentAndConversationsOwnTheirLastMessage) {
  auto* image = new ImageMessage;
  strcpy(image->fileName, "a.png");
  image->width = 7;
  ImageMessage copy(*image);
  strcpy(image->fileName, "b.png");
  EXPECT_STREQ(copy.fileName, "a.png");
  EXPECT_EQ(copy.width, 7);

  auto* group = new GroupChat;
  strcpy(group->remarkName, "class");
  // The group now owns the image, so the test must not delete it separately.
  group->lastMessage = image;
  // Cloned through a base pointer, yet the result must still be a GroupChat carrying an
  // ImageMessage, as the casts below check.
  std::unique_ptr<QuibrelBaseChat> cloned(quibrel::cloneChat(group));
  GroupChat assigned;
  assigned = *group;
  // Done before the checks on purpose: a clone or assignment that shared lastMessage would now
  // point at freed memory.
  delete static_cast<QuibrelBaseChat*>(group);  // deletes the image too

  auto* clonedGroup = dynamic_cast<GroupChat*>(cloned.get());
  ASSERT_NE(clonedGroup, nullptr);
  EXPECT_STREQ(clonedGroup->remarkName, "class");
  auto* last = dynamic_cast<ImageMessage*>(clonedGroup->lastMessage);
  ASSERT_NE(last, nullptr);
  // "b.png", because the clone was taken after the rename.
  EXPECT_STREQ(last->fileName, "b.png");
  ASSERT_NE(dynamic_cast<ImageMessage*>(assigned.lastMessage), nullptr);
  // Self-assignment must not free or clear the object's own data before copying from it.
  assigned = assigned;
  EXPECT_STREQ(assigned.remarkName, "class");
}

// The callbacks below are lambdas without captures, so they report through globals, which each run
// of the test resets first.
int g_failCode = 0;
int g_successes = 0;

TEST_F(ChatObjects, SingleChatLowersTheAccountAndRefusesTheUsersOwn) {
  g_failCode = 0;
  g_successes = 0;
  auto onFail = [](int code) { g_failCode = code; };
  auto onSuccess = [] { ++g_successes; };
  // The user is teacher1, so the refusal shows that the comparison ignores case.
  EXPECT_EQ(SingleChat::buildSingleChat("TEACHER1", onSuccess, onFail, 0), nullptr);
  EXPECT_EQ(g_failCode, CHAT_WITH_SELF);
  EXPECT_EQ(SingleChat::buildSingleChat("", onSuccess, onFail, 0), nullptr);
  EXPECT_EQ(g_failCode, CHAT_INVALID_PARAMETER);

  std::unique_ptr<SingleChat> chat(SingleChat::buildSingleChat("Bob", onSuccess, onFail, 0));
  ASSERT_NE(chat, nullptr);
  // Exactly one success: neither refusal above called onSuccess.
  EXPECT_EQ(g_successes, 1);
  EXPECT_STREQ(chat->sessionId, "bob");
  EXPECT_STREQ(chat->getSessionShowName(), "bob");
  EXPECT_EQ(chat->sessionType, SESSION_TYPE_SINGLE);
  // Opening again finds the same conversation, with one member row.
  std::unique_ptr<SingleChat> again(SingleChat::buildSingleChat("bob", onSuccess, onFail, 0));
  {
    InstanceScope scope;
    std::vector<quibrel::SessionMemberRecord> members;
    scope->store.members().queryOtherMembers("bob", &members);
    // An assert rather than an expect, because members[0] is read next.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].memberAccount, "bob");
  }

  CQuibrel::UnInit();
  // Clears the code left by the earlier refusal. With the library stopped, the same empty account
  // returns null without calling onFail, so it stays 0.
  g_failCode = 0;
  EXPECT_EQ(SingleChat::buildSingleChat("", onSuccess, onFail, 0), nullptr);
  EXPECT_EQ(g_failCode, 0);
}

TEST_F(ChatObjects, ConversationRowsRoundTripThroughObjects) {
  std::unique_ptr<GroupChat> group(GroupChat::initGroupChat("g1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->sessionType, SESSION_TYPE_GROUP);
  // With no remark name yet, the id serves as the shown name.
  EXPECT_STREQ(group->showName, "g1");
  EXPECT_STREQ(group->createrName, "teacher1");
  strcpy(group->remarkName, "Class 1");
  group->isTop = true;
  group->isEnableInvite = true;
  group->sessionMemberTotal = 12;
  InstanceScope scope;
  quibrel::SessionRecord row;
  // The object becomes a row, the row is stored, and initGroupChat then reads it back instead of
  // starting a fresh group.
  ASSERT_TRUE(quibrel::transformSessionTableByChatObject(scope->store, *group, &row));
  ASSERT_TRUE(scope->store.sessions().updateSession(row));
  // The scope above is still alive, so initGroupChat has to work on a thread that already holds
  // one.
  std::unique_ptr<GroupChat> reopened(GroupChat::initGroupChat("g1"));
  // Only remarkName was changed, so the shown name is derived from it on reopening.
  EXPECT_STREQ(reopened->showName, "Class 1");
  EXPECT_TRUE(reopened->isTop);
  EXPECT_TRUE(reopened->isEnableInvite);
  EXPECT_EQ(reopened->sessionMemberTotal, 12);
  EXPECT_EQ(GroupChat::initGroupChat(nullptr), nullptr);
}

}  // namespace
