// Uploading into the document list from the left column: the checks of the
// add button, the upload with its progress, the conversion and the details
// that complete a row, sharing and deleting; and what the time-outs and
// failures leave behind (a failed upload deleted on the service, nothing
// else; replies acting on the documents they answer).
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../ui/tip_fixture.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "MainFrame.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNVideoDocListView.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "TipDialogTemplates.h"
#include "TipInfoDlg.h"
#include "docs_fixture.h"
#include "mqtt_broker.h"
#include "test_helpers.h"
#include "winbase/codepage.h"

namespace {

using testsupport::LbPath;

TEST(DocUploadRulesTest, TheAddButtonsChecks) {
  struct Case {
    int rows;
    bool busy, chosen;
    const wchar_t* path;
    const wchar_t* ext;
    uint64_t size;
    const wchar_t* refusal;
  };
  const Case cases[] = {
      {10, false, true, L"/d/a.pdf", L"pdf", 100, L""},
      {11, false, true, L"/d/a.pdf", L"pdf", 100, L"上传的文档个数大于10！"},
      {11, false, false, L"", L"", 0, L"上传的文档个数大于10！"},
      {3, true, false, L"", L"", 0, L"正在更新文档列表，请稍后添加！"},
      {3, false, false, L"", L"", 0, L""},  // the dialog may open
      {3, false, true, L"/d/a.TXT", L"txt", 100, L"请选择正确的文档格式！"},
      {3, false, true, L"/d/a.pdf", L"pdf", 0, L"不能上传空文件！"},
      {3, false, true, L"/d/a", L"pdf", 100, L"文档格式不正确！"},
      {3, false, true, L"/d/a.pdf", L"pdf", UINT64_MAX, L"文档不能超过200MB！"},
      {3, false, true, L"/d/a.jpeg", L"jpeg", 209715199, L""},
      {3, false, true, L"/d/a.pptx", L"pptx", 209715200, L"文档不能超过200MB！"},
      // A name with a control character is refused; the folder's do not
      // matter, nor a backslash, which is part of a name here.
      {3, false, true, L"/d/a\nb.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/\tab.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\x7f.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\x85.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d\n/a.pdf", L"pdf", 100, L""},
      // The controls of the writing direction, with which a name reads as
      // another, are refused as the control characters are.
      {3, false, true, L"/d/report\u202Efdp.exe.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/\u202A\u202B\u202C\u202D.pdf", L"pdf", 100,
       L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\u2066b\u2067c\u2068d\u2069.pdf", L"pdf", 100,
       L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\u200Eb.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\u200Fb.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/a\u061Cb.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      // The line and paragraph separators break a line as a line feed does.
      {3, false, true, L"/d/a\u2028b.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      {3, false, true, L"/d/report\u2029.pdf", L"pdf", 100, L"文件名不能含有控制字符！"},
      // Their neighbours are no controls.
      {3, false, true, L"/d/a\u2027\u202F\u2065\u206A\u200D\u061Bb.pdf", L"pdf", 100, L""},
      // A name that is not UTF-8 (its bytes read as U+FFFD) cannot be read:
      // refused for its name, not for a size it was never measured at.
      {3, false, true, L"/d/a\uFFFD.pdf", L"pdf", UINT64_MAX,
       L"文件路径不是有效的UTF-8编码，请重命名后上传！"},
      {3, false, true, L"/d\uFFFD/a.pdf", L"pdf", UINT64_MAX,
       L"文件路径不是有效的UTF-8编码，请重命名后上传！"},
      {3, false, true, L"/d/q\\..\\a.pdf", L"pdf", 100, L""},
  };
  for (const Case& c : cases) {
    DocUploadCheck check{c.rows, c.busy, c.chosen, c.path, c.ext, c.size};
    EXPECT_EQ(DocUploadRefusal(check), std::wstring(c.refusal)) << c.rows << " " << c.path;
  }
}

TEST(DocUploadRulesTest, TheUploadName) {
  const std::string ascii(120, 'a');
  EXPECT_EQ(DocUploadName(ascii + ".pptx", "pptx"), ascii.substr(0, 94) + ".pptx");
  EXPECT_EQ(DocUploadName(std::string(100, 'b'), "pdf"), std::string(100, 'b'));
  EXPECT_EQ(DocUploadName(std::string(101, 'b'), "pdf"), std::string(94, 'b') + ".pdf");
  // 40 characters of 3 bytes: 94 bytes would split the 32nd, so 31 stay.
  std::string cjk;
  for (int i = 0; i < 40; ++i) cjk += "课";
  std::string cut;
  for (int i = 0; i < 31; ++i) cut += "课";
  EXPECT_EQ(DocUploadName(cjk + ".pdf", "pdf"), cut + ".pdf");
}

class UploadTest : public docstest::RoomFrameTest {
 protected:
  // The session (with a long-push broker when given), the chat library (its
  // folders hold the page pictures) and the column, 250 x 700.
  void Open(const testsupport::ServiceAccount& account = {}) {
    ASSERT_TRUE(LogIn(account));
    // The replies reach the windows through the shell's dispatch.
    COstrel::setGetResultCallBack(CallBackGetResult);
    CQuibrel::Init();
    ASSERT_TRUE(column_.CreatePane(nullptr, 0, CRect(20, 40, 270, 740), WS_POPUP | WS_VISIBLE));
    ASSERT_EQ(CQNWndMgr::GetInstance()->GetDocListView(), &list());
    ASSERT_EQ(CQNWndMgr::GetInstance()->GetVideoDocListView(), &column_);
    test::RunUntilIdle();
    svc_.clearRequests();
  }
  void TearDown() override {
    if (column_.m_hWnd) column_.DestroyWindow();
    RoomFrameTest::TearDown();
  }
  CQNDocListView& list() { return column_.DocList(); }

  // A one-colour picture file.
  static void WritePicture(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t(412) * 210 * 4, 255);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(test::Image(412, 210, std::move(px)).SavePng(path));
  }
  // A listed document of one page, its picture on disk in `colour`.
  ShareDocInfo* Doc(const char* docid, const char* name, uint8_t r, uint8_t g, uint8_t b) {
    ShareDocInfo* doc = ListDoc(docid, 1);
    ShareDocInfo::SetText(doc->name, name);
    ShareDocInfo::SetText(doc->extension, DocNameExtension(name).c_str());
    const std::string url = svc_.url(std::string("/pages/") + docid);
    doc->pageUrls[1] = std::wstring(url.begin(), url.end());
    doc->pageWidths[1] = 412;
    doc->pageHeights[1] = 210;
    WritePicture(PagePath(docid, 1), r, g, b);
    doc->pagesLoaded = 1;
    return doc;
  }
  void Whiteboard() {
    ShareDocInfo* doc = Doc("W", "doclist_whitebroad.jpg", 255, 255, 255);
    doc->isWriteBroad = 1;
  }
  void Loaded() {
    list().PostMessage(WM_DOC_LIST_LOADED, 1);
    test::RunUntilIdle();
  }
  // The text of the next prompt box, answered with OK.
  std::shared_ptr<CString> AnswerNextBox() {
    auto text = std::make_shared<CString>();
    test::WhenIdle([text] {
      HWND box = GetActiveWindow();
      CWnd::FromHandle(box)->GetDlgItemText(IDC_TIP_TEXT, *text);
      test::Click(GetDlgItem(box, IDC_TIP_OK), {20, 15});
    });
    return text;
  }
  size_t Asked(const char* endpoint) { return svc_.requestsTo(LbPath(endpoint)).size(); }
  std::string AskedId(const char* endpoint, size_t i = 0) {
    auto all = svc_.requestsTo(LbPath(endpoint));
    return i < all.size() ? all[i].params["docid"] : std::string("(none)");
  }
  static testsupport::FakeReply Json(const std::string& body) { return {.body = body}; }
  // The upload's reply naming `docid`, held until `hold` is ready when given.
  void UploadReply(const char* docid, std::shared_future<void> hold = {}) {
    svc_.replyOnce(LbPath("file/upload"),
                   {.body = std::string("{\"errcode\":0,\"result\":{\"docid\":\"") + docid + "\"}}",
                    .holdUntil = hold});
  }
  // The details of a one-page document whose page is served in `colour`.
  void DetailsReply(const char* docid, uint8_t r, uint8_t g, uint8_t b) {
    const std::string served = home_.path() + "/served-" + docid + ".png";
    WritePicture(served, r, g, b);
    svc_.reply(std::string("/pages/") + docid,
               {.body = testsupport::ReadFile(served), .contentType = "image/png"});
    svc_.replyOnce(LbPath("file/details/get"),
                   Json(std::string("{\"errcode\":0,\"result\":[{\"docid\":\"") + docid +
                        "\",\"page\":\"1\",\"pagecount\":\"1\",\"width\":\"412\",\"height\":"
                        "\"210\",\"pageurl\":\"" +
                        svc_.url(std::string("/pages/") + docid) + "\"}]}"));
  }
  // A document chosen for upload as the add button hands it on.
  void AddFile(const std::string& name) {
    const std::string path = home_.path() + "/" + name;
    std::filesystem::create_directories(home_.path());
    std::ofstream(path, std::ios::binary) << "%PDF-1.4 one page";
    const std::wstring wide = winbase::Utf8ToWide(name);
    const std::wstring ext = wide.substr(wide.rfind(L'.') + 1);
    list().AddShareFileInList(CString(winbase::Utf8ToWide(path).c_str()), CString(wide.c_str()),
                              CString(ext.c_str()));
    column_.SetBusy(true);
  }
  // Whether the middle of row `row` of the list on the screen shows the
  // colour (give or take the scaling's rounding).
  bool RowShows(int row, int red, int green, int blue) {
    list().Invalidate(FALSE);
    test::RunUntilIdle();
    CRect r;
    list().GetWindowRect(&r);
    const uint32_t p = test::SnapshotScreen().Pixel(r.left + 100, r.top + 118 * row + 40);
    return std::abs(int((p >> 16) & 0xFF) - red) <= 2 &&
           std::abs(int((p >> 8) & 0xFF) - green) <= 2 && std::abs(int(p & 0xFF) - blue) <= 2;
  }
  // Runs `fn` on a thread of its own, as the service library's callbacks run.
  static void OnOtherThread(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
    test::RunUntilIdle();
  }

  CQNVideoDocListView column_;
};

TEST_F(UploadTest, TheColumnItsRowsAndItsRefusals) {
  Open();
  Whiteboard();
  Doc("a", "第一章.pdf", 46, 98, 170);
  Doc("b", "课堂照片.png", 40, 150, 90);
  Loaded();
  ASSERT_EQ(list().GetRowCount(), 3);
  struct Child {
    UINT id;
    CRect rect;  // in the column
  };
  const Child children[] = {{IDC_VIDEO_VIEW, {0, 0, 250, 200}},
                            {IDC_DOC_LABEL, {22, 207, 66, 231}},
                            {IDC_DOC_ADD_BUTTON, {158, 214, 204, 228}},
                            {IDC_DOC_LIST, {22, 244, 240, 680}}};
  for (const Child& c : children) {
    CWnd* child = column_.GetDlgItem(c.id);
    ASSERT_NE(child, nullptr) << c.id;
    CRect r;
    child->GetWindowRect(&r);
    column_.ScreenToClient(&r);
    EXPECT_EQ(r, c.rect) << c.id;
  }
  CString label;
  column_.GetDlgItemText(IDC_DOC_LABEL, label);
  EXPECT_EQ(label, CString(L"文档"));
  // The picture of the column: video, label, button and the three rows.
  list().Invalidate();
  column_.Invalidate();
  test::RunUntilIdle();
  EXPECT_TRUE(test::Snapshot(column_.m_hWnd).SavePng(hosttest::OutputFolder() + "/doc_column.png"));
  EXPECT_TRUE(RowShows(1, 40, 150, 90));  // rows W, b, a

  // Cancelling the file dialog changes nothing.
  test::WhenIdle([] { test::Key(VK_ESCAPE); });
  test::Click(column_.AddButton().m_hWnd, {20, 7});
  test::RunUntilIdle();
  EXPECT_EQ(list().GetRowCount(), 3);
  EXPECT_FALSE(column_.IsBusy());
  EXPECT_EQ(Asked("file/upload"), 0u);

  // Busy: refused in the balloon at the button.
  column_.SetBusy(true);
  test::Click(column_.AddButton().m_hWnd, {20, 7});
  test::RunUntilIdle();
  EXPECT_TRUE(column_.Balloon().IsShown());
  EXPECT_EQ(column_.GetRefusal(), CString(L"正在更新文档列表，请稍后添加！"));
  column_.SetBusy(false);
  column_.Balloon().HideTooltip();

  // Eleven rows take no more.
  for (const char* id : {"c", "d", "e", "f", "g", "h", "i", "j"}) {
    ShareDocInfo* doc = ListDoc(id, 1);
    list().AddDocRow(doc->name, "pdf", id, false);
  }
  ASSERT_EQ(list().GetRowCount(), 11);
  test::Click(column_.AddButton().m_hWnd, {20, 7});
  test::RunUntilIdle();
  EXPECT_TRUE(column_.Balloon().IsShown());
  EXPECT_EQ(column_.GetRefusal(), CString(L"上传的文档个数大于10！"));
  EXPECT_TRUE(hosttest::ScreenPart(CRect(20, 150, 520, 330))
                  .SavePng(hosttest::OutputFolder() + "/doc_column_refusal.png"));
}

TEST_F(UploadTest, APictureChosenInTheDialogIsUploadedAndListed) {
  Open();
  Whiteboard();
  Doc("a", "a.pdf", 46, 98, 170);
  Doc("b", "b.pdf", 200, 90, 40);
  Loaded();
  CRect r;
  list().GetWindowRect(&r);
  test::Click(CPoint(r.left + 60, r.top + 118 * 2 + 50));
  test::RunUntilIdle();
  ASSERT_EQ(list().GetSelectedRow(), 2);
  // The transfer's own reports stay out of the way of the ones made here.
  COstrel::setUploadDownloadProgress(nullptr);
  std::promise<void> release;
  UploadReply("p1", release.get_future().share());
  DetailsReply("p1", 230, 200, 40);
  const std::string picture = home_.path() + "/照片.png";
  WritePicture(picture, 230, 200, 40);

  uitest::TypeInNextFileDialog(picture);
  test::Click(column_.AddButton().m_hWnd, {20, 7});
  test::RunUntilIdle();
  EXPECT_TRUE(column_.IsBusy());
  EXPECT_TRUE(list().IsProgressDlgVisible());
  ASSERT_EQ(list().GetRowCount(), 4);
  EXPECT_EQ(list().GetSelectedRow(), 3);  // the same document, one row down
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/upload") == 1; }, 20000));
  auto sent = svc_.requestsTo(LbPath("file/upload"));
  ASSERT_NE(sent[0].part("file"), nullptr);
  EXPECT_EQ(sent[0].part("file")->content, testsupport::ReadFile(picture));
  ASSERT_NE(sent[0].part("fname"), nullptr);
  EXPECT_EQ(sent[0].part("fname")->content, "照片.png");

  // Progress: rounded, never past 100 and never back; downloads are not
  // this list's.
  CQNDocListProgressDlg* dlg = list().GetProgressDlg();
  test::Spy posted(list().m_hWnd, {WM_DOC_UPLOAD_PROGRESS});
  char id[] = "r1";
  struct Report {
    float progress;
    int type;
    size_t posts;
    const wchar_t* text;
  };
  const Report reports[] = {{0.5f, ZEPHAL_TRANSFER_UPLOAD, 1, L"文档上传中...(50%)"},
                            {0.3f, ZEPHAL_TRANSFER_UPLOAD, 2, L"文档上传中...(50%)"},
                            {0.7f, ZEPHAL_TRANSFER_DOWNLOAD, 2, L"文档上传中...(50%)"},
                            {1.004f, ZEPHAL_TRANSFER_UPLOAD, 3, L"文档上传中...(100%)"},
                            {1.01f, ZEPHAL_TRANSFER_UPLOAD, 3, L"文档上传中...(100%)"}};
  for (const Report& rep : reports) {
    OnOtherThread([&] { CQNDocListView::uploadProgress(rep.progress, id, rep.type); });
    EXPECT_EQ(posted.Count(WM_DOC_UPLOAD_PROGRESS), rep.posts) << rep.progress;
    EXPECT_EQ(dlg->GetText(), CString(rep.text)) << rep.progress;
  }

  release.set_value();
  ASSERT_TRUE(
      test::PumpUntil([&] { return !column_.IsBusy() && Asked("file/details/get") == 1; }, 20000));
  auto asked = svc_.requestsTo(LbPath("file/details/get"));
  EXPECT_EQ(asked[0].params["docid"], "p1");
  EXPECT_EQ(asked[0].params.count("all"), 0u);
  ASSERT_TRUE(
      test::PumpUntil([&] { return std::string(list().GetRow(1)->GetDocId()) == "p1"; }, 20000));
  std::vector<ShareDocInfo*> docs = CQNShareDocMgr::GetInstance()->GetDocList();
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_STREQ(docs[1]->docid, "p1");
  EXPECT_STREQ(docs[1]->name, "照片.png");
  ASSERT_TRUE(test::PumpUntil([&] { return docs[1]->pageUrls.size() == 1; }, 20000));
  EXPECT_FALSE(list().IsProgressDlgVisible());
  EXPECT_TRUE(RowShows(1, 230, 200, 40));  // the picture itself
}

TEST_F(UploadTest, ADocumentIsListedOnceTheServiceHasConvertedIt) {
  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  testsupport::ScopedOnlineState online(true);
  testsupport::ServiceAccount account;
  account.lps = broker.address();
  Open(account);
  COstrel::SetReceivedCustomUserMsg(ReceivedCustomUserMsg);
  Whiteboard();
  Loaded();
  UploadReply("d9");
  AddFile("讲义.pdf");
  CQNDocListProgressDlg* dlg = list().GetProgressDlg();
  ASSERT_TRUE(test::PumpUntil([&] { return dlg->GetText() == L"转换中..."; }, 20000));
  EXPECT_TRUE(column_.IsBusy());
  EXPECT_TRUE(list().IsProgressDlgVisible());
  ASSERT_EQ(list().GetRowCount(), 2);
  EXPECT_STREQ(list().GetRow(1)->GetDocId(), "d9");
  // The popup over the row while the service converts.
  {
    CRect l, p;
    list().GetWindowRect(&l);
    dlg->GetWindowRect(&p);
    EXPECT_EQ(p.top, l.top + 118);
    EXPECT_EQ(p.Size(), CSize(206, 105));
    // In the program the column lies inside the frame that owns the popup;
    // here it is a window of its own, so the popup is raised over it.
    ::SetWindowPos(dlg->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    test::RunUntilIdle();
    l.UnionRect(&l, &p);
    l.bottom = l.top + 260;
    EXPECT_TRUE(
        hosttest::ScreenPart(l).SavePng(hosttest::OutputFolder() + "/doc_upload_popup.png"));
  }

  // The conversion's "finish", published to the room's topic.
  DetailsReply("d9", 46, 98, 170);
  const std::string content =
      "{\\\"ptype\\\":\\\"2\\\",\\\"action\\\":\\\"finish\\\",\\\"result\\\":\\\"1\\\","
      "\\\"docid\\\":\\\"d9\\\"}";
  const std::string envelope =
      "{\"errcode\":0,\"result\":{\"msg\":[{\"ptype\":\"0\",\"src\":"
      "\"1000\",\"content\":\"" +
      content + "\"}]}}";
  mosquitto_lib_init();
  mosquitto* pub = mosquitto_new(nullptr, true, nullptr);
  ASSERT_EQ(mosquitto_connect(pub, "127.0.0.1", broker.port(), 60), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_start(pub), MOSQ_ERR_SUCCESS);
  // The session subscribes some time after it connects: publish until the
  // details are asked for (later copies find no conversion waiting).
  bool asked = false;
  for (int i = 0; i < 200 && !asked; ++i) {
    mosquitto_publish(pub, nullptr, "u1_r1", int(envelope.size()), envelope.data(), 0, false);
    test::Advance(100);  // the service core's timers run on the virtual clock
    asked = test::PumpUntil([&] { return Asked("file/details/get") > 0; }, 50);
  }
  mosquitto_disconnect(pub);
  mosquitto_loop_stop(pub, true);
  mosquitto_destroy(pub);
  COstrel::SetReceivedCustomUserMsg(nullptr);
  ASSERT_TRUE(asked);
  EXPECT_EQ(AskedId("file/details/get"), "d9");
  ASSERT_TRUE(test::PumpUntil([&] { return !column_.IsBusy(); }, 20000));
  test::RunUntilIdle();
  EXPECT_FALSE(list().IsProgressDlgVisible());
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("d9")->pageCount, 1);
  ASSERT_TRUE(test::PumpUntil([&] { return RowShows(1, 46, 98, 170); }, 20000));
  EXPECT_EQ(Asked("file/details/get"), 1u);

  // Without a "finish" the details are asked when the wait is over.
  svc_.clearRequests();
  UploadReply("d10");
  AddFile("第二章.pdf");
  ASSERT_TRUE(test::PumpUntil([&] { return dlg->GetText() == L"转换中..."; }, 20000));
  auto text = AnswerNextBox();  // the service has no details for it
  test::Advance(180000);
  test::RunUntilIdle();
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/details/get") == 1; }, 20000));
  EXPECT_EQ(AskedId("file/details/get"), "d10");
  ASSERT_TRUE(test::PumpUntil([&] { return !text->IsEmpty(); }, 20000));
  COstrel::unInit();
  test::RunUntilIdle();
}

TEST_F(UploadTest, AFailedUploadIsDeletedOnTheServiceAndNothingElse) {
  Open();
  Whiteboard();
  ShareDocInfo* held = Doc("slow", "慢.pdf", 46, 98, 170);
  held->pagesLoaded = 0;
  std::filesystem::remove(PagePath("slow", 1));
  std::promise<void> page;
  svc_.reply("/pages/slow", {.body = "x", .holdUntil = page.get_future().share()});
  Loaded();
  CQNDocListProgressDlg* dlg = list().GetProgressDlg();

  // The page download does not end in time: given up, the document stays.
  CRect r;
  list().GetWindowRect(&r);
  test::Click(CPoint(r.left + 60, r.top + 118 + 50));
  test::RunUntilIdle();
  ASSERT_TRUE(list().IsProgressDlgVisible());
  test::Spy pages(list().m_hWnd, {WM_DOC_PAGE_DOWNLOADED});
  auto text = AnswerNextBox();
  test::Advance(300000);
  test::RunUntilIdle();
  EXPECT_EQ(*text, CString(L"下载失败，请重新上传！"));
  EXPECT_FALSE(list().IsProgressDlgVisible());
  EXPECT_FALSE(column_.IsBusy());
  page.set_value();  // its late progress is not taken
  ASSERT_TRUE(test::PumpUntil([&] { return pages.Count(WM_DOC_PAGE_DOWNLOADED) == 1; }, 20000));
  test::RunUntilIdle();
  EXPECT_FALSE(CQNShareDocMgr::GetInstance()->FindDoc("slow")->isSharing);
  EXPECT_EQ(list().GetRowCount(), 2);

  struct Case {
    const char* name;
    const char* docid;
    // What ends the conversion: a details reply (after timer 104) or a
    // pushed "finish" with this result and reason.
    const char* details;
    const char* result;
    const char* reason;
    const wchar_t* prompt;
  };
  const Case cases[] = {
      {"details code 9", "f1", "{\"errcode\":9}", nullptr, nullptr, L"转换失败，请重新上传！"},
      {"details empty", "f2", "{\"errcode\":0,\"result\":[]}", nullptr, nullptr,
       L"转换失败，请重新上传！"},
      {"finish 2", "f3", nullptr, "2", "页数超过限制", L"页数超过限制"},
      {"finish 2 without reason", "f4", nullptr, "2", "", L"转换失败，请重新上传！"},
  };
  const int rows = list().GetRowCount();
  size_t deletes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadReply(c.docid);
    AddFile(std::string(c.docid) + ".pdf");
    ASSERT_TRUE(test::PumpUntil([&] { return dlg->GetText() == L"转换中..."; }, 20000));
    text = AnswerNextBox();
    if (c.details) {
      svc_.replyOnce(LbPath("file/details/get"), Json(c.details));
      test::Advance(180000);
      test::RunUntilIdle();
      ASSERT_TRUE(test::PumpUntil([&] { return !text->IsEmpty(); }, 20000));
    } else {
      list().TransformResult(
          {{"action", "finish"}, {"docid", c.docid}, {"result", c.result}, {"reason", c.reason}});
      test::RunUntilIdle();
    }
    EXPECT_EQ(*text, CString(c.prompt));
    EXPECT_FALSE(list().IsProgressDlgVisible());
    EXPECT_FALSE(column_.IsBusy());
    // That document, and only it, is deleted on the service; its row and
    // record go with the reply.
    ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/delete") == deletes + 1; }, 20000));
    EXPECT_EQ(AskedId("file/delete", deletes++), c.docid);
    ASSERT_TRUE(test::PumpUntil(
        [&] { return CQNShareDocMgr::GetInstance()->FindDoc(c.docid) == nullptr; }, 20000));
    EXPECT_EQ(list().GetRowCount(), rows);
  }
  // The download that timed out deleted nothing.
  EXPECT_NE(CQNShareDocMgr::GetInstance()->FindDoc("slow"), nullptr);

  // A "finish" for a document that waits for no conversion does nothing.
  auto before = svc_.requests().size();
  list().TransformResult({{"action", "finish"}, {"docid", "f1"}, {"result", "1"}});
  list().TransformResult({{"action", "finish"}, {"docid", "slow"}, {"result", "2"}});
  list().TransformResult({{"action", "finish"}, {"docid", "f1"}, {"result", "3"}});
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requests().size(), before);
  EXPECT_EQ(Asked("file/delete"), deletes);
  EXPECT_EQ(Asked("file/close"), 0u);
}

