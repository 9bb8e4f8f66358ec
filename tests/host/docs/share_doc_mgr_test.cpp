// The shared-document list: its order rules, and the start-up load from the
// profile's document list and the page details reply (page 1 fetched from
// the service when it is not on disk, unsafe ids refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DocMessages.h"
#include "QNDocListView.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "docs_fixture.h"
#include "service_routes.h"

namespace {

std::vector<std::string> Ids() {
  std::vector<std::string> ids;
  for (ShareDocInfo* doc : CQNShareDocMgr::GetInstance()->GetDocList()) ids.push_back(doc->docid);
  return ids;
}

class ShareDocListTest : public docstest::DocsTest {};

TEST_F(ShareDocListTest, AddFindRemove) {
  CQNShareDocMgr* mgr = CQNShareDocMgr::GetInstance();
  struct Case {
    std::vector<const char*> before;
    std::vector<std::string> after;
  };
  // A new record goes behind the first entry (the whiteboard).
  const Case cases[] = {
      {{}, {"N"}},
      {{"W"}, {"W", "N"}},
      {{"W", "A", "B"}, {"W", "N", "A", "B"}},
  };
  for (const Case& c : cases) {
    mgr->ClearDocs();
    // Each addition lands at position 1: the first, then the rest backwards.
    for (size_t i = 0; i < c.before.size(); ++i)
      ListDoc(c.before[i == 0 ? 0 : c.before.size() - i]);
    ListDoc("N");
    EXPECT_EQ(Ids(), c.after);
  }
  EXPECT_EQ(mgr->FindDoc("nope"), nullptr);
  EXPECT_FALSE(mgr->RemoveDoc("nope"));
  EXPECT_EQ(mgr->FindDoc(nullptr), nullptr);
  ASSERT_NE(mgr->FindDoc("N"), nullptr);
  EXPECT_TRUE(mgr->RemoveDoc("N"));
  EXPECT_EQ(mgr->FindDoc("N"), nullptr);
}

TEST(ShareDocInfoTest, NewRecordAndBoundedTexts) {
  ShareDocInfo doc;
  EXPECT_EQ(doc.currentPage, 1);
  EXPECT_EQ(doc.pageCount, 1);
  EXPECT_EQ(doc.isSharing | doc.remoteDriven | doc.pagesLoaded | doc.hasServerMarks |
                doc.isWriteBroad | doc.relayoutPending,
            0);
  EXPECT_STREQ(doc.name, "");
  // Cut to 10239 bytes, never inside a character.
  std::string longName;
  for (int i = 0; i < 3500; ++i) longName += "文";  // 3 bytes each
  ShareDocInfo::SetText(doc.name, longName.c_str());
  EXPECT_EQ(std::strlen(doc.name), 10239u / 3 * 3);
  EXPECT_EQ(DocNameExtension("README"), "");
  EXPECT_EQ(DocNameExtension("a.b.PDF"), "PDF");
  EXPECT_EQ(DocNameExtension("trailing."), "");
}

class DetailsTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    SetLoginText(app_.LoginParams.roomId, "u1_r1");
    list_.CreatePane(nullptr, 0, CRect(0, 0, 10, 10), WS_POPUP);
    ASSERT_EQ(CQNWndMgr::GetInstance()->GetDocListView(), &list_);
    loaded_ = std::make_unique<test::Spy>(list_.m_hWnd, std::vector<UINT>{WM_DOC_LIST_LOADED});
  }
  void TearDown() override {
    if (chat_) CQuibrel::UnInit();
    loaded_.reset();
    list_.DestroyWindow();
    DocsTest::TearDown();
  }
  // Logs in with this profile document list and starts the chat library
  // (which keeps the page pictures).
  void LogInWith(const std::string& docInfo) {
    testsupport::ServiceAccount account;
    account.docInfo = docInfo;
    ASSERT_TRUE(LogIn(account));
    CQuibrel::Init();
    chat_ = true;
  }
  void Details(const std::string& reply, int code) {
    char* copy = new char[reply.size() + 1];
    std::memcpy(copy, reply.c_str(), reply.size() + 1);
    CQNShareDocMgr::GetInstance()->CallBackGetShareFileDetails(copy, code);
    delete[] copy;
    test::RunUntilIdle();
  }
  static std::string PagePath(const char* docid) {
    std::string path = GetChatPictureFilePath("u1_r1", docid, "1").ToUtf8();
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  CTalvenorApp app_;
  CQNDocListView list_;
  std::unique_ptr<test::Spy> loaded_;
  bool chat_ = false;
};

