#pragma once
// Where the share dialog reads the room's invitation code and watch link.
// Both belong to the login dialog, which stays the main window for the whole
// run; it registers itself here while it exists (tests register their own).
#include "afx.h"

class CShareLinkSource {
 public:
  // The invitation code, upper case.
  virtual CString GetInvitationCode() const = 0;
  virtual CString GetWatchUrl() const = 0;

 protected:
  ~CShareLinkSource() = default;
};

// Null when no login dialog exists. GUI thread only.
CShareLinkSource* GetShareLinkSource();
void SetShareLinkSource(CShareLinkSource* source);
