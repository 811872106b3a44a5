// The whole start sequence over the headless terminal, in a child process:
// how each way out ends, what the screen and the files are left as.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/check/file_set_check.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

// The terminal as the program hands it back, described on standard error
// by the restore hook so that the death test can match it.
const forms::HeadlessTerminal* g_terminal = nullptr;

void describe_terminal() {
  bool cleared = true;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (g_terminal->ch(r, c) != ' ' || g_terminal->attr(r, c) != 0x07) cleared = false;
  std::fprintf(stderr, "[handed back: %s, cursor %s]\n", cleared ? "screen cleared" : "screen not cleared",
               g_terminal->cursor_shape() == forms::CursorShape::Hidden ? "hidden" : "shown");
}

std::vector<std::string> problems() {
  records::PosixFileEnv env;
  return records::check_file_set(env, records::racelog_file_set(), "");
}

struct EndCase {
  const char* what;
  std::vector<int> keys;
  int status;
  double stored_weight;  // of factor 0 after the run
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, EndsThroughTheOneWayOutAndSaves) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  WorksheetHarness h(&describe_terminal);
  g_terminal = &h.terminal;
  for (int k : c.keys) h.terminal.add_key(k);
  EXPECT_EXIT(h.sheet.run(), ::testing::ExitedWithCode(c.status),
              "^\\[handed back: screen cleared, cursor shown\\]\n$");
  // The files were closed whole: sound, with the one record.
  const auto found = problems();
  EXPECT_TRUE(found.empty()) << found.front();
  WorksheetHarness next;
  next.start();
  EXPECT_EQ(next.sheet.cell_value(0, 0), c.stored_weight);
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd,
                         ::testing::Values(
                             // 'x' closes the "created" box; then "n01" is current.
                             EndCase{"F10", {'x', key::kLeft, '3', key::kTab, key::kF10}, 0, 3.0},
                             EndCase{"CtrlX", {'x', key::kLeft, '3', key::kTab, key::kCtrlX}, 0, 3.0},
                             EndCase{"Esc", {'x', key::kLeft, '3', key::kTab, key::kEsc}, 0, 1.0},
                             // The keyboard goes away mid-run: saved as after Esc, but no normal end.
                             EndCase{"input ends", {'x', key::kLeft, '3', key::kTab}, 1, 1.0}));

// A stored weight that its cell cannot show (written by other means, or
// damaged) never locks the user out: the worksheet starts, the cell shows
// stars, the message line names the factor, and a weight typed there is
// what F10 stores. Left untyped, the stored value stays as it was.
TEST(Program, AStoredWeightItsCellCannotShowShowsStarsAndTheTypedWeightReplacesIt) {
  for (double weight : {1000.0, 999.96, -100.0, 1e6, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(weight);
    ScratchDir dir;
    store_first_run();
    std::vector<uint8_t> data = dir.read("racelog.dat");
    WeightsRecord damaged;
    std::copy(data.begin() + 378, data.begin() + 756, damaged.data());
    damaged.set_weight(3, weight);
    std::copy(damaged.data(), damaged.data() + 378, data.begin() + 378);
    dir.write("racelog.dat", data);

    for (bool type_one : {false, true}) {
      SCOPED_TRACE(type_one ? "a weight typed" : "left as it is");
      {
        WorksheetHarness h;
        h.start();
        std::string message_line, cell;
        h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
          if (!message_line.empty()) return;
          message_line = t.row_text(h.forms.display().message_line_row());
          cell = t.row_cp437(7 + 3, 21, 5);
        });
        // Home: the first name; Tab: its weight; three rows down: the weight
        // of "Best Time".
        h.terminal.add_keys({key::kHome, key::kTab, key::kDown, key::kDown, key::kDown});
        if (type_one) {
          h.terminal.add_text("4.5");
          h.terminal.add_key(key::kTab);
        }
        h.run({key::kF10});
        h.sheet.save_weights();
        EXPECT_NE(message_line.find("Stored weight of <Best Time> does not fit its cell"), std::string::npos)
            << message_line;
        EXPECT_NE(cell.find("***"), std::string::npos) << cell;
        EXPECT_EQ(cell.find_first_of("0123456789"), std::string::npos) << cell;
      }
      EXPECT_TRUE(problems().empty());
      WorksheetHarness next;
      next.start();
      if (type_one) {
        EXPECT_EQ(next.sheet.cell_value(3, 0), 4.5);
      } else {
        const double kept = next.sheet.cell_value(3, 0);
        EXPECT_TRUE(std::isnan(weight) ? std::isnan(kept) : kept == weight) << kept;
      }
      EXPECT_EQ(next.sheet.cell_value(2, 0), 1.0);
    }
  }
}

TEST(Program, ATerminalTooSmallForTheWorksheetEndsWithStatusOne) {
  ScratchDir dir;
  forms::HeadlessTerminal small(20);
  forms::FormServices forms(small);
  WindowConsole console(forms);
  records::PosixFileEnv env;
  records::RecordStore store(env, console);
  Worksheet sheet(forms, store, console, nullptr);
  EXPECT_EXIT(sheet.run(), ::testing::ExitedWithCode(1), "80 x 23");
}

}  // namespace
}  // namespace racelog::app::testing
