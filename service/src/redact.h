#pragma once
// The one place that makes reply and request texts fit for a log line: the
// values of secret members (passwords, session tokens, room passwords, QR
// tokens) are replaced, whether the text is JSON (also JSON held inside a
// string value, also a JSON text cut short) or "name=value" pairs.
#include <string>

namespace ostrel {

constexpr const char* kRedacted = "***";

// True for the names whose values never reach a log line (any case).
bool isSecretName(const std::string& name);
std::string redactForLog(const std::string& text);

}  // namespace ostrel
