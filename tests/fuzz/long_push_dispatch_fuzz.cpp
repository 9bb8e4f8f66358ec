// Feeds arbitrary pushed payloads to the envelope dispatch. Every delivered
// message, chat or custom, must be one whole JSON object; nothing may crash or
// throw. Seeds (real envelopes) are in long_push_dispatch_corpus/, the JSON
// tokens and names the dispatch reads in long_push_dispatch.dict:
//   build-fuzz/bin/long_push_dispatch_fuzz -dict=tests/fuzz/long_push_dispatch.dict \
//       <work dir> tests/fuzz/long_push_dispatch_corpus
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    COstrel::SetChatNotification(CheckWholeObjects);
    COstrel::SetReceivedCustomUserMsg(CheckWholeObjects);
    return true;
  }();
  (void)once;
  std::string payload(reinterpret_cast<const char*>(data), size);
  ostrel::dispatchLongPushPayload(payload.c_str());
  return 0;
}
