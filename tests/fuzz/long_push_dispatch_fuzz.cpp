// Feeds arbitrary pushed payloads to the envelope dispatch. Every delivered
// chat message must be one whole JSON object; nothing may crash or throw.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "long_push_dispatch.h"

namespace {

void CheckWholeObjects(std::vector<char*>* list) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  for (char* text : *list) {
    std::string s(text);
    Json::Value v;
    std::string errs;
    if (s.empty() || s.back() != '\n' || !reader->parse(s.data(), s.data() + s.size(), &v, &errs) ||
        !v.isObject())
      std::abort();
  }
}

void Touch(std::vector<char*>* list) {
  size_t total = 0;
  for (char* text : *list) total += std::string(text).size();
  if (total == static_cast<size_t>(-1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    COstrel::SetChatNotification(CheckWholeObjects);
    COstrel::SetReceivedCustomUserMsg(Touch);
    return true;
  }();
  (void)once;
  std::string payload(reinterpret_cast<const char*>(data), size);
  ostrel::dispatchLongPushPayload(payload.c_str());
  return 0;
}
