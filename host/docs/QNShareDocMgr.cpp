/*
 * Holds the shared documents' records in memory and fills them from two JSON texts: the document
 * records kept by COstrel and the page records in a reply. ShowSharingDocInfo asks for the reply
 * only while the list is empty; CallBackGetShareFileDetails joins the two by docid, adds the
 * records, posts WM_DOC_LIST_LOADED and then fetches the first pages on a few threads. The manager
 * owns the records. Its lock guards the list alone, not the fields of the records, so a pointer
 * handed out lasts only until RemoveDoc, ClearDocs or ReleaseInstance frees its record.
 */
#include "QNShareDocMgr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DocMessages.h"
#include "DocText.h"
#include "Ostrel.h"
#include "PagePictures.h"
#include "PostCall.h"
#include "QNDocListView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "winbase/paths.h"

namespace {

constexpr char kTag[] = "CQNShareDocMgr";

std::mutex g_instanceLock;
CQNShareDocMgr* g_instance = nullptr;

// Page 1 of a listed document is fetched while the list loads, so the list
// can show it at once; a page already on disk (even in part) is kept.
struct FirstPage {
  std::string docid;
  std::vector<std::wstring> urls;  // as the reply lists them; the next is tried when one fails
};

// The page's file, empty when it has none.
CString FetchFirstPage(const FirstPage& page) {
  CTalvenorApp* app = TheApp();
  const char* room = app ? app->LoginParams.roomId : nullptr;
  // The room id goes into the path of the picture, so one that cannot stand as a path component
  // ends the fetch before a path is built.
  if (!room || !winbase::IsSafePathComponent(room)) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "DownloadShareFile First refused: no usable room id");
    return CString();
  }
  CString path = GetChatPictureFilePath(room, page.docid.c_str(), "1");
  for (const std::wstring& url : page.urls) {
    // Tested before each URL, so a file already there, or written by the URL before, ends the
    // tries.
    if (path.IsEmpty() || IsFileExist(path.GetString())) break;
    if (DownloadPagePicture(path.GetString(), url))
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                     "DownloadShareFile First Success pagenum = %d, docid = %s", 1,
                     page.docid.c_str());
    else
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                     "DownloadShareFile First Fail pagenum = %d, docid = %s", 1,
                     page.docid.c_str());
  }
  return path;
}

// The first pages of a list, a few at a time, after the list is shown: each
// decoded where it was fetched, and the list (`listWnd`) painted again as
// each comes.
void FetchFirstPages(const std::vector<FirstPage>& pages, HWND listWnd) {
  // The calling thread counts as one of the four: 10 pages start three helpers, 3 pages start two,
  // and none or one page starts no helper.
  constexpr size_t kAtOnce = 4;
  std::atomic<size_t> next{0};
  auto fetch = [&] {
    // The shared counter hands each index to one thread only, so a slow download holds up just the
    // thread that took it.
    for (size_t i; (i = next++) < pages.size();) {
      const CString path = FetchFirstPage(pages[i]);
      if (path.IsEmpty()) continue;
      PagePictures::Get().Prepare(path.GetString());
      // The handle is captured by value because the call may run after this function has returned.
      PostCall(listWnd, [listWnd] { ::InvalidateRect(listWnd, nullptr, FALSE); });
    }
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < std::min(kAtOnce, pages.size()); ++i) helpers.emplace_back(fetch);
  fetch();
  // The helpers use `next` and `pages` by reference, so they must end before this function does;
  // destroying a thread not yet joined would also terminate the process.
  for (std::thread& t : helpers) t.join();
}

std::wstring Widen(const std::string& text) {
  std::unique_ptr<wchar_t[]> wide(AnsiToWide(text.c_str()));
  return wide ? std::wstring(wide.get()) : std::wstring();
}

}  // namespace

ShareDocInfo::ShareDocInfo()
    : name(new char[kTextSize]()),
      uptime(new char[kTextSize]()),
      extension(new char[kTextSize]()),
      docid(new char[kTextSize]()),
      docpath(new char[kTextSize]()) {}

ShareDocInfo::~ShareDocInfo() {
  for (char* text : {name, uptime, extension, docid, docpath}) delete[] text;
}

// `field` must be one of the record's own buffers: the bound is kTextSize whatever is passed.
void ShareDocInfo::SetText(char* field, const char* text) {
  doctext::CopyBounded(field, kTextSize, text);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", while "notes", "notes." and null give an
// empty string.
std::string DocNameExtension(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  return dot ? std::string(dot + 1) : std::string();
}

CQNShareDocMgr* CQNShareDocMgr::GetInstance() {
  std::lock_guard<std::mutex> lk(g_instanceLock);
  if (!g_instance) g_instance = new CQNShareDocMgr;
  return g_instance;
}

// The destructor runs with g_instanceLock held, so nothing it calls may go through GetInstance,
// which would lock the same mutex again.
void CQNShareDocMgr::ReleaseInstance() {
  std::lock_guard<std::mutex> lk(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

CQNShareDocMgr::~CQNShareDocMgr() { ClearDocs(); }

// Copies the pointers, not the records, so a caller can walk the result without the lock while the
// list changes.
std::vector<ShareDocInfo*> CQNShareDocMgr::GetDocList() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_docs;
}

ShareDocInfo* CQNShareDocMgr::FindDoc(const char* docid) {
  if (!docid) return nullptr;
  std::lock_guard<std::mutex> lk(m_lock);
  for (ShareDocInfo* doc : m_docs)
    if (std::strcmp(doc->docid, docid) == 0) return doc;
  return nullptr;
}

// Takes ownership of `doc` and puts it second, leaving the first entry in place: adding C to A, B
// gives A, C, B.
void CQNShareDocMgr::AddDoc(ShareDocInfo* doc) {
  if (!doc) return;
  std::lock_guard<std::mutex> lk(m_lock);
  if (m_docs.empty())
    m_docs.push_back(doc);
  else
    m_docs.insert(m_docs.begin() + 1, doc);
}

// The record is unlinked under the lock and freed after it. `docid` may be the record's own field,
// as it is last read before the delete.
bool CQNShareDocMgr::RemoveDoc(const char* docid) {
  if (!docid) return false;
  ShareDocInfo* found = nullptr;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    auto it = std::find_if(m_docs.begin(), m_docs.end(), [docid](const ShareDocInfo* d) {
      return std::strcmp(d->docid, docid) == 0;
    });
    if (it == m_docs.end()) return false;
    found = *it;
    m_docs.erase(it);
  }
  delete found;
  return true;
}

void CQNShareDocMgr::ClearDocs() {
  std::vector<ShareDocInfo*> gone;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    gone.swap(m_docs);
  }
  for (ShareDocInfo* doc : gone) delete doc;
}