TEST_F(DetailsTest, ProfileListWithItsPages) {
  LogInWith(
      "[{\"docid\":\"A\",\"docname\":\"甲.pdf\",\"uptime\":\"t1\",\"is_sharing\":\"1\","
      "\"docpath\":\"/p/a\",\"pagesum\":\"2\",\"currentpagenum\":\"0\"},"
      "{\"docid\":\"B\",\"docname\":\"README\",\"pagesum\":\"1\"},"
      "{\"docid\":\"../x\",\"docname\":\"x.png\",\"pagesum\":\"1\"},"
      "{\"docid\":\"a/b\",\"docname\":\"y.png\",\"pagesum\":\"1\"},"
      "{\"docid\":\"W\",\"docname\":\"白板\",\"is_write_broad\":\"1\",\"pagesum\":\"1\","
      "\"currentpagenum\":\"3\"}]");
  svc_.reply("/pages/A1.jpg", {.body = "page-a-1", .contentType = "image/jpeg"});
  svc_.reply("/pages/B1.jpg", {.body = "page-b-1", .contentType = "image/jpeg"});
  svc_.reply("/pages/x1.jpg", {.body = "x", .contentType = "image/jpeg"});
  // B's first page is on disk already.
  std::filesystem::create_directories(std::filesystem::path(PagePath("B")).parent_path());
  { std::ofstream(PagePath("B")) << "kept"; }

  auto page = [&](const char* docid, int n, const std::string& url) {
    return "{\"docid\":\"" + std::string(docid) + "\",\"page\":\"" + std::to_string(n) +
           "\",\"pageurl\":\"" + url + "\",\"height\":\"" + std::to_string(600 + n) +
           "\",\"width\":\"800\"}";
  };
  Details("[" + page("A", 1, svc_.url("/pages/A1.jpg")) + "," + page("A", 2, svc_.url("/a2")) +
              "," + page("B", 1, svc_.url("/pages/B1.jpg")) + "," +
              page("../x", 1, svc_.url("/pages/x1.jpg")) + "]",
          0);

  EXPECT_EQ(Ids(), (std::vector<std::string>{"W", "B", "A"}));
  ShareDocInfo* a = CQNShareDocMgr::GetInstance()->FindDoc("A");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "甲.pdf");
  EXPECT_STREQ(a->extension, "pdf");
  EXPECT_STREQ(a->uptime, "t1");
  EXPECT_STREQ(a->docpath, "/p/a");
  EXPECT_EQ(a->currentPage, 1);
  EXPECT_EQ(a->pageCount, 2);
  EXPECT_FALSE(a->isSharing);  // taken by the list, which selected its row
  EXPECT_FALSE(a->isWriteBroad);
  EXPECT_EQ(a->pageHeights, (std::map<int, int>{{1, 601}, {2, 602}}));
  EXPECT_EQ(a->pageWidths.at(2), 800);
  EXPECT_EQ(a->pageUrls.at(2), CString(svc_.url("/a2").c_str()).GetString());
  ShareDocInfo* b = CQNShareDocMgr::GetInstance()->FindDoc("B");
  EXPECT_STREQ(b->extension, "");
  EXPECT_EQ(b->currentPage, 1);  // missing
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("W")->currentPage, 3);
  EXPECT_TRUE(CQNShareDocMgr::GetInstance()->FindDoc("W")->isWriteBroad);

  // Page 1 fetched only where it was missing; the refused ids fetch nothing.
  EXPECT_EQ(svc_.requestsTo("/pages/A1.jpg").size(), 1u);
  EXPECT_EQ(svc_.requestsTo("/pages/B1.jpg").size(), 0u);
  EXPECT_EQ(svc_.requestsTo("/pages/x1.jpg").size(), 0u);
  EXPECT_EQ(testsupport::ReadFile(PagePath("A")), "page-a-1");
  EXPECT_EQ(testsupport::ReadFile(PagePath("B")), "kept");
  const auto folder = std::filesystem::path(PagePath("A")).parent_path();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path()))
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
      EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
    }
  EXPECT_EQ(loaded_->Count(WM_DOC_LIST_LOADED), 1u);
  EXPECT_EQ(list_.GetRowCount(), 3);
}

