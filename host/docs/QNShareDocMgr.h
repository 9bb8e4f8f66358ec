#pragma once
// The documents the presenter can show in the room, one record each, and the
// process-wide list that owns them: filled from the profile's document list
// and the page details reply at start-up, and one record at a time on upload.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ShareDocInfo {
  static constexpr size_t kTextSize = 10240;

  ShareDocInfo();
  ~ShareDocInfo();
  ShareDocInfo(const ShareDocInfo&) = delete;
  ShareDocInfo& operator=(const ShareDocInfo&) = delete;

  // Copies at most kTextSize - 1 bytes (never cutting a character) and a NUL
  // into one of the five texts below.
  static void SetText(char* field, const char* text);

  char* name;       // file name as listed, extension included
  char* uptime;     // upload time text
  char* extension;  // behind the name's last '.', without it
  char* docid;      // the key
  char* docpath;    // storage path on the service
  std::map<int, std::wstring> pageUrls;
  unsigned char isSharing = 0;
  unsigned char remoteDriven = 0;  // the page shown was chosen by a pushed action
  unsigned char pagesLoaded = 0;
  unsigned char hasServerMarks = 0;
  unsigned char isWriteBroad = 0;  // the room's whiteboard
  unsigned char relayoutPending = 0;
  int currentPage = 1;  // 1-based, never below 1
  int pageCount = 1;
  std::map<int, int> pageHeights;
  std::map<int, int> pageWidths;
};

class CQNShareDocMgr {
 public:
  static CQNShareDocMgr* GetInstance();
  static void ReleaseInstance();

  // A copy of the list; the records stay the manager's.
  std::vector<ShareDocInfo*> GetDocList();
  ShareDocInfo* FindDoc(const char* docid);
  // Behind the first entry (the whiteboard) when the list holds one, else at
  // the end. The manager takes the record.
  void AddDoc(ShareDocInfo* doc);
  bool RemoveDoc(const char* docid);
  void ClearDocs();

  // Asks for the page details of every document while the list is empty.
  void ShowSharingDocInfo();
  // The details reply (index 0), on the request's thread.
  void CallBackGetShareFileDetails(char* reply, int code);

 private:
  CQNShareDocMgr() = default;
  ~CQNShareDocMgr();

  std::mutex m_lock;
  std::vector<ShareDocInfo*> m_docs;
};

// The extension of a file name: behind its last '.', empty without one.
std::string DocNameExtension(const char* name);
