#pragma once
// Stand-ins for the document view manager and the shared-document manager
// until the documents work replaces them: process-wide singletons that
// record what the shell handed them and keep nothing.
#include <map>
#include <string>

class CQNDocViewMgr {
 public:
  static CQNDocViewMgr* GetInstance();
  static void ReleaseInstance();
  void RecvCustomDocMsg(std::map<std::string, std::string> action);
  void RecvCustomDrawMsg(char* text);
};

class CQNShareDocMgr {
 public:
  static CQNShareDocMgr* GetInstance();
  static void ReleaseInstance();
  void CallBackGetShareFileDetails(char* text, int code);
  void ShowSharingDocInfo();
};
