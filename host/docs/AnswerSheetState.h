#pragma once
// What the presenter has chosen in the answer sheet, apart from its window:
// single or multiple choice, the kind of question (0 true or false, 1 to 3
// three to five options) and the indexes of the correct options (0 true,
// 1 false, 2 to 6 A to E). The dialog mirrors it in its image buttons.
#include <string>
#include <vector>

namespace Json {
class Value;
}

class AnswerSheetState {
 public:
  static constexpr int kTrue = 0, kFalse = 1, kOptionA = 2, kOptionE = 6;

  void ChooseSingle();
  void ChooseMultiple();
  // 0 true or false; 1, 2, 3 for three, four, five options.
  void ChooseKind(int kind);
  // Option A to E (indexes 2 to 6) clicked.
  void ClickOption(int index);
  void ChooseTrue() { correct_ = {kTrue}; }
  void ChooseFalse() { correct_ = {kFalse}; }

  bool IsSingle() const { return single_; }
  bool IsTrueFalse() const { return trueFalse_; }
  int Kind() const { return kind_; }
  const std::vector<int>& Correct() const { return correct_; }
  bool IsCorrect(int index) const;
  // Options the kind offers: 2 for true or false, else 3 to 5.
  int OptionCount() const { return trueFalse_ ? 2 : kind_ + 2; }

  // The options array for `count` options from index `first`, compact.
  std::string SelectsJson(int first, int count) const;
  // The sheet as the service takes it: compact JSON, keys in byte order,
  // texts unescaped.
  std::string SheetJson(const std::string& roomId) const;

 private:
  Json::Value Selects(int first, int count) const;
  bool single_ = true;
  bool trueFalse_ = true;
  int kind_ = 0;
  std::vector<int> correct_{kTrue};
};
