/*
 * Keeps the presenter's choices consistent and writes them out as JSON. A true-or-false question
 * is always single choice, so picking multiple choice moves it to three options. Changing the type
 * or the kind sets the answer back to the first one offered, while clicks on options change only
 * the answer.
 */
#include "AnswerSheetState.h"

#include <json/json.h>

#include <algorithm>

void AnswerSheetState::ChooseSingle() {
  single_ = true;
  correct_ = {trueFalse_ ? kTrue : kOptionA};
}

void AnswerSheetState::ChooseMultiple() {
  // A true-or-false question has one answer: multiple choice means options.
  if (trueFalse_) ChooseKind(1);
  single_ = false;
  correct_ = {kOptionA};
}

void AnswerSheetState::ChooseKind(int kind) {
  // A kind out of range changes nothing. A valid one resets the answer even if it was already
  // chosen, as an old index such as 6 (E) may lie beyond the new options.
  if (kind < 0 || kind > 3) return;
  kind_ = kind;
  trueFalse_ = kind == 0;
  if (trueFalse_) {
    single_ = true;
    correct_ = {kTrue};
  } else {
    correct_ = {kOptionA};
  }
}

void AnswerSheetState::ClickOption(int index) {
  // Three options accept indexes 2 to 4; a click on 5 is ignored.
  if (trueFalse_ || index < kOptionA || index >= kOptionA + OptionCount()) return;
  if (single_) {
    correct_ = {index};
    return;
  }
  // Multiple choice toggles the option. The list keeps the order of the clicks and may become
  // empty.
  auto it = std::find(correct_.begin(), correct_.end(), index);
  if (it != correct_.end())
    correct_.erase(it);
  else
    correct_.push_back(index);
}

bool AnswerSheetState::IsCorrect(int index) const {
  return std::find(correct_.begin(), correct_.end(), index) != correct_.end();
}

namespace {
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}
}  // namespace

Json::Value AnswerSheetState::Selects(int first, int count) const {
  static const char* const kContents[] = {"正确", "错误", "A", "B", "C", "D", "E"};
  Json::Value selects(Json::arrayValue);
  // The bounds keep i within kContents: first 2 and count 3 give A, B and C.
  for (int i = std::max(first, 0); i < first + count && i <= kOptionE; ++i) {
    Json::Value option(Json::objectValue);
    option["content"] = kContents[i];
    option["id"] = "0";
    // True and false are one answer each, whatever the question's type.
    option["type"] = i <= kFalse || single_ ? "1" : "2";
    option["weight"] = IsCorrect(i) ? "1" : "0";
    selects.append(option);
  }
  return selects;
}

std::string AnswerSheetState::SelectsJson(int first, int count) const {
  return Compact(Selects(first, count));
}

std::string AnswerSheetState::SheetJson(const std::string& roomId) const {
  const char* type = single_ ? "1" : "2";
  Json::Value question(Json::objectValue);
  question["id"] = "0";
  question["label"] = "选项题";
  question["selects"] = Selects(trueFalse_ ? kTrue : kOptionA, OptionCount());
  question["type"] = type;
  question["weight"] = "1";
  Json::Value sheet(Json::objectValue);
  sheet["desc"] = "欢迎参加本次答题";
  sheet["id"] = "0";
  sheet["questions"].append(question);
  sheet["roomId"] = roomId;
  sheet["topic"] = "问卷";
  return Compact(sheet);
}
