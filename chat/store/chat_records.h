#pragma once
// Row records of the chat store. Texts are in the system code page and hold at
// most kMaxText bytes (longer text is cut when a record is read or written);
// numbers are 32-bit; times are seconds since 1970. The caller of a query owns
// the records it gets.
#include <cstdint>
#include <string>

namespace quibrel {

struct MessageRecord {
  std::string sessionId;
  std::string messageId;
  std::string senderId;
  std::string mimeType;
  std::string textContent;
  std::string extension;
  std::string msgSummary;
  std::string fileId;
  std::string fileThumbnailId;
  std::string fileName;
  std::string fileLocalName;
  std::string fileThumbnailName;
  int32_t messageDirection = 0;
  int32_t messageType = 0;
  int32_t messageStatus = 0;
  int32_t mediaDuration = 0;
  int32_t fileSize = 0;
  int32_t createTime = 0;
  int32_t sendTime = 0;
  // The pushed "fp" text of a received image or file; in memory only, never stored.
  std::string fp;
};

struct SessionRecord {
  std::string sessionId;
  std::string sessionName;
  std::string createrName;
  std::string remarkName;
  std::string customBgImageName;
  std::string lastMsgId;
  int32_t sessionType = 0;
  int32_t sessionMemberTotal = 0;
  int32_t unreadMessageTotal = 0;
  int32_t createTime = 0;
  int32_t lastMsgTime = 0;
  int32_t lastInfoSyncTime = 0;
  int32_t lastMemberSyncTime = 0;
  int32_t setTopTime = 0;
  bool isRemind = false;
  bool isEnableInvite = false;
  bool isTop = false;
};

struct SessionMemberRecord {
  std::string sessionId;
  std::string memberAccount;
  std::string memberNickname;
};

struct TextDraftRecord {
  std::string sessionId;
  std::string textContent;
  std::string extension;
  int32_t createTime = 0;
};

}  // namespace quibrel
