#pragma once
// Page pictures a hostile room (or a careless converter) may name: valid
// files whose decoding costs far more than their size suggests.
#include <cstdint>
#include <string>

namespace testsupport {

// A PNG page of width x height: a band of `band` (0xRRGGBB) at the top, grey
// lines of text on white below. Rows repeat, so an 8192 x 8192 page
// compresses to a few hundred kilobytes. Empty when it cannot be made.
std::string PagePng(int width, int height, uint32_t band);

// A valid progressive JPEG of width x height (colour, 4:2:0) whose scan
// script has `scans` scans, at most 2,080: the DC of all components, then
// each AC coefficient of each component alone, refined bit by bit. Empty
// when it cannot be made.
std::string ManyScanJpeg(int width, int height, int scans, uint32_t band);

}  // namespace testsupport
