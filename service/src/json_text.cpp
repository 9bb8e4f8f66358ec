#include "json_text.h"

#include <json/json.h>

#include <memory>
#include <sstream>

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
  // As with reading: one writer of each style per thread, and one stream.
  struct Writers {
    std::unique_ptr<Json::StreamWriter> Make(bool styled) {
      Json::StreamWriterBuilder w;
      w["indentation"] = styled ? "   " : "";
      w["emitUTF8"] = true;
      return std::unique_ptr<Json::StreamWriter>(w.newStreamWriter());
    }
    std::unique_ptr<Json::StreamWriter> compact = Make(false);
    std::unique_ptr<Json::StreamWriter> styled = Make(true);
    std::ostringstream out;
  };
  thread_local Writers writers;
  writers.out.str(std::string());
  writers.out.clear();
  (styled ? writers.styled : writers.compact)->write(v, &writers.out);
  return writers.out.str();
}

}  // namespace ostrel
