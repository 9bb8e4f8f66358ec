// The message classes and the factories of outgoing messages.
#include "chat_objects.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <ctime>

#include "Ostrel.h"
#include "chat_instance.h"
#include "shared_functions.h"
#include "winbase/paths.h"

namespace quibrel {

// Only the text written is touched: the rest of the buffer costs no memory
// until a caller writes there.
char* newTextBuffer() {
  // The block is left uninitialised past the first byte. It comes from new[], so it must be
  // released with delete[], as freeOwn does for the fields of the message and chat classes.
  char* buffer = new char[kTextSize];
  buffer[0] = '\0';
  return buffer;
}

// A null field is skipped and a null text is stored as an empty one. The field must be a buffer of
// kTextSize bytes, because that size is what copyText is given as the limit.
void setText(char* field, const char* text) {
  if (field) copyText(field, kTextSize, text ? text : "");
}

void setText(char* field, const std::string& text) {
  if (field) copyText(field, kTextSize, text);
}

std::string lowerText(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, and bytes above 127 are negative where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A missing key and a key with an empty value give the same result, so callers cannot tell them
// apart here.
std::string mapText(const StringMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// The seconds are cut to 32 bits and then kept in an int. Casting the value back to uint32_t gives
// the unsigned seconds again.
int nowSeconds() { return static_cast<int>(static_cast<uint32_t>(std::time(nullptr))); }

// Own fields of each class: its text buffers and a copy (or, from null, a
// reset) of its value fields.
template <class T, size_t N>
using TextFields = std::array<char * T::*, N>;

// Fallback for a class without a specialisation: no text buffers and no value fields. LocalMessage
// and CustomMessage use it. A class that adds a text field of its own needs a specialisation,
// otherwise its pointer is never given a buffer.
template <class T>
struct Own {
  static constexpr TextFields<T, 0> texts{};
  static void values(T&, const T*) {}
};

// T is the static type at the call, so a constructor passing *this reaches just the fields of its
// own class; the base constructor has already handled the base part. Old pointers are overwritten
// without being freed, so this is for objects under construction.
template <class T>
void initOwn(T& o) {
  for (auto f : Own<T>::texts) o.*f = newTextBuffer();
  Own<T>::values(o, nullptr);
}

// Copies contents, not pointers: both objects keep their own buffers. The target must have been
// through initOwn first, because the text is written into whatever its pointers refer to.
template <class T>
void copyOwn(T& o, const T& src) {
  for (auto f : Own<T>::texts) setText(o.*f, src.*f);
  Own<T>::values(o, &src);
}

template <class T>
void freeOwn(T& o) {
  for (auto f : Own<T>::texts) {
    delete[](o.*f);
    // With the pointer cleared, a second freeOwn deletes null, which does nothing, and setText
    // skips the field.
    o.*f = nullptr;
  }
}

template <>
struct Own<QuibrelBaseMessage> {
  using M = QuibrelBaseMessage;
  // The count must match the list. Too small a number does not compile, but too large a one pads
  // the array with null member pointers, and initOwn would then dereference them. A new text field
  // needs both the entry and the higher count.
  static constexpr TextFields<M, 6> texts{
      {&M::sessionId, &M::senderId, &M::messageId, &M::mimeType, &M::textContent, &M::extension}};
  // A null source means reset, which is how initOwn gives a new object defined values. A field
  // left out here would start undefined and be lost on copying.
  static void values(M& d, const M* s) {
    d.messageDirection = s ? s->messageDirection : 0;
    d.messageStatus = s ? s->messageStatus : 0;
    d.messageType = s ? s->messageType : 0;
    d.reserved = s ? s->reserved : 0;
    d.createTime = s ? s->createTime : 0;
    d.sendTime = s ? s->sendTime : 0;
  }
};

template <>
struct Own<TextMessage> {
  static constexpr TextFields<TextMessage, 0> texts{};
  static void values(TextMessage& d, const TextMessage* s) {
    d.textReserved = s ? s->textReserved : 0;
  }
};

template <>
struct Own<ImageMessage> {
  using M = ImageMessage;
  static constexpr TextFields<M, 5> texts{
      {&M::fileName, &M::localPath, &M::thumbnailPath, &M::fileId, &M::fp}};
  static void values(M& d, const M* s) {
    d.fileSize = s ? s->fileSize : 0;
    d.height = s ? s->height : 0;
    d.width = s ? s->width : 0;
  }
};

template <>
struct Own<AudioMessage> {
  using M = AudioMessage;
  static constexpr TextFields<M, 3> texts{{&M::fileName, &M::localPath, &M::fileId}};
  static void values(M& d, const M* s) {
    d.duration = s ? s->duration : 0;
    d.fileSize = s ? s->fileSize : 0;
  }
};

template <>
struct Own<FileMessage> {
  using M = FileMessage;
  // Unlike images and videos, this class lists no thumbnail path, so FileMessage::buildMsg has
  // none to fill.
  static constexpr TextFields<M, 4> texts{{&M::fileName, &M::localPath, &M::fileId, &M::fp}};
  static void values(M& d, const M* s) { d.fileSize = s ? s->fileSize : 0; }
};

template <>
struct Own<VideoMessage> {
  using M = VideoMessage;
  static constexpr TextFields<M, 4> texts{
      {&M::fileName, &M::localPath, &M::thumbnailPath, &M::fileId}};
  static void values(M& d, const M* s) {
    d.duration = s ? s->duration : 0;
    d.fileSize = s ? s->fileSize : 0;
    d.height = s ? s->height : 0;
    d.width = s ? s->width : 0;
  }
};

}  // namespace quibrel

using namespace quibrel;

QuibrelBaseMessage::QuibrelBaseMessage() { initOwn(*this); }
QuibrelBaseMessage::QuibrelBaseMessage(const QuibrelBaseMessage& other) {
  // The buffers have to exist before copyOwn writes into them; without this call it would write
  // through uninitialised pointers.
  initOwn(*this);
  copyOwn(*this, other);
}
QuibrelBaseMessage& QuibrelBaseMessage::operator=(const QuibrelBaseMessage& other) {
  // Assignment reuses the existing buffers, so a pointer taken earlier from a field stays valid
  // and shows the new text.
  if (this != &other) copyOwn(*this, other);
  return *this;
}
QuibrelBaseMessage::~QuibrelBaseMessage() { freeOwn(*this); }

// Construction, copy, assignment and destruction of a class over its base:
// the base part is handled by the base, the class's own fields here.
#define QUIBREL_VALUE_CLASS(Cls, Base)       \
  Cls::Cls() { initOwn(*this); }             \
  Cls::Cls(const Cls& other) : Base(other) { \
    initOwn(*this);                          \
    copyOwn(*this, other);                   \
  }                                          \
  Cls& Cls::operator=(const Cls& other) {    \
    if (this != &other) {                    \
      Base::operator=(other);                \
      copyOwn(*this, other);                 \
    }                                        \
    return *this;                            \
  }                                          \
  Cls::~Cls() { freeOwn(*this); }

// These expansions instantiate Own for their classes, so the specialisations must already have
// been declared above. In a copy, the base part comes first and the class's own fields follow.
QUIBREL_VALUE_CLASS(TextMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(ImageMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(AudioMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(FileMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(LocalMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(CustomMessage, QuibrelBaseMessage)
QUIBREL_VALUE_CLASS(VideoMessage, QuibrelBaseMessage)

TipMessage::TipMessage() { setText(mimeType, "tip"); }
// The "tip" type needs no second setText: it arrives with the base fields. A source whose mimeType
// was changed passes on the changed text.
TipMessage::TipMessage(const TipMessage& other) : QuibrelBaseMessage(other) {}
// No check for self-assignment is needed, since the base operator makes it and this class adds no
// copied fields.
TipMessage& TipMessage::operator=(const TipMessage& other) {
  QuibrelBaseMessage::operator=(other);
  return *this;
}
TipMessage::~TipMessage() {}

namespace {

bool isEmpty(const char* text) { return !text || !*text; }

// Twice the profile's limit, and never more than a text field holds.
bool textFits(const char* text) {
  // The length is in bytes, so a character encoded in three bytes counts as three. With a profile
  // limit of 500, a text of 1000 bytes fits and one of 1001 does not. The text must not be null;
  // the factories test isEmpty first.
  size_t len = std::strlen(text);
  // 2LL makes the multiplication 64-bit, so a large int limit cannot overflow when doubled.
  long long limit = 2LL * COstrel::getTextMaxLength();
  return static_cast<long long>(len) <= limit && len <= kMaxText;
}

// The part every factory shares: ids, sender, kind, direction and time.
template <class T>
T* newOwnMessage(const char* sessionId, int type, const char* mime) {
  // The constructor has already set everything to empty or zero, so fields not assigned below,
  // such as messageStatus and sendTime, stay 0. The caller owns the object.
  T* m = new T;
  // A null session id ends up as an empty text, through setText.
  setText(m->sessionId, sessionId);
  setText(m->senderId, COstrel::getUserName());
  createMessageId(COstrel::getUid(), m->messageId);
  setText(m->mimeType, mime);
  m->messageType = type;
  m->messageDirection = MESSAGE_DIRECTION_SEND;
  m->createTime = nowSeconds();
  return m;
}

// "room", "na", "headimgurl", "groupchatstate", "systemSmg" and, for texts, "text_type".
void writeExtension(char* out, const char* textType, bool withTextType) {
  // The getters' results are tested because building a std::string from a null pointer is
  // undefined.
  const char* room = COstrel::getUserRoomID();
  const char* name = COstrel::getUserName();
  StringMap map{{"room", room ? room : ""},
                {"na", name ? name : ""},
                {"headimgurl", ""},
                {"groupchatstate", "true"},
                {"systemSmg", ""}};
  // For texts the key is present even when textType is null, then with an empty value; for media
  // messages it is absent.
  if (withTextType) map["text_type"] = textType ? textType : "";
  mapToJsonText(map, out);
}

// What a media factory needs of its source: the file exists, is below the
// size limit, and the library runs (its media folders exist).
struct MediaSource {
  long long size = 0;
  std::string fileName;
};

// The factories call this before they allocate anything, so a refusal can simply return null. On
// false the contents of source are not to be used: the size may already be set while the name is
// not.
bool checkMediaSource(const char* sessionId, const char* path, MediaSource* source) {
  if (!isChatInitialised() || isEmpty(sessionId) || isEmpty(path)) return false;
  struct stat st;
  // S_ISREG turns away folders and devices, for which stat also succeeds.
  if (::stat(winbase::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  source->size = static_cast<long long>(st.st_size);
  // The limit itself is refused: with a maximum of 1000, a file of 999 bytes passes and one of
  // 1000 does not.
  if (source->size >= COstrel::getMediaMmsMaxSize()) return false;
  std::string_view p = path;
  // Either kind of separator may end the folder part. In "C:\pics\a.png" the last one is at index
  // 7, so substr(8) gives "a.png"; a path without separators is taken whole.
  size_t sep = p.find_last_of("\\/");
  source->fileName = std::string(sep == std::string_view::npos ? p : p.substr(sep + 1));
  return true;
}

// Copies the source into the type's folder under a name of our own and fills
// the object's name, local path and size. A failed copy leaves the object as
// it is otherwise (the send then fails on the missing file).
template <class T>
void takeMediaFile(T* m, const char* path, const MediaSource& source, int type) {
  InstanceScope scope;
  char localName[kTextSize] = {};
  // Two names are in play: localName is used for the copy and its path, while the source's own
  // name is kept in fileName.
  createMediaFileName(type, source.fileName.c_str(), localName);
  if (scope) copyToMediaFolder(path, localName, type);
  setText(m->fileName, source.fileName);
  getMediaFilePath(localName, type, false, m->localPath);
  // The size is the one checkMediaSource measured, not that of the copy.
  m->fileSize = static_cast<int>(source.size);
}

}  // namespace

TextMessage* TextMessage::buildMsg(const char* sessionId, const char* text, const char* textType) {
  // The order matters: isEmpty also catches null, which textFits would hand to strlen.
  if (isEmpty(text) || !textFits(text)) return nullptr;
  auto* m = newOwnMessage<TextMessage>(sessionId, MESSAGE_TYPE_TEXT, "text");
  setText(m->textContent, text);
  writeExtension(m->extension, textType, true);
  return m;
}

// No extension is written for this kind, so that field stays empty.
CustomMessage* CustomMessage::buildMsg(const char* sessionId, const char* text) {
  if (isEmpty(sessionId) || isEmpty(text) || !textFits(text)) return nullptr;
  auto* m = newOwnMessage<CustomMessage>(sessionId, MESSAGE_TYPE_CUSTOM, "custom");
  setText(m->textContent, text);
  return m;
}

ImageMessage* ImageMessage::buildMsg(const char* sessionId, const char* path) {
  MediaSource source;
  if (!checkMediaSource(sessionId, path, &source)) return nullptr;
  auto* m = newOwnMessage<ImageMessage>(sessionId, MESSAGE_TYPE_IMAGE, "image");
  takeMediaFile(m, path, source, MESSAGE_TYPE_IMAGE);
  char localName[kTextSize] = {};
  // takeMediaFile does not return the name it generated, so it is recovered from the local path.
  // The thumbnail path is then built from the same name, which ties the two files together.
  fileNameFromPath(m->localPath, localName);
  getMediaFilePath(localName, MESSAGE_TYPE_IMAGE, true, m->thumbnailPath);
  writeExtension(m->extension, nullptr, false);
  return m;
}

FileMessage* FileMessage::buildMsg(const char* sessionId, const char* path) {
  MediaSource source;
  if (!checkMediaSource(sessionId, path, &source)) return nullptr;
  auto* m = newOwnMessage<FileMessage>(sessionId, MESSAGE_TYPE_FILE, "file");
  takeMediaFile(m, path, source, MESSAGE_TYPE_FILE);
  writeExtension(m->extension, nullptr, false);
  return m;
}

AudioMessage* AudioMessage::buildMsg(const char* sessionId, const char* path, int duration) {
  MediaSource source;
  // The duration limit itself is accepted: with a maximum of 60, 60 passes and 61 is refused.
  // Testing it first saves the file access for a recording that is too long.
  if (duration > COstrel::getAudioMaxDuration() || !checkMediaSource(sessionId, path, &source))
    return nullptr;
  auto* m = newOwnMessage<AudioMessage>(sessionId, MESSAGE_TYPE_AUDIO, "audio");
  takeMediaFile(m, path, source, MESSAGE_TYPE_AUDIO);
  m->duration = duration;
  return m;
}

VideoMessage* VideoMessage::buildMsg(const char* sessionId, const char* path, int duration) {
  MediaSource source;
  if (duration > COstrel::getVideoMaxDuration() || !checkMediaSource(sessionId, path, &source))
    return nullptr;
  auto* m = newOwnMessage<VideoMessage>(sessionId, MESSAGE_TYPE_VIDEO, "video");
  takeMediaFile(m, path, source, MESSAGE_TYPE_VIDEO);
  // The thumbnail is named after the local copy, whose name is ours.
  char name[kTextSize] = {};
  fileNameFromPath(m->localPath, name);
  getMediaFilePath(name, MESSAGE_TYPE_VIDEO, true, m->thumbnailPath);
  // takeMediaFile knows nothing of durations, so the factory sets the field itself.
  m->duration = duration;
  return m;
}

namespace {

LocalMessage* newLocalMessage(const char* sessionId, const char* text, const char* senderId,
                              int direction) {
  auto* m = newOwnMessage<LocalMessage>(sessionId, MESSAGE_TYPE_LOCAL, "local");
  setText(m->textContent, text);
  // Replaces the signed-in user that newOwnMessage entered. A null senderId therefore leaves the
  // sender empty rather than falling back to the user.
  setText(m->senderId, senderId);
  m->messageDirection = direction;
  return m;
}

}  // namespace

LocalMessage* LocalMessage::buildReceivedMsg(const char* sessionId, const char* text,
                                             const char* senderId) {
  return newLocalMessage(sessionId, text, senderId, MESSAGE_DIRECTION_RECEIVE);
}
LocalMessage* LocalMessage::buildSendMsg(const char* sessionId, const char* text,
                                         const char* senderId) {
  return newLocalMessage(sessionId, text, senderId, MESSAGE_DIRECTION_SEND);
}
LocalMessage* LocalMessage::buildTipMsg(const char* sessionId, const char* text,
                                        const char* senderId) {
  // A tip counts as neither sent nor received, so code that branches on direction must expect this
  // third value.
  return newLocalMessage(sessionId, text, senderId, MESSAGE_DIRECTION_NONE);
}

// ---------------------------------------------------------------------------
// Conversations.
// ---------------------------------------------------------------------------

namespace quibrel {

template <>
struct Own<QuibrelBaseChat> {
  using C = QuibrelBaseChat;
  static constexpr TextFields<C, 3> texts{{&C::sessionId, &C::showName, &C::backgroundPath}};
  static void values(C& d, const C* s) {
    d.sessionType = s ? s->sessionType : 0;
    d.sessionMemberTotal = s ? s->sessionMemberTotal : 0;
    d.unreadMessageTotal = s ? s->unreadMessageTotal : 0;
    d.isRemind = s ? s->isRemind : false;
    d.isTop = s ? s->isTop : false;
    d.createTime = s ? s->createTime : 0;
    d.lastMsgTime = s ? s->lastMsgTime : 0;
    d.setTopTime = s ? s->setTopTime : 0;
    // The clone is made before the old message is deleted, so the source is still intact if both
    // chats refer to the same message, and the old one remains if cloning throws.
    QuibrelBaseMessage* last = s ? cloneMessage(s->lastMessage) : nullptr;
    // The old message is deleted on assignment but not on a reset, where the object is still being
    // constructed and owns none.
    if (s) delete d.lastMessage;
    d.lastMessage = last;
  }
};

template <>
struct Own<SingleChat> {
  static constexpr TextFields<SingleChat, 1> texts{{&SingleChat::contactShowName}};
  // Has to exist although it does nothing, because initOwn and copyOwn call it for whatever class
  // they are given.
  static void values(SingleChat&, const SingleChat*) {}
};

template <>
struct Own<GroupChat> {
  using C = GroupChat;
  static constexpr TextFields<C, 2> texts{{&C::remarkName, &C::createrName}};
  static void values(C& d, const C* s) {
    d.isEnableInvite = s ? s->isEnableInvite : false;
    d.lastInfoSyncTime = s ? s->lastInfoSyncTime : 0;
    d.lastMemberSyncTime = s ? s->lastMemberSyncTime : 0;
  }
};

// Copying through the base type would slice off the derived fields, so the real class is looked up
// first. A new message class needs its own line here, or its clones become plain
// QuibrelBaseMessage objects. A class derived from one of those listed must be tested before its
// parent. The caller owns the result.
QuibrelBaseMessage* cloneMessage(const QuibrelBaseMessage* m) {
  if (!m) return nullptr;
  if (auto* x = dynamic_cast<const TextMessage*>(m)) return new TextMessage(*x);
  if (auto* x = dynamic_cast<const ImageMessage*>(m)) return new ImageMessage(*x);
  if (auto* x = dynamic_cast<const AudioMessage*>(m)) return new AudioMessage(*x);
  if (auto* x = dynamic_cast<const FileMessage*>(m)) return new FileMessage(*x);
  if (auto* x = dynamic_cast<const LocalMessage*>(m)) return new LocalMessage(*x);
  if (auto* x = dynamic_cast<const CustomMessage*>(m)) return new CustomMessage(*x);
  if (auto* x = dynamic_cast<const VideoMessage*>(m)) return new VideoMessage(*x);
  if (auto* x = dynamic_cast<const TipMessage*>(m)) return new TipMessage(*x);
  return new QuibrelBaseMessage(*m);
}

// The same lookup for conversations. The copy constructors also clone lastMessage, so the new chat
// shares no message with the old one.
QuibrelBaseChat* cloneChat(const QuibrelBaseChat* c) {
  if (!c) return nullptr;
  if (auto* x = dynamic_cast<const SingleChat*>(c)) return new SingleChat(*x);
  if (auto* x = dynamic_cast<const GroupChat*>(c)) return new GroupChat(*x);
  return new QuibrelBaseChat(*c);
}

}  // namespace quibrel

QuibrelBaseChat::QuibrelBaseChat() : lastMessage(nullptr) { initOwn(*this); }
QuibrelBaseChat::QuibrelBaseChat(const QuibrelBaseChat& other) : lastMessage(nullptr) {
  initOwn(*this);
  copyOwn(*this, other);
}
QuibrelBaseChat& QuibrelBaseChat::operator=(const QuibrelBaseChat& other) {
  if (this != &other) copyOwn(*this, other);
  return *this;
}
QuibrelBaseChat::~QuibrelBaseChat() {
  freeOwn(*this);
  // The chat owns its last message. It is not among the text fields, so freeOwn does not cover it.
  delete lastMessage;
}

// Placed after the chat specialisations of Own, because these expansions instantiate them.
QUIBREL_VALUE_CLASS(SingleChat, QuibrelBaseChat)
QUIBREL_VALUE_CLASS(GroupChat, QuibrelBaseChat)

void SingleChat::setContactShowName(const char* name) {
  // Null keeps the present name, whereas setText alone would clear it. An empty text does clear
  // it, and getSessionShowName then moves on to the host's nickname.
  if (name) setText(contactShowName, name);
}

char* SingleChat::getSessionShowName() {
  if (!isChatInitialised()) return nullptr;
  // The name set on this object wins, then the host's nickname, then showName. The first and last
  // results point into this object's buffers: they end with it and must not be freed by the
  // caller.
  if (*contactShowName) return contactShowName;
  if (auto fn = activeCallback<GetContactNicknameStringCallBack>(CB_GetContactNicknameString))
    if (char* nick = fn(showName)) return nick;
  return showName;
}

namespace quibrel {

// Fills what single and group chats share, with reminders switched on. The session name and
// creater are left to the caller, which also inserts the row.
SessionRecord newSessionRow(const std::string& id, int type) {
  SessionRecord row;
  row.sessionId = id;
  row.sessionType = type;
  row.createTime = nowSeconds();
  row.isRemind = true;
  return row;
}

void ensureMember(ChatStore& store, const std::string& sessionId, const std::string& account) {
  // One lock spans the search and the insert, so two threads cannot both miss the member and add
  // it twice. buildSingleChat calls this while holding the lock itself, which relies on the same
  // thread being able to take it again.
  StoreGuard guard = store.lock();
  SessionMemberRecord member;
  if (store.members().findMember(sessionId.c_str(), account.c_str(), &member)) return;
  store.members().insertMember({sessionId, account, ""});
}

}  // namespace quibrel

SingleChat* SingleChat::buildSingleChat(const char* account, QuibrelSuccessFun onSuccess,
                                        QuibrelFailFun onFail, int) {
  // Without a running instance the result is null and neither callback is called. The scope must
  // outlive the store reference taken from it below.
  InstanceScope scope;
  if (!scope) return nullptr;
  if (!account || !*account) {
    if (onFail) onFail(CHAT_INVALID_PARAMETER);
    return nullptr;
  }
  // The caller's text stays as it is; accounts are kept in lower case.
  std::string id = lowerText(account);
  const char* user = COstrel::getUserName();
  // The comparison ignores case because the id has been lowered while the user name is taken as it
  // comes: for the user "Bob", the account "BOB" is refused as well.
  if (user && strcasecmp(id.c_str(), user) == 0) {
    if (onFail) onFail(CHAT_WITH_SELF);
    return nullptr;
  }
  ChatStore& store = scope->store;
  SessionRecord row;
  {
    // Finding and inserting form one step under the lock, so two calls for the same account cannot
    // both create the row. The block ends before the host's callbacks, so this guard is not held
    // while they run.
    StoreGuard guard = store.lock();
    if (!store.sessions().findSessionBySessionID(id.c_str(), &row)) {
      row = newSessionRow(id, SESSION_TYPE_SINGLE);
      row.sessionName = id;
      row.createrName = user ? user : "";
      store.sessions().insertSession(row);
      // In a single chat the session id is the other person's account, so the same text serves as
      // session and member.
      ensureMember(store, id, id);
    }
  }
  auto* chat = static_cast<SingleChat*>(transformChatObjectBySessionTable(row));
  if (!chat) return nullptr;
  // The host receives the very object that is returned below, so it must not delete it in the
  // callback. The view callback comes before onSuccess.
  if (auto fn =
          activeCallback<didShowChatViewWithChatSessionCallBack>(CB_didShowChatViewWithChatSession))
    fn(chat);
  if (onSuccess) onSuccess();
  return chat;
}

GroupChat* GroupChat::initGroupChat(const char* groupId) {
  InstanceScope scope;
  if (!scope || !groupId) return nullptr;
  ChatStore& store = scope->store;
  SessionRecord row;
  {
    StoreGuard guard = store.lock();
    // The id is used exactly as passed, without the lowering that single chats apply. If a row is
    // found it replaces the empty one; otherwise a new one is stored, named after the id and with
    // the current user as creater. No member row is added here.
    if (!store.sessions().findSessionBySessionID(groupId, &row)) {
      row = newSessionRow(groupId, SESSION_TYPE_GROUP);
      row.sessionName = groupId;
      const char* user = COstrel::getUserName();
      row.createrName = user ? user : "";
      store.sessions().insertSession(row);
    }
  }
  return static_cast<GroupChat*>(transformChatObjectBySessionTable(row));
}
