#pragma once
// The media playlist file, $XDG_DATA_HOME/talvenor/mediafilelst.xml: a root
// element of any name holding one "filepath" element per playlist row, in
// order, with the file's full path (ANSI code page) as its text. Other
// elements are kept as they are. A file that cannot be a playlist (over
// 1 MiB, elements nested deeper than four levels, an element with more than
// 32 attributes, or markup beyond elements with quoted attributes, text and
// a plain declaration at the start) is not parsed: it is logged, renamed
// aside to "<file>.refused" (".refused.2" and on when taken) and counts as
// missing.
#include <string>
#include <vector>

std::wstring MediaFileListPath();

// Why `text` cannot be a playlist, checked as TinyXML would read it; empty
// when it may be parsed.
std::string MediaFileListShapeFault(const std::string& text);

// The texts of the root's "filepath" elements in document order; nothing when
// the file is missing, cannot be parsed or has no root.
void LoadMediaFileList(std::vector<std::string>& out,
                       const std::wstring& file = MediaFileListPath());
// Replaces the "filepath" elements with one per path, in order, and writes
// the file whole (through "<file>.tmp", renamed over it). A missing file is
// created with the root "mediafiles"; a file that cannot be parsed is left
// as it is. False when nothing was written.
bool SaveMediaFileList(const std::vector<std::string>& paths,
                       const std::wstring& file = MediaFileListPath());
// Removes every "filepath" element; appends one. Both write as above and
// do nothing without a readable file.
bool ClearMediaFileList(const std::wstring& file = MediaFileListPath());
bool AppendMediaFileList(const char* path, const std::wstring& file = MediaFileListPath());
