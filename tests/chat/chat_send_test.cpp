// The send pipeline against the fake service.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"

namespace {

using chattest::ChatRunning;
using chattest::HostLog;
using quibrel::InstanceScope;
using testsupport::FakeReply;

constexpr const char* kSendPath = "/lb/message/send";
constexpr const char* kSendMmsPath = "/lb/message/sendMms";

// Fixture whose two send paths succeed by default. Sends are judged from two sides: the requests
// the fake service recorded and the row left in the store. sendChatMsg's outcome is read from that
// row, which is settled by the time the call returns.
class ChatSend : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    service_.reply(kSendPath, FakeReply{200, "{\"errcode\":0}"});
    service_.reply(kSendMmsPath, FakeReply{200, "{\"errcode\":0,\"fileid\":\"F77\"}"});
    CQuibrel::Init();
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // For an unknown id the test fails, naming the id, and goes on with a default record.
  quibrel::MessageRecord row(const char* messageId) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    EXPECT_TRUE(scope->store.messages().findMessageByMessageID(messageId, &r)) << messageId;
    return r;
  }

  // Sends a text and returns its id.
  std::string sendText(const char* sessionId, const char* text) {
    // The message object lives only for this call; its id is copied into the returned string
    // before the object is freed, so callers find the row by id afterwards.
    std::unique_ptr<TextMessage> m(TextMessage::buildMsg(sessionId, text, nullptr));
    QuibrelMessageManager::sendChatMsg(m.get());
    return m->messageId;
  }
};

TEST_F(ChatSend, TextIntoTheRoomGroupPostsItsFieldsAndEndsSent) {
  CQuibrel::SetdidUpdateChatSessionInfo(HostLog::onChatInfo);
  CQuibrel::Init();
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  // The percent sequences would be altered if the text were ever used as a format string; the
  // check on the posted text requires them back unchanged.
  std::string id = sendText("u1_r1", "50% off %s %n");

  auto posts = service_.requestsTo(kSendPath);
  ASSERT_EQ(posts.size(), 1u);
  const auto& p = posts[0].params;
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(p.at("gid"), "u1_r1");
  // A group message is addressed by gid alone. A one-to-one message has a dest as well, and its
  // gid still names the room.
  EXPECT_EQ(p.count("dest"), 0u);
  EXPECT_EQ(p.at("mime"), "text");
  EXPECT_EQ(p.at("id"), id);
  EXPECT_EQ(p.at("ptype"), "1");
  EXPECT_EQ(p.at("text"), "50% off %s %n");
  EXPECT_EQ(p.at("ss"), "S");
  // Only this fragment of ext is looked for, so other fields may stand beside it.
  EXPECT_NE(p.at("ext").find("\"room\":\"u1_r1\""), std::string::npos);

  quibrel::MessageRecord r = row(id.c_str());
  EXPECT_EQ(r.messageStatus, MESSAGE_STATUS_SENT);
  EXPECT_EQ(r.senderId, "teacher1");
  InstanceScope scope;
  quibrel::SessionRecord session;
  ASSERT_TRUE(scope->store.sessions().findSessionBySessionID("u1_r1", &session));
  EXPECT_EQ(session.lastMsgId, id);
  // The conversation was announced when the message entered "sending".
  EXPECT_EQ(HostLog::get().chatInfo, std::vector<std::string>{"u1_r1"});
}

// Covers a peer with a stored conversation, one without, and no peer at all. The first two must
// post with the right dest; the third must leave a failed row and no request, so two posts are
// expected from three sends.
TEST_F(ChatSend, OneToOneMessagesNameTheirPeer) {
  std::unique_ptr<SingleChat> bob(SingleChat::buildSingleChat("bob", nullptr, nullptr, 0));
  sendText("bob", "to a stored conversation");
  sendText("carol", "to a conversation not stored");
  std::unique_ptr<TextMessage> nobody(TextMessage::buildMsg(nullptr, "to nobody", nullptr));
  QuibrelMessageManager::sendChatMsg(nobody.get());

  auto posts = service_.requestsTo(kSendPath);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].params.at("dest"), "bob");
  EXPECT_EQ(posts[0].params.at("gid"), "u1_r1");
  EXPECT_EQ(posts[1].params.at("dest"), "carol");
  // Without an addressee nothing goes out: it would reach the whole room.
  EXPECT_EQ(row(nobody->messageId).messageStatus, MESSAGE_STATUS_SEND_FAILED);
}

TEST_F(ChatSend, RefusedSendsEndFailed) {
  // This reply serves one request, then the standing success from SetUp applies again: the first
  // post gets 1006, the re-send gets 0. Both come with HTTP 200, so it is errcode that decides the
  // failure.
  service_.replyOnce(kSendPath, FakeReply{200, "{\"errcode\":1006}"});
  std::string refused = sendText("bob", "a");
  EXPECT_EQ(row(refused.c_str()).messageStatus, MESSAGE_STATUS_SEND_FAILED);
  // A refusal must also end the in-flight state, not just mark the row as failed.
  EXPECT_FALSE(quibrel::isSendInFlight(refused.c_str()));

  // A re-send posts the stored row again; its reply settles it.
  EXPECT_EQ(QuibrelMessageManager::reSendChatMsg(refused.c_str()), CHAT_SUCCESS);
  EXPECT_EQ(row(refused.c_str()).messageStatus, MESSAGE_STATUS_SENT);
  EXPECT_EQ(service_.requestsTo(kSendPath).size(), 2u);
}

