#include "json_text.h"

#include <json/json.h>

#include <memory>

namespace ostrel {

bool parseJsonText(std::string_view text, Json::Value* out) {
  // Setting up a reader costs more than reading a short reply: each thread
  // keeps one with the builder's default settings.
  thread_local const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), out, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

std::string jsonText(const Json::Value& v, bool styled) {
  Json::StreamWriterBuilder w;
  w["indentation"] = styled ? "   " : "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

}  // namespace ostrel
