/*
 * Turns drawn marks into flat JSON and back, and measures what a mark costs. BuildMarkJson writes
 * the first and last points as a box, a radius or line ends, and a pen path as its full point
 * text; ReadMarkFromJson reverses this, clamping numbers and thinning long paths as it reads. The
 * measuring functions give the ink area and the memory that a list of marks adds up against its
 * bounds. All of this works on unscaled page coordinates and keeps no state between calls.
 */
#include "MarkItem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "DocText.h"

namespace {

// The value comes in as long long, so a sum such as left plus width is limited before it is
// narrowed to int.
int Clamp(long long value, int low, int high) {
  return int(std::clamp<long long>(value, low, high));
}

int ClampCoordinate(long long value) {
  return Clamp(value, -kMarkCoordinateLimit, kMarkCoordinateLimit);
}

// Wide text in the ANSI code page, whatever its length.
std::string Ansi(const std::wstring& text) {
  // Four bytes a character and one for the terminator; the unique_ptr frees the array that
  // CStringToAnsi hands over, and a null result becomes an empty string.
  std::unique_ptr<char[]> ansi(CStringToAnsi(text.c_str(), int(text.size() * 4 + 1)));
  return ansi ? std::string(ansi.get()) : std::string();
}

std::string ColorText(BYTE red, BYTE green, BYTE blue) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  return text;
}

// The map as compact JSON in a buffer sized for it: every byte of a key or
// a value takes at most six characters once escaped.
std::string JsonText(const FlatMap& map) {
  // Two for the braces, and per entry six for four quotes, a colon and a comma. For the key id
  // with the value a that is 2 + 6 * 3 + 6 = 26, with one more byte for the terminator.
  size_t bound = 2;
  for (const auto& [key, value] : map) bound += 6 * (key.size() + value.size()) + 6;
  std::vector<char> out(bound + 1, '\0');
  BuildJsonObject(&map, out.data(), out.size());
  return std::string(out.data());
}

// The circle's radius: the squares summed in 64 bits (two points may lie
// far apart), the root in single precision, truncated.
int Radius(const MarkPoint& a, const MarkPoint& b) {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return int(std::sqrt(float(dx * dx + dy * dy)));
}

std::string TextWithLineFeeds(const std::wstring& text) {
  std::wstring out;
  size_t start = 0;
  for (size_t at; (at = text.find(L"\r\n", start)) != std::wstring::npos; start = at + 2)
    out += text.substr(start, at - start) + L"\n";
  out += text.substr(start);
  return Ansi(out);
}

// "#rrggbb" in either case; false when the text is not of that form.
bool ReadColor(const std::string& text, BYTE* red, BYTE* green, BYTE* blue) {
  unsigned r = 0, g = 0, b = 0;
  // The outputs are written only after all three parts are read, so on failure the caller's
  // default colour stands. #fb3838 gives 251, 56, 56.
  if (std::sscanf(text.c_str(), "#%2X%2X%2X", &r, &g, &b) != 3) return false;
  *red = BYTE(r);
  *green = BYTE(g);
  *blue = BYTE(b);
  return true;
}

}  // namespace

std::string IntToString(int value) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

std::string LongToString(long value) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

std::wstring BuildMarkPathText(const std::vector<MarkPoint>& points) {
  if (points.empty()) return std::wstring();
  const size_t n = points.size();
  std::wstring path;
  wchar_t piece[128];
  std::swprintf(piece, 128, L"M %d %d ", points[0].x, points[0].y);
  path += piece;
  // Inner points go out in pairs, control then end. Five points give M p0, Q p1 p2, Q p3 p3, L p4:
  // the last inner point has no partner, so it is repeated rather than using up p4, which the L
  // piece needs. Reading that text back therefore yields six points, not five.
  for (size_t i = 1; i + 1 < n; i += 2) {
    const MarkPoint& control = points[i];
    const MarkPoint& end = i + 1 < n - 1 ? points[i + 1] : points[i];
    std::swprintf(piece, 128, L"Q %d %d %d %d ", control.x, control.y, end.x, end.y);
    path += piece;
  }
  std::swprintf(piece, 128, L"L %d %d ", points[n - 1].x, points[n - 1].y);
  path += piece;
  return path;
}

std::vector<MarkPoint> ParseMarkPathText(const std::string& path) {
  std::vector<int> numbers;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) numbers.push_back(ClampCoordinate(doctext::DecimalPrefix(piece)));
    piece.clear();
  };
  // Only a space ends a number, so "M1 2" reads the same as "M 1 2", and runs of spaces add
  // nothing because flush skips an empty piece.
  for (char c : path) {
    if (c == 'M' || c == 'Q' || c == 'L') continue;
    if (c == ' ')
      flush();
    else
      piece += c;
  }
  flush();
  std::vector<MarkPoint> points;
  for (size_t i = 0; i < numbers.size() && points.size() < kMarkPathPointLimit; i += 2)
    points.push_back({numbers[i], i + 1 < numbers.size() ? numbers[i + 1] : numbers[i]});
  return points;
}

