#pragma once
// Resources of the window-less layer, found by type and name: layouts, the
// UI definition, menu templates and pictures. The program's own are embedded
// at build time; tests add a folder.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DuiObject.h"

namespace dui {

class IResProvider {
 public:
  virtual ~IResProvider() = default;
  // Types compare without case; names exactly.
  virtual bool GetRawBuffer(const SStringW& type, const SStringW& name,
                            std::vector<uint8_t>* out) = 0;
};

// Resources kept in memory: the program's embedded table.
class SMemResProvider : public IResProvider {
 public:
  void Add(const SStringW& type, const SStringW& name, std::vector<uint8_t> bytes);
  bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<uint8_t>* out) override;

 private:
  std::map<std::pair<SStringW, SStringW>, std::vector<uint8_t>> items_;
};

// A folder with one sub-folder per type ("layout", "uidef", "img", ...):
// "<folder>/<type>/<name>", the name also with ".xml" or ".png" added. Names
// that could leave the folder are refused.
class SFolderResProvider : public IResProvider {
 public:
  explicit SFolderResProvider(std::string folder) : folder_(std::move(folder)) {}
  bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<uint8_t>* out) override;

 private:
  std::string folder_;
};

// "TYPE:name" splits at the first colon; a bare name is of `defType`.
void SplitResId(const SStringW& id, const wchar_t* defType, SStringW* type, SStringW* name);

// Largest resource the layer reads.
constexpr size_t kMaxResourceBytes = 16u << 20;

// Parses XML the way the layer always does: no DTD, no entities beyond the
// five predefined ones, CDATA and escapes kept; true on success.
bool ParseXml(const std::vector<uint8_t>& bytes, pugi::xml_document* doc);
bool ParseXml(const SStringW& text, pugi::xml_document* doc);

}  // namespace dui
