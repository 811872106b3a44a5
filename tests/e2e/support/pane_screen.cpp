/*
 * Turns the text of a tmux pane capture into a grid of cells and compares such grids the way a
 * viewer would. The parser walks the capture once with a running look: colour and attribute
 * sequences change that look, and each character after them is stored with a copy of it. Reading
 * text, searching and comparing then work on the finished grid alone. Two screens count as equal
 * when the search for a first differing cell comes back with an empty description, and that search
 * rests on the cell comparison, which treats blanks more loosely than other characters.
 */
#include "e2e/support/pane_screen.h"

#include <algorithm>
#include <cstdlib>

namespace racelog::e2e {

bool operator==(const PaneCell& a, const PaneCell& b) {
  if (a.ch != b.ch) return false;
  if (a.ch != " ") return a.look == b.look;
  // Reverse swaps the two colours, so a reversed blank with fg 4 looks the same as a plain blank
  // with bg 4. Bold is left out because a blank has no strokes to show it.
  auto shown_background = [](const Look& l) { return l.reverse ? l.fg : l.bg; };
  return shown_background(a.look) == shown_background(b.look) && a.look.underline == b.look.underline;
}

namespace {

// Applies one SGR sequence's parameters (the text between "\x1b[" and "m").
void apply_sgr(std::string_view params, Look& look) {
  std::vector<int> p;
  size_t start = 0;
  // The test is <= so that an empty parameter text still yields one 0: "\x1b[m" then resets the
  // look as "\x1b[0m" does.
  while (start <= params.size()) {
    size_t end = params.find_first_of(";:", start);
    if (end == std::string_view::npos) end = params.size();
    std::string part(params.substr(start, end - start));
    p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    start = end + 1;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      look = Look{};
    } else if (v == 1) {
      look.bold = true;
    } else if (v == 22) {
      look.bold = false;
    } else if (v == 4) {
      look.underline = true;
    } else if (v == 24) {
      look.underline = false;
    } else if (v == 7) {
      look.reverse = true;
    } else if (v == 27) {
      look.reverse = false;
    } else if (v >= 30 && v <= 37) {
      look.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      look.fg = v - 90 + 8;
    } else if (v == 39) {
      look.fg = -1;
    } else if (v >= 40 && v <= 47) {
      look.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      look.bg = v - 100 + 8;
    } else if (v == 49) {
      look.bg = -1;
    } else if (v == 38 || v == 48) {
      int colour = -1;
      if (i + 2 < p.size() && p[i + 1] == 5) {
        colour = p[i + 2];
        // Steps over the colour's own parameters. Without it, the 1 in "38;5;1" would be read
        // again as bold.
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        // The high bit keeps direct colours apart from palette numbers: 38;2;0;0;1 gives
        // 0x1000001, not palette colour 1.
        colour = 0x1000000 | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        i += 4;
      }
      (v == 38 ? look.fg : look.bg) = colour;
    }
  }
}

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A byte that cannot start a character counts as one, so the parser still moves forward.
  return 1;
}

}  // namespace

PaneScreen PaneScreen::parse(std::string_view capture, int rows, int cols) {
  PaneScreen screen;
  screen.cols_ = cols;
  screen.cells_.assign(rows, std::vector<PaneCell>(cols));
  // The look lives outside the loop and is not reset at a line end, so a colour set on one row
  // carries on into the next until a sequence changes it.
  Look look;
  int row = 0;
  int col = 0;
  size_t i = 0;
  while (i < capture.size() && row < rows) {
    const char c = capture[i];
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
    } else if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      // In "\x1b[1;34m" at i = 0, end is 6 and the parameters are the 4 bytes "1;34". Sequences
      // with another final byte are skipped; one cut off by the end of the capture ends the loop.
      if (end < capture.size() && capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), look);
      i = end + 1;
    } else if (c == '\x1b') {
      i += 2;  // other escapes (character sets): nothing to keep
    } else {
      const size_t n = std::min(utf8_length(static_cast<unsigned char>(c)), capture.size() - i);
      // Characters past the last column are dropped, but col still counts them.
      if (col < cols) screen.cells_[row][col] = PaneCell{std::string(capture.substr(i, n)), look};
      ++col;
      i += n;
    }
  }
  return screen;
}

std::string PaneScreen::text(int row, int col, int count) const {
  std::string out;
  // A row outside the grid throws here. The columns below are not checked, so col must not be
  // negative; a col past the end gives an empty string.
  const auto& r = cells_.at(row);
  const int end = count < 0 ? cols_ : std::min(cols_, col + count);
  for (int c = col; c < end; ++c) out += r[c].ch;
  return out;
}

std::string PaneScreen::dump() const {
  std::string out;
  for (int r = 0; r < rows(); ++r) {
    out += text(r);
    out += '\n';
  }
  return out;
}

bool PaneScreen::contains(std::string_view needle) const {
  // Rows are searched one at a time, so text that wraps onto the next row is not found.
  for (int r = 0; r < rows(); ++r)
    if (text(r).find(needle) != std::string::npos) return true;
  return false;
}

namespace {

std::string describe(const PaneCell& cell) {
  const Look& l = cell.look;
  return "'" + cell.ch + "' fg " + std::to_string(l.fg) + " bg " + std::to_string(l.bg) +
         (l.bold ? " bold" : "") + (l.reverse ? " reverse" : "") + (l.underline ? " underline" : "");
}

}  // namespace

std::string PaneScreen::difference(const PaneScreen& other) const {
  // Compared first, so that at() below stays within both grids.
  if (rows() != other.rows() || cols_ != other.cols_) return "the sizes differ";
  for (int r = 0; r < rows(); ++r)
    for (int c = 0; c < cols_; ++c)
      if (!(at(r, c) == other.at(r, c)))
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " + describe(at(r, c)) +
               " against " + describe(other.at(r, c));
  return "";
}

}  // namespace racelog::e2e