// An upload the service refused or that never reached it ends at its reply:
// the prompt shows, the row goes and the list takes the next file, with no
// wait for the upload's time-out.
TEST_F(UploadTest, ARefusedOrBrokenUploadEndsAtOnceAndFreesTheList) {
  Open();
  Whiteboard();
  Loaded();
  CQNDocListProgressDlg* dlg = list().GetProgressDlg();
  struct Case {
    const char* name;
    const char* file;
    testsupport::FakeReply reply;
  };
  const Case cases[] = {
      {"refused", "refused.pdf", Json(R"({"errcode":1003,"errmsg":"refused"})")},
      {"refused picture", "refused.png", Json(R"({"errcode":1003,"errmsg":"refused"})")},
      {"no document named", "empty.pdf", Json(R"({"errcode":0})")},
      {"connection dropped", "dropped.pdf", {.body = "{\"errcode\":0}", .dropAfter = 0}},
      {"server error", "error.pdf", {.status = 500, .body = "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.replyOnce(LbPath("file/upload"), c.reply);
    const size_t uploads = Asked("file/upload");
    auto text = AnswerNextBox();
    AddFile(c.file);
    EXPECT_TRUE(list().IsProgressDlgVisible());
    EXPECT_EQ(list().GetRowCount(), 2);
    ASSERT_TRUE(test::PumpUntil([&] { return !text->IsEmpty(); }, 20000));
    EXPECT_EQ(*text, CString(L"上传失败，请重新上传！"));
    EXPECT_EQ(Asked("file/upload"), uploads + 1);
    EXPECT_FALSE(list().IsProgressDlgVisible());
    EXPECT_FALSE(column_.IsBusy());
    EXPECT_EQ(list().GetRowCount(), 1);
    EXPECT_NE(dlg->GetText(), L"转换中...");
  }
  // Nothing is left to time out, and nothing was deleted on the service.
  auto text = AnswerNextBox();
  test::Advance(600000);
  test::RunUntilIdle();
  EXPECT_TRUE(text->IsEmpty());
  // The answer kept for a prompt that did not come is given to one of ours.
  if (text->IsEmpty()) ShowTipPrompt(&column_, L"-");
  EXPECT_EQ(Asked("file/delete"), 0u);
  EXPECT_EQ(list().GetRowCount(), 1);
}

// The details of two new documents asked side by side: a failed reply names
// no document, so which one failed is not known and neither is deleted.
TEST_F(UploadTest, AFailedDetailsReplyAmongTwoDeletesNeither) {
  Open();
  Whiteboard();
  Loaded();
  for (const char* docid : {"n1", "n2"})
    list().SaveUploadDocInfo(docid, (std::string(docid) + ".pdf").c_str(), "2026-01-01 08:00:00",
                             "pdf");
  std::promise<void> first;
  svc_.replyOnce(LbPath("file/details/get"),
                 {.body = "{\"errcode\":0,\"result\":[{\"docid\":\"n1\",\"page\":\"1\","
                          "\"pagecount\":\"1\",\"width\":\"412\",\"height\":\"210\"}]}",
                  .holdUntil = first.get_future().share()});
  svc_.replyOnce(LbPath("file/details/get"), Json("{\"errcode\":9}"));
  auto text = AnswerNextBox();
  list().UpdateUploadDocInfo("n1");
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/details/get") == 1; }, 20000));
  list().UpdateUploadDocInfo("n2");
  ASSERT_TRUE(test::PumpUntil([&] { return !text->IsEmpty(); }, 20000));
  EXPECT_EQ(*text, CString(L"转换失败，请重新上传！"));
  first.set_value();
  ASSERT_TRUE(test::PumpUntil(
      [&] { return CQNShareDocMgr::GetInstance()->FindDoc("n1")->pageCount == 1; }, 20000));
  test::RunUntilIdle();
  EXPECT_EQ(Asked("file/delete"), 0u);
  EXPECT_NE(CQNShareDocMgr::GetInstance()->FindDoc("n2"), nullptr);
}

TEST_F(UploadTest, APictureThatTimesOutInAnEmptyListLeavesNoRow) {
  Open();
  std::promise<void> release;
  UploadReply("late", release.get_future().share());
  const std::string picture = home_.path() + "/p.jpg";
  WritePicture(picture, 1, 2, 3);
  list().AddShareFileInList(CString(winbase::Utf8ToWide(picture).c_str()), L"p.jpg", L"jpg");
  column_.SetBusy(true);
  ASSERT_EQ(list().GetRowCount(), 1);
  auto text = AnswerNextBox();
  test::Advance(120000);
  test::RunUntilIdle();
  EXPECT_EQ(*text, CString(L"上传失败，请重新上传！"));
  EXPECT_EQ(list().GetRowCount(), 0);
  EXPECT_EQ(list().GetPendingRow(), nullptr);
  EXPECT_FALSE(column_.IsBusy());
  // Its reply comes late: the presenter was told the upload failed, so the
  // document it names is deleted on the service, and nothing is listed.
  test::Spy replies(list().m_hWnd, {WM_UPLOAD_PICTURE_FINISH});
  release.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return replies.Count(WM_UPLOAD_PICTURE_FINISH) == 1; }, 20000));
  test::RunUntilIdle();
  EXPECT_EQ(list().GetRowCount(), 0);
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("late"), nullptr);
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/delete") == 1; }, 20000));
  EXPECT_EQ(AskedId("file/delete"), "late");

  // An upload given up with its room: its late reply deletes nothing (the
  // document is the other room's).
  std::promise<void> later;
  UploadReply("other-room", later.get_future().share());
  list().AddShareFileInList(CString(winbase::Utf8ToWide(picture).c_str()), L"p.jpg", L"jpg");
  list().ResetList();
  test::Spy moreReplies(list().m_hWnd, {WM_UPLOAD_PICTURE_FINISH});
  later.set_value();
  ASSERT_TRUE(
      test::PumpUntil([&] { return moreReplies.Count(WM_UPLOAD_PICTURE_FINISH) == 1; }, 20000));
  test::RunUntilIdle();
  EXPECT_EQ(Asked("file/delete"), 1u);
  EXPECT_EQ(list().GetRowCount(), 0);
}

