#pragma once
// The document panes of the main view: the mark toolbar, the thumbnails and
// their panel, and the video-and-document column.
#include "QNDocListView.h"
#include "QNDocMarkView.h"
#include "QNDocThumbListView.h"
#include "QNThumbnailView.h"
#include "QNVideoDocListView.h"
#include "QNVideoView.h"
