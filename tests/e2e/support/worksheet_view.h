#pragma once
// What the worksheet should look like in the pane, and what its files
// should hold, for the end-to-end tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/pane_screen.h"
#include "e2e/support/tmux_session.h"

namespace racelog::e2e {

extern const std::array<std::string, 13> kDefaultNames;

// `s` n times over.
std::string repeat(const std::string& s, int n);

// The worksheet's variable parts as the pane shows them; by default a first
// run's: default names, weights 1.0, ratings and totals 0.0.
struct SheetView {
  SheetView();
  std::array<std::string, 13> names;
  std::array<std::string, 13> weights;                 // five columns each
  std::array<std::array<std::string, 9>, 13> ratings;  // five columns each
  std::array<std::string, 9> totals;
  std::string key_guide = "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit";
  std::string message;  // the message line, row 24 (empty: not shown)

  // The 25 rows of the pane (UTF-8); a pane of 24 shows the first 24, and
  // one of 23 those without row 22 (the runner numbers under the totals).
  // Row 1 keeps only its fixed parts: the border and the start of the title.
  std::vector<std::string> rows(int shown_rows = 25) const;
  // Whether `screen` shows exactly these rows (row 1 by its fixed parts).
  bool shown_on(const PaneScreen& screen) const;
};

// Waits for the worksheet as `view` describes it and then checks it row by
// row, so that a failure names the rows that differ.
PaneScreen expect_worksheet(TmuxSession& session, const SheetView& view);

// A first run in the session's empty directory: the created box answered,
// then the worksheet with the defaults.
void start_first_run(TmuxSession& session);
// The same run ended at once with Esc: a sound set of the defaults. False
// when the run did not end normally.
[[nodiscard]] bool store_first_run(TmuxSession& session);

// Ends the run with `key` (a tmux key name): a normal end, status 0, and a
// sane terminal afterwards.
void end_run(TmuxSession& session, const std::string& key);

// The text row of a box at rows 11 to 15, the box's left column.
struct Box {
  int left = -1;
  int right = -1;
  std::string text;  // between the margins, trimmed
};
Box box_at(const PaneScreen& screen, int top = 11);

// The record files as bytes on disk.
struct StoredSet {
  bool present = false;
  int32_t active_records = -1;  // the data file header's entry count
  uint8_t update_mark = 0;
  std::vector<uint8_t> first_record;  // the 378 bytes of the slot at 378
  double weight(int r) const;
  std::string name(int r) const;
};
StoredSet read_store(const std::filesystem::path& dir);

// racelog-db verify on a directory: its exit status and output.
CommandResult verify_store(const std::filesystem::path& dir);

// Reads and writes single bytes of a file.
void poke(const std::filesystem::path& file, size_t offset, uint8_t value);

// The next normal start after a stop (a kill, a power cut): the start-up
// check repairs what it must (a created or rebuilt box), the worksheet
// shows the old or the new first weight, F10 saves, and the set is sound
// with one record.
void expect_next_start_repairs(TmuxSession& s, const std::string& old_weight, const std::string& new_weight);

}  // namespace racelog::e2e