TEST_F(UploadTest, ACopyIsSentForAPathWithAQuestionMark) {
  Open();
  Whiteboard();
  Loaded();
  const std::string folder = home_.path() + "/what?";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/a?b.pdf";
  std::ofstream(path, std::ios::binary) << "%PDF-1.4 copy me";
  UploadReply("q1");
  list().AddShareFileInList(CString(winbase::Utf8ToWide(path).c_str()), L"a?b.pdf", L"pdf");
  const std::string copy = list().GetPendingCopy();
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(copy.find("TempShareDocDir"), std::string::npos);
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/upload") == 1; }, 20000));
  auto sent = svc_.requestsTo(LbPath("file/upload"));
  EXPECT_EQ(sent[0].part("file")->content, "%PDF-1.4 copy me");
  EXPECT_EQ(sent[0].part("fname")->content, "a b.pdf");
  // The copy goes once the reply has come.
  ASSERT_TRUE(test::PumpUntil([&] { return !std::filesystem::exists(copy); }, 20000));
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A name typed in the file dialog with backslashes names that very file:
// it is the file uploaded (as a copy the service library reads as it is),
// under its own name, not the file its dots would lead to.
TEST_F(UploadTest, ABackslashInTheChosenNameUploadsThatVeryFile) {
  Open();
  Whiteboard();
  Loaded();
  const std::string odd = "q\\..\\other.pdf";
  std::ofstream(home_.path() + "/other.pdf", std::ios::binary) << "%PDF-1.4 the other one";
  std::ofstream(home_.path() + "/" + odd, std::ios::binary) << "%PDF-1.4 chosen";
  UploadReply("b1");
  uitest::TypeInNextFileDialog(home_.path() + "/" + odd);
  test::Click(column_.AddButton().m_hWnd, {20, 7});
  test::RunUntilIdle();
  EXPECT_EQ(column_.GetRefusal(), CString());
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/upload") == 1; }, 20000));
  auto sent = svc_.requestsTo(LbPath("file/upload"));
  ASSERT_NE(sent[0].part("file"), nullptr);
  EXPECT_EQ(sent[0].part("file")->content, "%PDF-1.4 chosen");
  ASSERT_NE(sent[0].part("fname"), nullptr);
  EXPECT_EQ(sent[0].part("fname")->content, odd);
}

// A file whose name holds a control character (or a control of the writing
// direction, or a line separator) or is not UTF-8, picked in the file dialog, is refused in the
// balloon at the add button with why, and nothing is uploaded.
TEST_F(UploadTest, ANameWithAControlCharacterIsRefused) {
  Open();
  Whiteboard();
  Loaded();
  struct Case {
    const char* name;
    const wchar_t* refusal;
  } cases[] = {
      {"第一\x07章.pdf", L"文件名不能含有控制字符！"},
      {"report\u202Efdp.exe.pdf", L"文件名不能含有控制字符！"},
      {"第一\xff\xfe章.pdf", L"文件路径不是有效的UTF-8编码，请重命名后上传！"},
      {"第一\u2028<ERROR> 章.pdf", L"文件名不能含有控制字符！"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = home_.path() + "/picked" + std::to_string(++n);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + c.name, std::ios::binary) << "%PDF-1.4 odd name";
    uitest::TypeInNextFileDialog(folder);  // the folder opens
    test::WhenIdle([] {
      HWND files = ::GetActiveWindow();
      test::DoubleClick(test::ScreenPoint(::GetDlgItem(files, 1103), {20, 8}));
    });
    test::Click(column_.AddButton().m_hWnd, {20, 7});
    test::RunUntilIdle();
    EXPECT_TRUE(column_.Balloon().IsShown()) << n;
    EXPECT_EQ(column_.GetRefusal(), CString(c.refusal)) << n;
    EXPECT_FALSE(column_.IsBusy()) << n;
    EXPECT_EQ(list().GetRowCount(), 1) << n;
    if (n == 1 || n == 3) {
      EXPECT_TRUE(hosttest::ScreenPart(CRect(20, 150, 520, 330))
                      .SavePng(hosttest::OutputFolder() +
                               (n == 1 ? "/doc_column_name_refusal.png"
                                       : "/doc_column_name_encoding_refusal.png")));
    }
    column_.Balloon().HideTooltip();
  }
  std::this_thread::yield();
  EXPECT_EQ(Asked("file/upload"), 0u);
}

TEST_F(UploadTest, DeletionActsOnTheConfirmedDocumentsOnly) {
  Open();
  Whiteboard();
  Doc("C", "c.pdf", 200, 90, 40);
  Doc("B", "b.pdf", 40, 150, 90);
  Doc("A", "a.pdf", 46, 98, 170);  // rows W, A, B, C
  Loaded();
  CRect r;
  list().GetWindowRect(&r);
  test::Click(CPoint(r.left + 60, r.top + 118 * 3 + 50));
  test::RunUntilIdle();
  ASSERT_EQ(list().GetSelectedRow(), 3);

  // A is deleted; meanwhile a pushed action makes B current.
  std::promise<void> closed;
  svc_.replyOnce(LbPath("file/close"),
                 {.body = "{\"errcode\":0}", .holdUntil = closed.get_future().share()});
  list().DeleteShareDoc("A", 1);
  list().SelectDoc("B");
  closed.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return list().GetRowCount() == 3; }, 20000));
  EXPECT_EQ(AskedId("file/close"), "A");
  ASSERT_EQ(Asked("file/delete"), 1u);
  EXPECT_EQ(AskedId("file/delete"), "A");
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("A"), nullptr);
  EXPECT_NE(CQNShareDocMgr::GetInstance()->FindDoc("B"), nullptr);
  EXPECT_STREQ(list().GetRow(1)->GetDocId(), "B");
  // The row of B was selected by the push: it stays so, one row up.
  EXPECT_EQ(list().GetSelectedRow(), 1);

  // The selected document goes: nothing is selected.
  list().DeleteShareDoc("B", 1);
  ASSERT_TRUE(test::PumpUntil([&] { return list().GetRowCount() == 2; }, 20000));
  EXPECT_EQ(list().GetSelectedRow(), -1);

  // A close that fails deletes nothing, and the next reply is its own.
  test::Click(CPoint(r.left + 60, r.top + 118 * 1 + 50));
  test::RunUntilIdle();
  ASSERT_EQ(list().GetSelectedRow(), 1);
  svc_.replyOnce(LbPath("file/close"), {.body = "{\"errcode\":5}"});
  list().DeleteShareDoc("C", 1);
  EXPECT_EQ(list().GetSelectedRow(), -1);
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/close") == 3; }, 20000));
  list().DeleteShareDoc("C", 1);
  ASSERT_TRUE(test::PumpUntil([&] { return list().GetRowCount() == 1; }, 20000));
  EXPECT_EQ(Asked("file/close"), 4u);
  EXPECT_EQ(Asked("file/delete"), 3u);
  EXPECT_EQ(AskedId("file/delete", 2), "C");
}

