/*
 * Gives the app tests a scratch directory, a worksheet wired to a headless terminal, and helpers
 * that capture the screen. A test makes its ScratchDir before it starts the harness, because the
 * record files go into the current directory. start() shows the base window, opens the file sets,
 * builds the form and loads the weights, in that order; run() then feeds it keys.
 */
#include "app/support/worksheet_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "forms/screen/attributes.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "racelog-app-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  path_ = pattern;
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Steps out of the directory before deleting it, so the process does not keep a current
  // directory that is gone.
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty vector, not as a test failure.
std::vector<uint8_t> ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

WorksheetHarness::WorksheetHarness(void (*restore_terminal)(), int rows)
    : terminal(rows), sheet(forms, store, console, restore_terminal) {}

bool WorksheetHarness::show_base_window() {
  if (!forms.init_forms()) return false;
  forms.csr_hide();
  forms.set_wn(forms.base_window());
  return true;
}

// A failed ASSERT returns from start() alone; the calling function itself carries on.
void WorksheetHarness::start() {
  ASSERT_TRUE(show_base_window());
  sheet.open_file_sets();
  ASSERT_NE(sheet.sus_main_screen(), nullptr);
  sheet.load_weights();
}

int WorksheetHarness::run(std::initializer_list<int> keys) {
  terminal.add_keys(keys);
  return sheet.run_worksheet();
}

void store_first_run() {
  WorksheetHarness h;
  h.terminal.add_key('x');  // the "created" box
  h.start();
  h.run({forms::key::kEsc});
  h.sheet.save_weights();
}

void print_rows(const forms::HeadlessTerminal& terminal, int first, int last) {
  for (int r = first; r <= last; ++r) std::fprintf(stderr, "%s\n", terminal.row_text(r).c_str());
}

// Cells are stored row by row, so with 80 columns the cell at row r, column c is element r * 80 +
// c.
std::vector<forms::Cell> snapshot(const forms::HeadlessTerminal& terminal) {
  std::vector<forms::Cell> cells;
  for (int r = 0; r < forms::kScreenRows; ++r)
    for (int c = 0; c < forms::kScreenCols; ++c) cells.push_back(terminal.cell(r, c));
  return cells;
}

uint8_t colour(int logical) { return forms::display_attribute(logical, false); }

}  // namespace racelog::app::testing
