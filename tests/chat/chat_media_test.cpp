// Media downloads of stored messages against the fake service: files,
// thumbnails, resumes, refusals and the progress the host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"
#include "winbase/paths.h"

namespace {

using chattest::ChatRunning;
using chattest::WriteFile;
using quibrel::InstanceScope;
using testsupport::FakeReply;

// Files and thumbnails share this path; the request's id and thumbnail parameters tell them apart.
constexpr const char* kMmsPath = "/3.0/getMms.do";

// The three vectors run in parallel: the same index in each belongs to one progress report. The
// mutex covers them all, as reports may come from another thread.
struct Progress {
  std::mutex mutex;
  std::vector<float> fractions;
  std::vector<std::string> ids;
  std::vector<int> kinds;
  static Progress& get() {
    static Progress p;
    return p;
  }
  static void on(float fraction, char* id, int kind) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().fractions.push_back(fraction);
    get().ids.push_back(id);
    get().kinds.push_back(kind);
  }
};

// A missing file gives a marker text, so it can't be confused with an empty one. Binary mode keeps
// the bytes free of line-end conversion.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A repeating but uneven pattern, beginning "ahovc". It has a period of 26, so pieces joined at a
// wrong offset show up unless the shift is a multiple of 26.
std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class ChatMedia : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    {
      std::lock_guard<std::mutex> lk(Progress::get().mutex);
      // The vectors are cleared one by one because a struct holding a mutex can't be assigned.
      Progress::get().fractions.clear();
      Progress::get().ids.clear();
      Progress::get().kinds.clear();
    }
    CQuibrel::SetCallProgress(Progress::on);
    CQuibrel::Init();
  }

  // Stores a received, unread message whose file id follows from its own, "m1" giving "F-m1". The
  // size given here is what a download is measured against.
  void storeMessage(const char* id, int type, const char* localName, int size,
                    const char* thumbId = "") {
    InstanceScope scope;
    quibrel::MessageRecord r;
    r.messageId = id;
    r.sessionId = "bob";
    r.senderId = "bob";
    r.messageType = type;
    r.messageStatus = MESSAGE_STATUS_UNREAD;
    r.messageDirection = MESSAGE_DIRECTION_RECEIVE;
    r.fileLocalName = localName;
    r.fileId = std::string("F-") + id;
    r.fileThumbnailId = thumbId;
    r.fileSize = size;
    ASSERT_TRUE(scope->store.messages().insertMessage(r));
  }
  int status(const char* id) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    EXPECT_TRUE(scope->store.messages().findMessageByMessageID(id, &r));
    return r.messageStatus;
  }
};

TEST_F(ChatMedia, AnImageDownloadWritesTheFileAndReportsRisingProgress) {
  std::string body = bytes(600 * 1024);
  service_.reply(kMmsPath, FakeReply{200, body, "application/octet-stream"});
  storeMessage("m1", MESSAGE_TYPE_IMAGE, "img.png", static_cast<int>(body.size()));

  EXPECT_EQ(QuibrelMessageManager::downMediaFile("m1"), 0);
  EXPECT_EQ(status("m1"), MESSAGE_STATUS_DOWNLOADED);
  // Compared inside EXPECT_TRUE, so a failure does not print two bodies of 614400 bytes.
  EXPECT_TRUE(readFile(mediaFolder("Image") + "/img.png") == body);
  // Data is collected under the ".part" name; once the download is complete, only the final file
  // may remain.
  EXPECT_EQ(readFile(mediaFolder("Image") + "/img.png.part"), "<missing>");

  auto req = service_.last();
  EXPECT_EQ(req.params.at("id"), "F-m1");
  EXPECT_EQ(req.params.at("thumbnail"), "0");
  EXPECT_EQ(req.params.at("ptype"), "1");
  EXPECT_EQ(req.params.at("ss"), "S");

  Progress& p = Progress::get();
  // Held to the end of the test, so no late report can change the vectors while they are checked.
  std::lock_guard<std::mutex> lk(p.mutex);
  ASSERT_FALSE(p.fractions.empty());
  for (size_t i = 0; i < p.fractions.size(); ++i) {
    EXPECT_GE(p.fractions[i], 0.0f);
    EXPECT_LE(p.fractions[i], 1.0f);
    // The first report has no earlier one to compare with. Equal neighbours are allowed; only a
    // step back is an error.
    if (i) {
      EXPECT_GE(p.fractions[i], p.fractions[i - 1]);
    }
    EXPECT_EQ(p.kinds[i], 2);
    EXPECT_EQ(p.ids[i], "m1");
  }
  EXPECT_FLOAT_EQ(p.fractions.back(), 1.0f);
}