TEST_F(UploadTest, SharingLiveLocallyAndForTheAssistant) {
  Open();
  Whiteboard();
  Doc("C", "c.pdf", 200, 90, 40);
  Doc("B", "b.pdf", 40, 150, 90);
  Doc("A", "a.pdf", 46, 98, 170);
  Loaded();

  // Not live: shared here only.
  list().StartSharingDoc("B");
  test::RunUntilIdle();
  EXPECT_TRUE(CQNShareDocMgr::GetInstance()->FindDoc("B")->isSharing);
  EXPECT_EQ(Asked("file/share"), 0u);

  // Live: the service is asked, and its reply marks the document.
  CQNVideoView* video = CQNWndMgr::GetInstance()->GetVideoView();
  ASSERT_NE(video, nullptr);
  video->PostMessage(WM_START_WEBCAST_SUCCESS);
  test::RunUntilIdle();
  ASSERT_TRUE(video->IsStartVideo());
  svc_.replyOnce(LbPath("file/share"), Json("{\"errcode\":0,\"result\":{\"hasstroke\":\"1\"}}"));
  // The page view would take the marks flag as it shows the page.
  CQNDocContentView* page = CQNWndMgr::GetInstance()->GetDocContentView();
  CQNWndMgr::GetInstance()->SetDocContentView(nullptr);
  list().StartSharingDoc("A");
  list().SetCurrentDocId("C");  // the reply is A's whatever is current
  ShareDocInfo* a = CQNShareDocMgr::GetInstance()->FindDoc("A");
  ASSERT_TRUE(test::PumpUntil([&] { return a->isSharing != 0; }, 20000));
  EXPECT_EQ(AskedId("file/share"), "A");
  EXPECT_TRUE(a->hasServerMarks);
  EXPECT_FALSE(CQNShareDocMgr::GetInstance()->FindDoc("C")->isSharing);
  video->StopLiveVideo();
  CQNWndMgr::GetInstance()->SetDocContentView(page);

  // The assistant opens C: its pages come again, then it is shown.
  std::filesystem::remove(PagePath("C", 1));
  const std::string served = home_.path() + "/served-C.png";
  WritePicture(served, 200, 90, 40);
  svc_.reply("/pages/C", {.body = testsupport::ReadFile(served), .contentType = "image/png"});
  ASSERT_NE(page, nullptr);
  test::Spy shown(page->m_hWnd, {WM_DOC_SHOW_CONTENT});
  SetRoomAssistantQuery([](const std::string& uid) { return uid == "ass"; });
  OnOtherThread([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDocMsg({{"action", "open"}, {"docid", "C"}}, "ass");
  });
  ShareDocInfo* c = CQNShareDocMgr::GetInstance()->FindDoc("C");
  EXPECT_TRUE(c->isSharing);
  EXPECT_TRUE(c->remoteDriven);
  ASSERT_TRUE(test::PumpUntil([&] { return shown.Count(WM_DOC_SHOW_CONTENT) > 0; }, 20000));
  EXPECT_EQ(svc_.requestsTo("/pages/C").size(), 1u);
  EXPECT_EQ(list().GetSelectedRow(), 3);
  EXPECT_FALSE(list().IsProgressDlgVisible());
  EXPECT_FALSE(column_.IsBusy());
}

}  // namespace
