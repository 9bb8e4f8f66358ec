/*
 * Builds the microphone list from one of two sources. List asks the sound server first and reads
 * the kernel's text file only when Sources returns nothing; ParseAlsaPcmList then turns each
 * well-formed capture line into an entry and skips the others without an error.
 */
#include "microphones.h"

#include <fstream>
#include <sstream>

#include "pulse_sources.h"

namespace vorlatic::mic {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The limit of three digits also keeps std::stoi below from throwing on an overflow.
bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 3 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<Microphone> ParseAlsaPcmList(const std::string& text) {
  std::vector<Microphone> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ':')) fields.push_back(Trim(field));
    // "CC-DD", id, name, then the directions.
    if (fields.size() < 4) continue;
    size_t dash = fields[0].find('-');
    if (dash == std::string::npos) continue;
    std::string card = fields[0].substr(0, dash), dev = fields[0].substr(dash + 1);
    if (!Digits(card) || !Digits(dev)) continue;
    bool capture = false;
    // Directions start at the fourth field, and playback may come before capture or be missing, so
    // each remaining field is tested for the prefix. "00-02: id : name : capture 1" becomes
    // "plughw:0,2".
    for (size_t i = 3; i < fields.size(); ++i) capture |= fields[i].rfind("capture ", 0) == 0;
    if (!capture) continue;
    // Leading zeros are the listing's, not the device's.
    std::string device =
        "plughw:" + std::to_string(std::stoi(card)) + "," + std::to_string(std::stoi(dev));
    std::string name = fields[2].empty() ? fields[1] : fields[2];
    out.push_back({"alsa", device, name.empty() ? device : name});
  }
  return out;
}

std::vector<Microphone> List(const std::string& alsaPcmList) {
  // An empty list from a server that answered is still an answer: it is returned as it is, without
  // falling back to ALSA.
  if (auto sources = pulse::Sources()) {
    std::vector<Microphone> out;
    for (const auto& s : *sources) out.push_back({"pulse", s.name, s.description});
    return out;
  }
  std::ifstream in(alsaPcmList);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return ParseAlsaPcmList(text.str());
}

}  // namespace vorlatic::mic