TEST_F(ChatMedia, FailedOrWrongDownloadsNeverBecomeTheMediaFile) {
  std::string good = bytes(1000);
  // Three ways to fail: the status, an error text delivered as a success, and 999 bytes where the
  // message announces 1000.
  struct Case {
    const char* name;
    FakeReply reply;
  } cases[] = {
      {"not found", FakeReply{404, "no"}},
      {"an error body with status 200", FakeReply{200, R"({"errcode":2001,"errmsg":"gone"})"}},
      {"a body of the wrong size", FakeReply{200, bytes(999), "application/octet-stream"}},
  };
  for (const auto& c : cases) {
    // A complete earlier copy stays usable until its replacement has arrived.
    std::string target = mediaFolder("File") + "/doc.pdf";
    WriteFile(target, good);
    storeMessage(c.name, MESSAGE_TYPE_FILE, "doc.pdf", 1000);
    service_.replyOnce(kMmsPath, c.reply);
    // The return value says only that the download was started; its failure shows in the message's
    // status.
    EXPECT_EQ(QuibrelMessageManager::downMediaFile(c.name), 0) << c.name;
    EXPECT_EQ(status(c.name), MESSAGE_STATUS_DOWNLOAD_FAILED) << c.name;
    EXPECT_TRUE(readFile(target) == good) << c.name;
  }
  // Nothing of a refused body is kept to resume after.
  EXPECT_EQ(readFile(mediaFolder("File") + "/doc.pdf.part"), "<missing>");
}

TEST_F(ChatMedia, APartialFileResumesToTheExactBytes) {
  std::string body = bytes(50000);
  service_.reply(kMmsPath, FakeReply{200, body, "application/octet-stream", 0, -1, false, true});
  storeMessage("m1", MESSAGE_TYPE_AUDIO, "voice.amr", static_cast<int>(body.size()));
  // With 20000 bytes already there, only the remaining 30000 are requested, and the comparison at
  // the end shows that they were appended at the right place.
  WriteFile(mediaFolder("Voice") + "/voice.amr.part", body.substr(0, 20000));

  EXPECT_EQ(QuibrelMessageManager::downMediaFile("m1"), 0);
  EXPECT_EQ(service_.last().header("Range"), "bytes=20000-");
  EXPECT_EQ(status("m1"), MESSAGE_STATUS_DOWNLOADED);
  EXPECT_TRUE(readFile(mediaFolder("Voice") + "/voice.amr") == body);
}

