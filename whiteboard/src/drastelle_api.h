#pragma once
// The library's shared instance behind CDrastelle: the board tool object, at
// most one board window and the annotation overlay.
#include <cstddef>

#include "annot_window.h"
#include "board_function.h"
#include "board_window.h"

namespace drastelle {

struct CDrastInstance {
  CGlassWBUI* board = nullptr;  // null until a board is created
  CFunction function;           // m_boardType: the type of the last create request
  CAnnotWindow annot;           // its window exists between a type-2 create and the close
};

// Null before init and after unInit.
extern CDrastInstance* drastInstance;
// Creates the instance once (and starts GDI+ with it); the same object after.
// Null when it cannot be allocated.
CDrastInstance* SharedDrastInstance();
// The last whiteboard id issued; ids rise for as long as the library is loaded.
int LastWhiteboardId();
// The file version of Drastelle.dll beside the program, "a.b.c.d"; `out`
// is left empty when it cannot be read.
void GetLibraryFileVersion(char* out, size_t size);

}  // namespace drastelle
