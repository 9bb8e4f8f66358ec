#include "json_text.h"

#include <json/json.h>

#include <memory>

namespace ostrel {

bool parseJsonText(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errs;
  try {
    return reader->parse(text.data(), text.data() + text.size(), out, &errs);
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