TEST_F(ChatMedia, ThumbnailsHaveTheirOwnPathsAndLeaveTheStatus) {
  service_.reply(kMmsPath, FakeReply{200, "THUMB", "image/jpeg"});
  storeMessage("v1", MESSAGE_TYPE_VIDEO, "clip.mp4", 90000, "T-v1");
  EXPECT_EQ(QuibrelMessageManager::downThumbImage("v1"), 0);
  auto req = service_.last();
  // A video has a separate thumbnail id, which is fetched like an ordinary file. The file message
  // below has none, so its own id is requested with the thumbnail flag set to "1".
  EXPECT_EQ(req.params.at("thumbnail"), "0");
  EXPECT_EQ(req.params.at("id"), "T-v1");
  std::unique_ptr<QuibrelBaseMessage> video(QuibrelMessageManager::queryChatMsg("v1"));
  auto* v = dynamic_cast<VideoMessage*>(video.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(readFile(winbase::NativePath(v->thumbnailPath)), "THUMB");
  EXPECT_EQ(status("v1"), MESSAGE_STATUS_UNREAD);

  // A file's thumbnail never lands in (or resumes) the file itself.
  storeMessage("f1", MESSAGE_TYPE_FILE, "book.pdf", 5);
  EXPECT_EQ(QuibrelMessageManager::downThumbImage("f1"), 0);
  EXPECT_EQ(service_.last().params.at("thumbnail"), "1");
  EXPECT_EQ(readFile(mediaFolder("File") + "/thumbnail_book.pdf"), "THUMB");
  EXPECT_EQ(readFile(mediaFolder("File") + "/book.pdf"), "<missing>");
  service_.reply(kMmsPath, FakeReply{200, "12345", "application/pdf"});
  EXPECT_EQ(QuibrelMessageManager::downMediaFile("f1"), 0);
  // An empty Range means the download starts from the first byte, although the thumbnail of the
  // same message has already been fetched.
  EXPECT_EQ(service_.last().header("Range"), "");
  EXPECT_EQ(readFile(mediaFolder("File") + "/book.pdf"), "12345");
}

TEST_F(ChatMedia, AThumbnailAndTheFileOfOneMessageDownloadSideBySide) {
  // A held transfer keeps the kit's loop busy on another thread, so both
  // downloads are queued into it at once.
  service_.handle(kMmsPath, [](const testsupport::RecordedRequest& r) {
    // Each answer depends on the requested id, so swapped transfers would put the wrong text into
    // a file. "MOVIE" has the 5 bytes the message announces.
    return FakeReply{200, r.params.at("id") == "T-v1" ? "THUMB" : "MOVIE", "video/mp4"};
  });
  storeMessage("v1", MESSAGE_TYPE_VIDEO, "clip.mp4", 5, "T-v1");
  // Must exist before the two downloads are started, and Finish must come before the checks, as
  // the queued transfers are complete only then.
  chattest::OccupiedTransferLoop loop(service_);
  EXPECT_EQ(QuibrelMessageManager::downThumbImage("v1"), 0);
  EXPECT_EQ(QuibrelMessageManager::downMediaFile("v1"), 0);
  loop.Finish();
  EXPECT_EQ(service_.requestsTo(kMmsPath).size(), 2u);
  EXPECT_EQ(readFile(mediaFolder("Video") + "/clip.mp4"), "MOVIE");
  // A video's thumbnail keeps the full name of the clip and gains ".jpg", while other kinds only
  // get the prefix.
  EXPECT_EQ(readFile(mediaFolder("Video") + "/thumbnail_clip.mp4.jpg"), "THUMB");
  EXPECT_EQ(status("v1"), MESSAGE_STATUS_DOWNLOADED);
}

TEST_F(ChatMedia, KindsWithoutMediaStartNothing) {
  storeMessage("t1", MESSAGE_TYPE_TEXT, "", 0);
  storeMessage("a1", MESSAGE_TYPE_AUDIO, "a.amr", 3);
  EXPECT_EQ(QuibrelMessageManager::downMediaFile("t1"), 1);
  EXPECT_EQ(QuibrelMessageManager::downThumbImage("a1"), 1);
  EXPECT_EQ(QuibrelMessageManager::downMediaFile("nope"), 2001);
  // A null id is treated like an unknown one.
  EXPECT_EQ(QuibrelMessageManager::downMediaFile(nullptr), 2001);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(status("t1"), MESSAGE_STATUS_UNREAD);

  std::string base = userFolder();
  // The expected paths are written with backslashes, so the base folder is brought into the same
  // form.
  std::replace(base.begin(), base.end(), '/', '\\');
  struct Case {
    MessageType type;
    bool thumbnail;
    std::string path;
  } cases[] = {
      {MESSAGE_TYPE_IMAGE, false, base + "\\ZephalSDK Files\\Image\\n.png"},
      {MESSAGE_TYPE_VIDEO, true, base + "\\ZephalSDK Files\\Video\\thumbnail_n.png.jpg"},
      {MESSAGE_TYPE_LOCAL, false, ""},
  };
  for (const auto& c : cases) {
    // A kind without a media folder gives an empty text and not null, so the result can be used
    // without a null check.
    std::unique_ptr<char[]> path(
        QuibrelMessageManager::getMMSFilePath(c.type, "n.png", c.thumbnail));
    EXPECT_EQ(winbase::NativePath(path.get()), winbase::NativePath(c.path)) << c.type;
  }
  CQuibrel::UnInit();
  // The same message gave 1 above; the stopped library is noticed before the kind is looked at.
  EXPECT_EQ(QuibrelMessageManager::downMediaFile("t1"), 4);
  std::unique_ptr<char[]> none(
      QuibrelMessageManager::getMMSFilePath(MESSAGE_TYPE_IMAGE, "n.png", false));
  EXPECT_STREQ(none.get(), "");
}

}  // namespace
