#pragma once
// A popup menu built at run time: a "menuRoot" template loaded from the UI
// layer's resources, items appended to it, then tracked as the layer's
// extended popup menu.
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "windef.h"

class XmlPopupMenu {
 public:
  // Loads the template and keeps its "menuRoot" element (empty when absent);
  // false when the resource does not load.
  bool Load(const std::wstring& name, const std::wstring& type);
  // Appends a "menuItem" to the root and returns it; an empty node without
  // a root.
  pugi::xml_node AddItem(const std::wstring& text, int id, bool enable, bool check);
  // Tracks the menu at (x, y) (screen) for `owner`; the chosen command, 0
  // for none.
  UINT TrackPopup(UINT flags, int x, int y, HWND owner);

  pugi::xml_node GetRoot() const { return m_root; }
  const std::vector<pugi::xml_node>& GetItems() const { return m_items; }

 private:
  pugi::xml_document m_doc;
  pugi::xml_node m_root;
  std::vector<pugi::xml_node> m_items;
};
