#pragma once
// Reads and writes keys of one settings file in the profile (ini) format.
// A reader is usually a local: construct it with the path, read or write,
// let it go.
#include "afx.h"

class CBFIniFileReader {
 public:
  explicit CBFIniFileReader(CString path);
  virtual ~CBFIniFileReader();

  // The key's value, or `defaultValue` when the file, section or key is
  // missing. Long values are read whole up to a bound of 1 Mi characters.
  CString ReadString(const CString& section, const CString& key, CString defaultValue);
  // The key's value as a decimal number (blanks around it allowed) when it
  // lies in [minValue, maxValue]; otherwise (missing, not a number, out of
  // range) `defaultValue`, and a value that was there is logged as refused.
  int ReadInt(const CString& section, const CString& key, int defaultValue, int minValue,
              int maxValue);
  // FALSE when the file could not be written (also for a value holding a
  // line break, which the profile format cannot keep); the file is then
  // left as it was. Callers that do not care may ignore the result.
  BOOL WriteString(const CString& section, const CString& key, const CString& value);

 private:
  CString m_strPath;
  int m_nBufferSize;
};
