/*
 * Routes CBoxHost's background erase message to the handler that paints the box.
 */
#include "box_host.h"

namespace uitest {
BEGIN_MESSAGE_MAP(CBoxHost, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()
}  // namespace uitest