std::vector<MarkPoint> ThinMarkPath(const std::vector<MarkPoint>& points, size_t limit) {
  limit = std::max<size_t>(limit, 2);
  if (points.size() <= limit) return points;
  // Points within a pixel of the one before show nothing of their own.
  auto near = [](const MarkPoint& a, const MarkPoint& b) {
    return std::abs(int64_t(a.x) - b.x) <= 1 && std::abs(int64_t(a.y) - b.y) <= 1;
  };
  std::vector<MarkPoint> kept{points.front()};
  // Each point is compared with the last one kept, not with its direct neighbour, so a slow stroke
  // of one-pixel steps still keeps a point every two pixels.
  for (size_t i = 1; i + 1 < points.size(); ++i)
    if (!near(points[i], kept.back())) kept.push_back(points[i]);
  // The end point must survive: it replaces a kept point within a pixel of it, unless that is the
  // first point, which must stay too.
  if (kept.size() > 1 && near(points.back(), kept.back()))
    kept.back() = points.back();
  else
    kept.push_back(points.back());
  if (kept.size() <= limit) return kept;
  // Then every n-th point, the last one always.
  const size_t stride = (kept.size() - 1 + limit - 2) / (limit - 1);
  std::vector<MarkPoint> thin;
  // The stride is (kept - 1) / (limit - 1) rounded up, which leaves one place for the last point.
  // With 10 kept and a limit of 4 it is 3: points 0, 3, 6 and then 9.
  for (size_t i = 0; i + 1 < kept.size(); i += stride) thin.push_back(kept[i]);
  thin.push_back(kept.back());
  return thin;
}

double MarkDrawnArea(const MarkItem& mark) {
  if (mark.points.empty()) return 0;
  auto length = [](const MarkPoint& a, const MarkPoint& b) {
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
  };
  const double w = std::max(1, mark.penWidth);
  // A stroke costs its rows and columns however thin it is drawn.
  const double band = std::max(w, 16.0);
  const MarkPoint first = mark.points.front(), last = mark.points.back();
  switch (mark.kind) {
    case kMarkPath: {
      double area = w * band;
      for (size_t i = 1; i < mark.points.size(); ++i)
        area += (length(mark.points[i - 1], mark.points[i]) + w) * band;
      return area;
    }
    case kMarkRect:
      // The perimeter plus one pen width for each side: 100 by 50 with a width of 2 gives (300 +
      // 8) * 16 = 4928.
      return (2 * (std::abs(double(first.x) - last.x) + std::abs(double(first.y) - last.y)) +
              4 * w) *
             band;
    case kMarkCircle:
      return (2 * 3.1416 * Radius(first, last) + w) * band;
    case kMarkLine:
      return (length(first, last) + w) * band;
    case kMarkText: {
      // Two lines of two characters at size 10 count 3 cells each, at 16 by 16: 6 * 256 = 1536.
      const double cell = std::max(kMarkTextLeastCountedCell, mark.fontSize);
      double cells = 0;
      ForEachMarkTextLine(mark.markText, [&](size_t, size_t length) {
        cells += double(length + 1);
        return true;
      });
      return cells * cell * cell;
    }
    default:
      return 0;
  }
}

size_t MarkHeldBytes(const MarkItem& mark) {
  // A text within the string's own room takes nothing more.
  auto held = [](const auto& text) {
    using Char = typename std::decay_t<decltype(text)>::value_type;
    return text.capacity() > std::basic_string<Char>().capacity()
               ? (text.capacity() + 1) * sizeof(Char)
               : 0;
  };
  return sizeof(MarkItem) + held(mark.markId) + held(mark.fontFamily) + held(mark.markText) +
         mark.points.capacity() * sizeof(MarkPoint) + held(mark.origin);
}

bool MarkIsComplete(const MarkItem& mark) {
  return mark.kind == kMarkPath ? !mark.points.empty() : mark.points.size() >= 2;
}

