/*
 * Keeps the one registered source as a plain pointer, unowned.
 */
#include "ShareLinkSource.h"

namespace {
CShareLinkSource* g_source = nullptr;
}

CShareLinkSource* GetShareLinkSource() { return g_source; }
void SetShareLinkSource(CShareLinkSource* source) { g_source = source; }