TEST_F(DetailsTest, RepliesThatLoadNothing) {
  LogInWith("[{\"docid\":\"A\",\"docname\":\"a.pdf\",\"pagesum\":\"1\"}]");
  // An empty reply: the list is told at once (it then makes the whiteboard).
  Details("", 0);
  EXPECT_EQ(loaded_->Count(WM_DOC_LIST_LOADED), 1u);
  EXPECT_TRUE(Ids().empty());
  // A failed reply tells nobody.
  Details("[]", 5);
  EXPECT_EQ(loaded_->Count(WM_DOC_LIST_LOADED), 1u);
  EXPECT_TRUE(Ids().empty());
  // Without the list window nothing is read.
  list_.DestroyWindow();
  CQNWndMgr::GetInstance()->SetDocListView(nullptr);
  Details("[]", 0);
  EXPECT_TRUE(Ids().empty());
}

// The list shows as soon as the reply is read: the first pages are fetched
// after it is posted, and the list is painted again as each comes. A first
// page that the server holds back holds nothing up.
TEST_F(DetailsTest, TheListShowsBeforeItsFirstPagesCome) {
  LogInWith("[{\"docid\":\"A\",\"docname\":\"a.pdf\",\"pagesum\":\"1\"}]");
  std::promise<void> release;
  svc_.reply("/pages/A1.jpg", {.body = "page-a-1",
                               .contentType = "image/jpeg",
                               .holdUntil = release.get_future().share()});
  const std::string reply = "[{\"docid\":\"A\",\"page\":\"1\",\"pageurl\":\"" +
                            svc_.url("/pages/A1.jpg") + "\",\"height\":\"600\",\"width\":\"800\"}]";
  std::thread replied([&] {
    std::vector<char> copy(reply.begin(), reply.end());
    copy.push_back('\0');
    CQNShareDocMgr::GetInstance()->CallBackGetShareFileDetails(copy.data(), 0);
  });
  ASSERT_TRUE(svc_.waitForRequests(1));
  const bool listed = test::PumpUntil([&] { return loaded_->Count(WM_DOC_LIST_LOADED) == 1; }, 5000);
  EXPECT_FALSE(std::filesystem::exists(PagePath("A")));
  release.set_value();
  replied.join();
  EXPECT_TRUE(listed) << "the list waited for its first page";
  test::Spy paints(list_.m_hWnd, {WM_PAINT});
  list_.ShowWindow(SW_SHOWNA);
  test::RunUntilIdle();
  EXPECT_EQ(testsupport::ReadFile(PagePath("A")), "page-a-1");
  EXPECT_EQ(list_.GetRowCount(), 1);
}

TEST_F(DetailsTest, ListedOnceWhileEmpty) {
  LogInWith("[]");
  CQNShareDocMgr::GetInstance()->ShowSharingDocInfo();
  ASSERT_TRUE(svc_.waitForRequests(1));
  auto asked = svc_.requestsTo(testsupport::LbPath("file/details/get"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params["docid"], "1");
  EXPECT_EQ(asked[0].params["all"], "1");
  ListDoc("d1");
  CQNShareDocMgr::GetInstance()->ShowSharingDocInfo();
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("file/details/get")).size(), 1u);
}

}  // namespace
