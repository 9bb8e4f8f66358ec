// Stored rows to exported objects and back.
#include <cctype>

#include "Ostrel.h"
#include "chat_instance.h"
#include "chat_objects.h"
#include "shared_functions.h"
#include "winbase/paths.h"

namespace quibrel {
namespace {

// Several types share one class: 6, 10, 11 and 12 all become a CustomMessage, and 8 and 9 a
// TipMessage. The class alone therefore doesn't tell the type. A number outside the list gives
// null, which the caller has to check.
QuibrelBaseMessage* newMessageOfType(int type) {
  switch (type) {
    case MESSAGE_TYPE_TEXT:
      return new TextMessage;
    case MESSAGE_TYPE_IMAGE:
      return new ImageMessage;
    case MESSAGE_TYPE_AUDIO:
      return new AudioMessage;
    case MESSAGE_TYPE_FILE:
      return new FileMessage;
    case MESSAGE_TYPE_LOCAL:
      return new LocalMessage;
    case MESSAGE_TYPE_CUSTOM:
    case MESSAGE_TYPE_LIKE:
    case MESSAGE_TYPE_PROFIT:
    case MESSAGE_TYPE_GROUPCHAT:
      return new CustomMessage;
    case MESSAGE_TYPE_VIDEO:
      return new VideoMessage;
    case MESSAGE_TYPE_GROUP_JOIN_TIP:
    case MESSAGE_TYPE_GROUP_LEAVE_TIP:
      return new TipMessage;
    default:
      return nullptr;
  }
}

// The path must not be null, since its first character is read; an empty one counts as missing
// without asking the file system.
bool fileExists(const char* path) { return *path && PathFileExistsA(path); }

}  // namespace

// Builds a new object that the caller must delete, or returns null when the row's type is unknown.
// The shared fields are filled first, then those of the media class, if it is one; text, local,
// custom and tip messages have no further fields filled here.
QuibrelBaseMessage* transformMessageObjectByMessageTable(const MessageRecord& r) {
  QuibrelBaseMessage* m = newMessageOfType(r.messageType);
  if (!m) return nullptr;
  setText(m->sessionId, r.sessionId);
  setText(m->senderId, r.senderId);
  setText(m->messageId, r.messageId);
  setText(m->mimeType, lowerText(r.mimeType));
  setText(m->textContent, r.textContent);
  setText(m->extension, r.extension);
  m->messageDirection = r.messageDirection;
  m->messageStatus = r.messageStatus;
  // Keeps apart the types that share a class, such as 10 and 11, which are both a CustomMessage.
  m->messageType = r.messageType;
  m->createTime = r.createTime;
  m->sendTime = r.sendTime;
  // Local paths come only from names that are one safe file name in the
  // media folder (getMediaFilePath refuses anything else).
  const char* local = r.fileLocalName.c_str();
  // The media classes each derive directly from the base class, so at most one of these casts
  // succeeds and their order doesn't matter.
  if (auto* image = dynamic_cast<ImageMessage*>(m)) {
    setText(image->fileName, r.fileName);
    setText(image->fileId, r.fileId);
    setText(image->fp, r.fp);
    image->fileSize = r.fileSize;
    getMediaFilePath(local, MESSAGE_TYPE_IMAGE, false, image->localPath);
    getMediaFilePath(local, MESSAGE_TYPE_IMAGE, true, image->thumbnailPath);
    // The picture on disk decides the size; until it is there, the height and width carried in the
    // extension's JSON are used instead.
    if (fileExists(image->localPath)) {
      readPngSize(image->localPath, &image->width, &image->height);
    } else {
      StringMap ext;
      jsonTextToMap(r.extension.c_str(), ext);
      image->height = toInt(ext["height"]);
      image->width = toInt(ext["width"]);
    }
  } else if (auto* audio = dynamic_cast<AudioMessage*>(m)) {
    audio->duration = r.mediaDuration;
    audio->fileSize = r.fileSize;
    setText(audio->fileName, r.fileName);
    setText(audio->fileId, r.fileId);
    getMediaFilePath(local, MESSAGE_TYPE_AUDIO, false, audio->localPath);
  } else if (auto* file = dynamic_cast<FileMessage*>(m)) {
    file->fileSize = r.fileSize;
    setText(file->fileName, r.fileName);
    setText(file->fileId, r.fileId);
    setText(file->fp, r.fp);
    getMediaFilePath(local, MESSAGE_TYPE_FILE, false, file->localPath);
  } else if (auto* video = dynamic_cast<VideoMessage*>(m)) {
    video->duration = r.mediaDuration;
    video->fileSize = r.fileSize;
    setText(video->fileName, r.fileName);
    setText(video->fileId, r.fileId);
    getMediaFilePath(local, MESSAGE_TYPE_VIDEO, false, video->localPath);
    getMediaFilePath(local, MESSAGE_TYPE_VIDEO, true, video->thumbnailPath);
    // A video's dimensions are those of its thumbnail. Without that file, width and height stay as
    // the constructor left them.
    if (fileExists(video->thumbnailPath))
      readPngSize(video->thumbnailPath, &video->width, &video->height);
  }
  return m;
}

// Returns a new object for the caller to delete, or null for a session type other than 0 or 1.
// lastMessage isn't filled here, as the row is only read for the conversation's own fields.
QuibrelBaseChat* transformChatObjectBySessionTable(const SessionRecord& r) {
  QuibrelBaseChat* c = nullptr;
  if (r.sessionType == SESSION_TYPE_SINGLE) {
    c = new SingleChat;
  } else if (r.sessionType == SESSION_TYPE_GROUP) {
    auto* g = new GroupChat;
    // The raw remark is kept beside showName, which may hold the session name instead, so that the
    // way back can restore an empty remark.
    setText(g->remarkName, r.remarkName);
    setText(g->createrName, r.createrName);
    g->isEnableInvite = r.isEnableInvite;
    g->lastInfoSyncTime = r.lastInfoSyncTime;
    g->lastMemberSyncTime = r.lastMemberSyncTime;
    c = g;
  } else {
    return nullptr;
  }
  // The row holds just a file name, so the full path depends on the active settings; without them
  // backgroundPath isn't set.
  if (!r.customBgImageName.empty())
    if (ChatSettings* settings = activeSettings())
      setText(c->backgroundPath, settings->sessionBGImageFolder() + "\\" + r.customBgImageName);
  setText(c->showName, r.remarkName.empty() ? r.sessionName : r.remarkName);
  setText(c->sessionId, r.sessionId);
  c->sessionType = r.sessionType;
  c->sessionMemberTotal = r.sessionMemberTotal;
  c->unreadMessageTotal = r.unreadMessageTotal;
  c->isRemind = r.isRemind;
  c->isTop = r.isTop;
  c->createTime = r.createTime;
  c->lastMsgTime = r.lastMsgTime;
  c->setTopTime = r.setTopTime;
  return c;
}

// Fills r but doesn't save it. The stored row is loaded first, so fields not copied below, such as
// createTime, keep their stored values. Returns false when r is null or the conversation has no
// row.
bool transformSessionTableByChatObject(ChatStore& store, const QuibrelBaseChat& c,
                                       SessionRecord* r) {
  if (!r || !store.sessions().findSessionBySessionID(c.sessionId, r)) return false;
  r->remarkName = c.showName;
  char name[kTextSize] = {};
  fileNameFromPath(c.backgroundPath, name);
  r->customBgImageName = name;
  // Without a last message the row's stored lastMsgId stays.
  if (c.lastMessage) r->lastMsgId = c.lastMessage->messageId;
  r->lastMsgTime = c.lastMsgTime;
  r->sessionMemberTotal = c.sessionMemberTotal;
  r->unreadMessageTotal = c.unreadMessageTotal;
  r->isRemind = c.isRemind;
  r->isTop = c.isTop;
  r->setTopTime = c.setTopTime;
  // Must come after the general remarkName assignment, which it overrides. A group named "Team"
  // with no remark has showName "Team" and remarkName "": the row first gets "Team", then "" again
  // here.
  if (auto* g = dynamic_cast<const GroupChat*>(&c); g && c.sessionType == SESSION_TYPE_GROUP) {
    r->remarkName = g->remarkName;
    r->createrName = g->createrName;
    r->isEnableInvite = g->isEnableInvite;
    r->lastInfoSyncTime = g->lastInfoSyncTime;
    r->lastMemberSyncTime = g->lastMemberSyncTime;
  }
  return true;
}

}  // namespace quibrel