void CQNShareDocMgr::ShowSharingDocInfo() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ShowSharingDocInfo");
  {
    // Released before the request goes out, so the lock is not held during the call into COstrel.
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_docs.empty()) return;
  }
  char all[] = "1";
  COstrel::getShareFileDetails(all, true, 0);
}

void CQNShareDocMgr::CallBackGetShareFileDetails(char* reply, int code) {
  CQNDocListView* list = CQNWndMgr::GetInstance()->GetDocListView();
  HWND listWnd = list ? list->GetSafeHwnd() : nullptr;
  if (!listWnd || !reply) return;
  // An empty reply is tested before `code`, so the list is told that loading ended even when the
  // code is not 0.
  if (!*reply) {
    ::PostMessageW(listWnd, WM_DOC_LIST_LOADED, 1, 0);
    return;
  }
  if (code != 0) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CallBackGetShareFileDetails fail");
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackGetShareFileDetails");
  const char* profileList = COstrel::getUploadDocInfo();
  if (!profileList) return;
  FlatMapList docs;
  ParseJsonArrayToMaps(profileList, &docs);
  if (docs.empty()) return;
  FlatMapList pages;
  ParseJsonArrayToMaps(reply, &pages);
  std::vector<FirstPage> firstPages;

  // Walks backwards, and a record with isWriteBroad goes to the front: A, B, C with B so marked
  // ends as B, C, A.
  for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
    const FlatMap& entry = *it;
    const std::string docid = doctext::Value(entry, "docid");
    // The id names the page pictures on disk: one that could not stand as a
    // file name is not listed at all.
    if (!winbase::IsSafePathComponent(docid)) {
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CallBackGetShareFileDetails docid refused: %s",
                     LoggableText(docid.c_str()).c_str());
      continue;
    }
    auto doc = std::make_unique<ShareDocInfo>();
    const std::string name = doctext::Value(entry, "docname");
    ShareDocInfo::SetText(doc->name, name.c_str());
    ShareDocInfo::SetText(doc->uptime, doctext::Value(entry, "uptime").c_str());
    ShareDocInfo::SetText(doc->docid, docid.c_str());
    ShareDocInfo::SetText(doc->docpath, doctext::Value(entry, "docpath").c_str());
    ShareDocInfo::SetText(doc->extension, DocNameExtension(name.c_str()).c_str());
    doc->currentPage = std::max(1, doctext::DecimalPrefix(doctext::Value(entry, "currentpagenum")));
    doc->isSharing = doctext::DecimalPrefix(doctext::Value(entry, "is_sharing")) != 0;
    doc->isWriteBroad = doctext::DecimalPrefix(doctext::Value(entry, "is_write_broad")) != 0;
    doc->pageCount = doctext::DecimalPrefix(doctext::Value(entry, "pagesum"));

    for (const FlatMap& page : pages) {
      if (doctext::Value(page, "docid") != docid) continue;
      const std::string pageText = doctext::Value(page, "page");
      const int number = doctext::DecimalPrefix(pageText);
      // Keyed by page number, so a later entry for the same page replaces the earlier one here,
      // while for page 1 firstPages keeps both URLs.
      doc->pageUrls[number] = Widen(doctext::Value(page, "pageurl"));
      doc->pageHeights[number] = doctext::DecimalPrefix(doctext::Value(page, "height"));
      doc->pageWidths[number] = doctext::DecimalPrefix(doctext::Value(page, "width"));
      if (pageText == "1") {
        // One document's pages are all handled in a single pass, so looking at the last entry is
        // enough to group its URLs.
        if (firstPages.empty() || firstPages.back().docid != docid)
          firstPages.push_back({docid, {}});
        firstPages.back().urls.push_back(doc->pageUrls[number]);
      }
    }

    doc->pagesLoaded = 0;
    // Taken only once the record is complete, since other threads can find it from here on.
    std::lock_guard<std::mutex> lk(m_lock);
    if (doc->isWriteBroad)
      m_docs.insert(m_docs.begin(), doc.release());
    else
      m_docs.push_back(doc.release());
  }
  // The list shows at once; its first pages fill in as they come.
  ::PostMessageW(listWnd, WM_DOC_LIST_LOADED, 1, 0);
  // Blocks this thread until the last download ends. It works on copies of the ids and URLs, so
  // records may be removed meanwhile.
  FetchFirstPages(firstPages, listWnd);
}
