#pragma once
// What a tmux pane shows, read back from `capture-pane -p -e`: a grid of
// cells, each a character (as UTF-8) and its look (colours, bold, reverse).

#include <string>
#include <string_view>
#include <vector>

namespace racelog::e2e {

struct Look {
  int fg = -1;  // -1 default, 0-255 palette, 0x1000000 | rgb for direct colour
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  friend bool operator==(const Look&, const Look&) = default;
};

struct PaneCell {
  std::string ch = " ";
  Look look;
  // What a person sees: a blank shows only its background (how a terminal
  // library chose to write a blank, with which foreground, is no difference).
  friend bool operator==(const PaneCell& a, const PaneCell& b);
};

class PaneScreen {
 public:
  PaneScreen() = default;
  // `capture` is capture-pane output with escape sequences (-e); each line
  // becomes a row padded with default blanks to `cols` columns.
  static PaneScreen parse(std::string_view capture, int rows, int cols);

  int rows() const { return static_cast<int>(cells_.size()); }
  int cols() const { return cols_; }
  const PaneCell& at(int row, int col) const { return cells_.at(row).at(col); }
  // The characters of a row from `col`, `count` columns (to the end by default).
  std::string text(int row, int col = 0, int count = -1) const;
  // Every row's text joined with line ends, for failure messages.
  std::string dump() const;
  bool contains(std::string_view needle) const;
  // The first cell where the two screens differ, described; empty when equal.
  std::string difference(const PaneScreen& other) const;

  friend bool operator==(const PaneScreen& a, const PaneScreen& b) { return a.difference(b).empty(); }

 private:
  int cols_ = 0;
  std::vector<std::vector<PaneCell>> cells_;
};

}  // namespace racelog::e2e