TEST_F(ChatSend, AnImagePostsMultipartWithItsFileAndKeepsTheFileId) {
  std::string source = home_.path() + "/pic.png";
  // Seven bytes of content, which is where the expected size part of "7" comes from. The filename
  // part is the last component of the path, not the whole path.
  chattest::WriteFile(source, "PNGDATA");
  std::unique_ptr<ImageMessage> image(ImageMessage::buildMsg("bob", source.c_str()));
  ASSERT_NE(image, nullptr);
  QuibrelMessageManager::sendChatMsg(image.get());

  auto posts = service_.requestsTo(kSendMmsPath);
  ASSERT_EQ(posts.size(), 1u);
  const auto& post = posts[0];
  const testsupport::RecordedPart* file = post.part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->content, "PNGDATA");
  ASSERT_NE(post.part("ptype"), nullptr);
  EXPECT_EQ(post.part("ptype")->content, "2");
  EXPECT_EQ(post.part("filename")->content, "pic.png");
  EXPECT_EQ(post.part("size")->content, "7");
  EXPECT_EQ(post.part("dest")->content, "bob");
  // An image has no duration, and the part is left out rather than sent empty.
  EXPECT_EQ(post.part("duration"), nullptr);
  quibrel::MessageRecord r = row(image->messageId);
  EXPECT_EQ(r.messageStatus, MESSAGE_STATUS_SENT);
  // The id comes from the service's reply and must reach the stored row, not just the message in
  // memory.
  EXPECT_EQ(r.fileId, "F77");
}

TEST_F(ChatSend, NothingGoesOutForLocalMessagesUnknownIdsOrAStoppedLibrary) {
  std::unique_ptr<LocalMessage> local(LocalMessage::buildTipMsg("bob", "tip", "x"));
  QuibrelMessageManager::sendChatMsg(local.get());
  EXPECT_EQ(QuibrelMessageManager::reSendChatMsg("nope"), CHAT_MMS_NOTEXIST);
  // The two failures differ: a running library returns an allocated empty string for an unknown
  // id, a stopped one returns null. A caller has to handle both.
  std::unique_ptr<char[]> none(QuibrelMessageManager::forwardChatMsg("nope", "bob"));
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none.get(), "");
  {
    // A local message handed to the send call is not stored either. The block ends this
    // InstanceScope before UnInit is called.
    InstanceScope scope;
    quibrel::MessageRecord r;
    EXPECT_FALSE(scope->store.messages().findMessageByMessageID(local->messageId, &r));
  }
  CQuibrel::UnInit();
  EXPECT_EQ(QuibrelMessageManager::reSendChatMsg("nope"), ZV_SDK_UNINIT);
  EXPECT_EQ(QuibrelMessageManager::forwardChatMsg("nope", "bob"), nullptr);
  // Messages can still be built after UnInit; sending one simply makes no request. The final check
  // covers the whole test, including the steps taken while the library was running.
  std::unique_ptr<TextMessage> text(TextMessage::buildMsg("bob", "x", nullptr));
  QuibrelMessageManager::sendChatMsg(text.get());
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ChatSend, ForwardingAnImageOpensTheConversationAndSendsACopy) {
  std::string source = home_.path() + "/pic.png";
  chattest::WriteFile(source, "PNGDATA");
  std::unique_ptr<ImageMessage> image(ImageMessage::buildMsg("bob", source.c_str()));
  QuibrelMessageManager::sendChatMsg(image.get());
  // Set only after the original has been sent, so the single message expected in the log is the
  // forwarded copy.
  CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
  CQuibrel::Init();

  std::unique_ptr<char[]> id(QuibrelMessageManager::forwardChatMsg(image->messageId, "dave"));
  ASSERT_NE(id, nullptr);
  ASSERT_STRNE(id.get(), "");
  // The copy is a message of its own, with a new id and an empty extension, so its status is
  // tracked apart from the original's.
  EXPECT_STRNE(id.get(), image->messageId);
  quibrel::MessageRecord r = row(id.get());
  EXPECT_EQ(r.sessionId, "dave");
  EXPECT_EQ(r.extension, "");
  EXPECT_EQ(r.messageStatus, MESSAGE_STATUS_SENT);
  InstanceScope scope;
  quibrel::SessionMemberRecord member;
  // No conversation with "dave" was built beforehand; forwarding must create it, with the peer as
  // a member under the same id as the session.
  EXPECT_TRUE(scope->store.members().findMember("dave", "dave", &member));
  ASSERT_EQ(HostLog::get().messages().size(), 1u);
  EXPECT_EQ(HostLog::get().messages()[0].messageId, id.get());
  auto posts = service_.requestsTo(kSendMmsPath);
  // One upload for the original and one for the copy: forwarding sends the file's bytes again even
  // though the first reply already gave a file id.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].part("file")->content, "PNGDATA");
}

}  // namespace

namespace {

TEST_F(ChatSend, ASendCompletesWhenAnotherThreadRunsTheTransferLoop) {
  // A held transfer keeps the kit's loop busy on another thread; the send is
  // queued into that loop and its reply arrives there.
  chattest::OccupiedTransferLoop loop(service_);
  // Called while the other thread is still held in the loop, and the row is read only after Finish
  // has released it.
  std::string id = sendText("bob", "while another loop runs");
  loop.Finish();
  EXPECT_EQ(row(id.c_str()).messageStatus, MESSAGE_STATUS_SENT);
  EXPECT_FALSE(quibrel::isSendInFlight(id.c_str()));
}

}  // namespace
