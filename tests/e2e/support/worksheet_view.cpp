/*
 * Builds the worksheet expected on the screen as rows of text, compares it with captured screens,
 * and reads the record file straight from its bytes. A view starts with a first run's values; a
 * test changes the fields it cares about, and the same row comparison serves both the wait and the
 * row-by-row report. The run helpers chain these steps: start, answer the box, wait for the sheet,
 * send a key, collect the exit status, check the terminal. The stored set is decoded here from
 * fixed offsets, independently of the program that wrote it.
 */
#include "e2e/support/worksheet_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>

namespace racelog::e2e {

namespace {

std::string padded(std::string s, size_t n) {
  // Counts bytes, not columns, so it suits ASCII text; a longer string is cut to n.
  s.resize(n, ' ');
  return s;
}

// Row 1 up to the title's fixed start.
const std::string kTitleStart = "║ RACELOG version 2.0 *** ";

// A file that cannot be opened gives an empty vector, which read_store reports as not present and
// poke as a failed assertion.
std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The border characters take several bytes in UTF-8, so std::string(n, c) could not build these
// lines.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::array<std::string, 13> kDefaultNames = {
    "Post Position", "Box Preference", "Average Time",       "Best Time",  "Recent Ability",
    "Break",         "Early Speed",    "Middle Speed",       "Late Speed", "Comments",
    "Grade Rise",    "Grade Drop",     "Collision Avoidance"};

SheetView::SheetView() : names(kDefaultNames) {
  weights.fill("  1.0");
  for (auto& row : ratings) row.fill("  0.0");
  totals.fill("  0.0");
}

std::vector<std::string> SheetView::rows(int shown_rows) const {
  std::vector<std::string> r(25);
  r[0] = "╔" + repeat("═", 78) + "╗";
  r[1] = kTitleStart;
  r[2] = "╚" + repeat("═", 78) + "╝";
  r[3] = "";
  r[4] = "Handicapping        Factor " + repeat("═", 7) + "   Horse # (Maximum of 9)  " + repeat("═", 19);
  r[5] = "Factors             Weight   1     2     3     4     5     6     7     8     9  ";
  r[6] = repeat("═", 20) + repeat(" " + repeat("═", 5), 10);
  for (int f = 0; f < 13; ++f) {
    std::string line = padded(names[f], 20) + " " + weights[f];
    // Each line fills the pane's 80 columns: 20 for the name, 1 blank, 5 for the weight and 9
    // times 6 for the ratings.
    for (int c = 0; c < 9; ++c) line += " " + ratings[f][c];
    r[7 + f] = line;
  }
  r[20] = repeat("═", 80);
  // 6 + 21 puts the first total at column 27, right under the first rating, and each later one 6
  // columns on.
  std::string totals_row = "Totals" + std::string(21, ' ');
  for (int k = 0; k < 9; ++k) totals_row += totals[k] + (k < 8 ? " " : "");
  r[21] = totals_row;
  std::string numbers(80, ' ');
  // Runner 1 lands at column 30 and runner 9 at column 78, the fourth of the five columns of each
  // total above.
  for (int k = 1; k <= 9; ++k) numbers[24 + 6 * k] = static_cast<char>('0' + k);
  r[22] = numbers;
  r[23] = key_guide;
  r[24] = message;
  // Dropping row 22 moves the key guide up from row 23 to 22, the last row of a 23-row pane. The
  // message moves to row 23, outside such a pane.
  if (shown_rows <= 23) r.erase(r.begin() + 22);
  return r;
}

namespace {

std::string rtrim(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

bool row_matches(const PaneScreen& screen, int r, const std::string& expected) {
  // Captured rows are padded with blanks to the full width, so both sides are compared without
  // trailing blanks.
  const std::string got = rtrim(screen.text(r));
  if (r != 1) return got == rtrim(expected);
  // The title row: border, the fixed start, a notice, the right border.
  return got.rfind(kTitleStart, 0) == 0 && screen.text(1, 78, 2) == " ║" &&
         got.size() > kTitleStart.size() + 2;
}

}  // namespace

bool SheetView::shown_on(const PaneScreen& screen) const {
  const std::vector<std::string> expected = rows(screen.rows());
  // The screen may have at most 25 rows, since expected holds no more.
  for (int r = 0; r < screen.rows(); ++r)
    if (!row_matches(screen, r, expected[r])) return false;
  return true;
}

PaneScreen expect_worksheet(TmuxSession& session, const SheetView& view) {
  PaneScreen screen =
      session.wait_for([&](const PaneScreen& s) { return view.shown_on(s); }, "the worksheet");
  // After a wait that succeeded, these checks repeat it on the same screen; after one that timed
  // out, they name each differing row.
  const std::vector<std::string> expected = view.rows(screen.rows());
  for (int r = 0; r < screen.rows(); ++r)
    EXPECT_TRUE(row_matches(screen, r, expected[r]))
        << "row " << r << "\n  shown:    " << rtrim(screen.text(r)) << "\n  expected: " << expected[r];
  return screen;
}

void start_first_run(TmuxSession& session) {
  session.start();
  // Enter is sent once the box is on the screen, so it answers the box and not an earlier state.
  session.wait_for_text("1 database(s) created. Press a key");
  session.keys({"Enter"});
  expect_worksheet(session, SheetView{});
}

bool store_first_run(TmuxSession& session) {
  start_first_run(session);
  session.keys({"Escape"});
  // An exit status that never came is nullopt, which compares unequal to 0 and so gives false.
  return session.exit_status() == 0;
}

void end_run(TmuxSession& session, const std::string& key) {
  session.keys({key});
  // Must come before the terminal check, which uses the modes recorded once the program has ended.
  EXPECT_EQ(session.exit_status(), 0);
  session.expect_terminal_restored();
}

Box box_at(const PaneScreen& screen, int top) {
  Box box;
  // With the default top of 11 this is row 13, the middle of the five box rows.
  const int row = top + 2;
  for (int c = 0; c < screen.cols(); ++c) {
    if (screen.at(row, c).ch == "║") {
      if (box.left < 0) box.left = c;
      box.right = c;
    }
  }
  // Fewer than two borders in the row leave the text empty. With borders at columns 20 and 59, the
  // text is taken from the 38 columns 21 to 58.
  if (box.left < 0 || box.right <= box.left) return box;
  const std::string inside = screen.text(row, box.left + 1, box.right - box.left - 1);
  const size_t start = inside.find_first_not_of(' ');
  if (start != std::string::npos) box.text = inside.substr(start, inside.find_last_not_of(' ') - start + 1);
  return box;
}

double StoredSet::weight(int r) const {
  uint64_t bits = 0;
  // Weights are little-endian doubles from byte 1 on, so the loop goes from the highest byte down.
  // The bytes 00 00 00 00 00 00 F0 3F become 0x3FF0000000000000, which is 1.0. An empty record
  // throws in at().
  for (int i = 7; i >= 0; --i) bits = bits << 8 | first_record.at(1 + 8 * r + i);
  return std::bit_cast<double>(bits);
}

std::string StoredSet::name(int r) const {
  // The 13 weights end at byte 104, and the names follow in fields of 21 bytes; the last covers
  // bytes 357 to 377, the end of the record. first_record must be filled before this call, as the
  // pointer is not range-checked.
  const char* field = reinterpret_cast<const char*>(first_record.data() + 105 + 21 * r);
  // A name that fills its field has no terminating zero, so the length is capped at 21.
  return std::string(field, strnlen(field, 21));
}

StoredSet read_store(const std::filesystem::path& dir) {
  StoredSet s;
  const std::vector<uint8_t> data = read_bytes(dir / "racelog.dat");
  if (data.size() < 64) return s;
  s.present = true;
  // Little-endian: 01 00 00 00 gives 1. The top byte is widened to unsigned before the shift,
  // because a value of 0x80 or more would not fit in an int.
  s.active_records =
      static_cast<int32_t>(data[20] | data[21] << 8 | data[22] << 16 | static_cast<uint32_t>(data[23]) << 24);
  s.update_mark = data[16];
  // A file of 64 to 755 bytes counts as present but leaves first_record empty.
  if (data.size() >= 756) s.first_record.assign(data.begin() + 378, data.begin() + 756);
  return s;
}

CommandResult verify_store(const std::filesystem::path& dir) {
  // Error output is merged in, so a failing test can print it along with the rest.
  return run_command(shell_quote(TmuxSession::racelog_db_binary()) + " verify " + shell_quote(dir.string()) +
                     " 2>&1");
}

void poke(const std::filesystem::path& file, size_t offset, uint8_t value) {
  std::vector<uint8_t> bytes = read_bytes(file);
  // A failed assertion leaves this function alone; the calling test goes on with the file
  // unchanged. The offset must lie inside the file, so poke does not make it longer.
  ASSERT_LT(offset, bytes.size()) << file;
  bytes[offset] = value;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The next normal start after a stop: the start-up check repairs what it
// must (a created or rebuilt box), the worksheet shows the old or the new
// first weight, F10 saves, and the set is sound.
void expect_next_start_repairs(TmuxSession& s, const std::string& old_weight, const std::string& new_weight) {
  s.start();
  const PaneScreen first = s.wait_for(
      [](const PaneScreen& screen) {
        return screen.contains("database(s) created. Press a key") ||
               screen.contains("database(s) rebuilt.  Press a key") || screen.contains("Post Position");
      },
      "a box or the worksheet");
  // A box may stand in front of a worksheet that is still partly visible, so Enter is held back
  // just when the sheet shows with no box text.
  if (!first.contains("Post Position") || first.contains("database(s)")) s.keys({"Enter"});
  SheetView as_old, as_new;
  as_old.weights[0] = old_weight;
  as_new.weights[0] = new_weight;
  const PaneScreen sheet =
      s.wait_for([&](const PaneScreen& screen) { return as_old.shown_on(screen) || as_new.shown_on(screen); },
                 "the worksheet with the old or the new weights");
  EXPECT_TRUE(as_old.shown_on(sheet) || as_new.shown_on(sheet)) << sheet.dump();
  end_run(s, "F10");
  // Runs after the program has ended, so the check sees the files as the F10 save left them.
  const CommandResult verify = verify_store(s.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(read_store(s.dir()).active_records, 1);
}

}  // namespace racelog::e2e
