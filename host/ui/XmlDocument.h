#pragma once
// A thin document and node wrapper for the small XML files the program reads
// (the skin configuration). No DTDs and no external entities are processed.
// Nodes keep their document alive, so a node may outlive the CXmlDocument it
// came from.
#include <memory>
#include <string>

#include "afx.h"

namespace pugi {
class xml_document;
}

class CXmlNode;

class CXmlDocument {
 public:
  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // FALSE for a null or empty path, a missing file or one that does not
  // parse; the document is then empty.
  BOOL Load(LPCWSTR path);
  // The first node the XPath selects; `out` is emptied when there is none
  // and left alone for a null query or an empty document.
  BOOL SelectSingleNode(LPCWSTR xpath, CXmlNode& out);
  void Release();

 private:
  std::shared_ptr<pugi::xml_document> doc_;
};

class CXmlNode {
 public:
  CXmlNode();
  ~CXmlNode();
  CXmlNode(const CXmlNode&);
  CXmlNode& operator=(const CXmlNode&);

  bool IsNull() const;
  // The first child element of exactly that name (text and comments never
  // match); `out` is emptied when there is none, left alone for a null name
  // or an empty node.
  BOOL GetChild(LPCWSTR name, CXmlNode& out);
  // The same over the siblings after this node; `out` may be this node.
  BOOL GetNextSibling(LPCWSTR name, CXmlNode& out);
  // All text below the node, trimmed at both ends.
  std::wstring GetText();
  // The text read as a decimal number the way wcstol reads it ("7x" is 7,
  // anything unreadable 0).
  int GetInt();
  void Release();

 private:
  friend class CXmlDocument;
  BOOL Find(LPCWSTR name, bool siblings, CXmlNode& out);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