std::string BuildMarkJson(const MarkItem& mark) {
  static const char* const kTypes[] = {"path", "rect", "circle", "line", "text"};
  // The kind is checked before it indexes kTypes, and completeness before front and back are read.
  if (mark.kind < kMarkPath || mark.kind > kMarkText || !MarkIsComplete(mark)) return std::string();
  const MarkPoint first = mark.points.front(), last = mark.points.back();
  const int x0 = first.x, y0 = first.y, xn = last.x, yn = last.y;
  FlatMap map;
  map["id"] = mark.markId;
  map["type"] = kTypes[mark.kind];
  map["from"] = "draw";
  if (mark.kind == kMarkText) {
    const std::string colour =
        ColorText(GetRValue(mark.textColor), GetGValue(mark.textColor), GetBValue(mark.textColor));
    map["stroke"] = colour;
    map["fill"] = colour;
    map["strokeWidth"] = "1";
  } else {
    const Gdiplus::Color colour(mark.color);
    map["stroke"] = ColorText(colour.GetR(), colour.GetG(), colour.GetB());
    map["fill"] = "";
    map["strokeWidth"] = IntToString(mark.penWidth);
  }
  // The box spans the first and last points only, so for a pen path it is not the extent of the
  // stroke. Text passes fontWeight as the key of its width, and the reader takes the width from
  // there.
  auto box = [&](const char* widthKey) {
    map[widthKey] = IntToString(std::abs(x0 - xn));
    map["height"] = IntToString(std::abs(y0 - yn));
    map["top"] = IntToString(std::min(y0, yn));
    map["left"] = IntToString(std::min(x0, xn));
  };
  switch (mark.kind) {
    case kMarkPath:
      map["path"] = Ansi(BuildMarkPathText(mark.points));
      box("width");
      break;
    case kMarkRect:
      box("width");
      break;
    case kMarkCircle: {
      // The first point is the centre and the last lies on the rim; top and left name the corner
      // of the square round the circle.
      const int r = Radius(first, last);
      map["radius"] = LongToString(r);
      map["top"] = IntToString(y0 - r);
      map["left"] = IntToString(x0 - r);
      break;
    }
    case kMarkLine:
      map["x1"] = LongToString(x0);
      map["y1"] = LongToString(y0);
      map["x2"] = LongToString(xn);
      map["y2"] = LongToString(yn);
      break;
    case kMarkText:
      map["text"] = TextWithLineFeeds(mark.markText);
      box("fontWeight");
      map["fontFamily"] = mark.fontFamily;
      map["fontSize"] = IntToString(mark.fontSize);
      break;
  }
  return JsonText(map);
}

std::unique_ptr<MarkItem> ReadMarkFromJson(const FlatMap& map, const std::string& origin) {
  auto number = [&map](const char* key) {
    return doctext::DecimalPrefix(doctext::Value(map, key));
  };
  const std::string type = doctext::Value(map, "type");
  BYTE red = GetRValue(kDefaultMarkColor), green = GetGValue(kDefaultMarkColor),
       blue = GetBValue(kDefaultMarkColor);
  ReadColor(doctext::Value(map, "stroke"), &red, &green, &blue);

  auto mark = std::make_unique<MarkItem>();
  mark->origin = origin;
  mark->color = Gdiplus::Color::MakeARGB(255, red, green, blue);
  mark->penWidth = Clamp(number("strokeWidth"), 1, kMarkStrokeWidthMax);
  mark->markId = doctext::Value(map, "id", MarkItem::kTextSize - 1);
  const long long left = number("left"), top = number("top");
  auto add = [&mark](long long x, long long y) {
    mark->points.push_back({ClampCoordinate(x), ClampCoordinate(y)});
  };
  if (type == "path") {
    mark->kind = kMarkPath;
    mark->points = ParseMarkPathText(doctext::Value(map, "path", size_t(PushLimit(PushKind::Mark, PushField::Content))));
    if (mark->points.empty()) return nullptr;
    if (mark->points.size() > kMarkPathShownPoints)
      mark->points = ThinMarkPath(mark->points, kMarkPathShownPoints);
  } else if (type == "rect") {
    mark->kind = kMarkRect;
    add(left, top);
    // The four values carry no direction, so a rectangle dragged up and to the left comes back
    // starting from its upper left corner.
    add(left + number("width"), top + number("height"));
  } else if (type == "circle") {
    mark->kind = kMarkCircle;
    const long long radius = number("radius");
    // Rebuilds the centre and a rim point straight above it: left 10, top 20 and radius 5 give
    // (15,25) and (15,20), 5 apart again.
    add(left + radius, top + radius);
    add(left + radius, top);
  } else if (type == "line") {
    mark->kind = kMarkLine;
    add(number("x1"), number("y1"));
    add(number("x2"), number("y2"));
  } else if (type == "text") {
    mark->kind = kMarkText;
    mark->penWidth = 0;
    mark->color = 0;
    mark->textColor = RGB(red, green, blue);
    std::unique_ptr<wchar_t[]> wide(AnsiToWide(doctext::Value(map, "text").c_str()));
    mark->markText = wide ? wide.get() : L"";
    mark->fontSize = Clamp(number("fontSize"), 1, kMarkFontSizeMax);
    mark->fontFamily = doctext::Value(map, "fontFamily", MarkItem::kTextSize - 1);
    add(left, top);
    add(left + number("fontWeight"), top + number("height"));
  } else {
    return nullptr;
  }
  return mark;
}
