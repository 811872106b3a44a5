#pragma once
// The worksheet over the headless terminal, with its record files in a
// temporary directory that is the current one while the harness lives.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/window_console.h"
#include "app/worksheet.h"
#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/terminal/headless_terminal.h"
#include "records/file/file_env_wrapper.h"
#include "records/file/posix_file_env.h"
#include "records/store/record_store.h"

namespace racelog::app::testing {

// A fresh directory, made current for its lifetime.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::vector<uint8_t> read(const std::string& name) const;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The program's file calls, each of which may first run a hook: the seams
// between the steps of a record operation or a rebuild, where a test lets
// another program try the set.
class SeamEnv final : public records::FileEnvWrapper {
 public:
  using FileEnvWrapper::FileEnvWrapper;
  std::function<void()> at_seam;

  records::SystemAnswer open_existing(const char* name) override {
    return seam(), FileEnvWrapper::open_existing(name);
  }
  records::SystemAnswer open_read_only(const char* name) override {
    return seam(), FileEnvWrapper::open_read_only(name);
  }
  records::SystemAnswer create_exclusive(const char* name) override {
    return seam(), FileEnvWrapper::create_exclusive(name);
  }
  records::SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override {
    return seam(), FileEnvWrapper::read_at(handle, offset, buffer, n);
  }
  records::SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override {
    return seam(), FileEnvWrapper::write_at(handle, offset, buffer, n);
  }
  records::SystemAnswer close(int handle) override { return seam(), FileEnvWrapper::close(handle); }
  records::SystemAnswer flush(int handle) override { return seam(), FileEnvWrapper::flush(handle); }
  records::SystemAnswer remove(const char* name) override { return seam(), FileEnvWrapper::remove(name); }
  records::SystemAnswer rename_new(const char* from, const char* to) override {
    return seam(), FileEnvWrapper::rename_new(from, to);
  }
  records::SystemAnswer flush_directory(const char* name) override {
    return seam(), FileEnvWrapper::flush_directory(name);
  }
  records::SystemAnswer lock(const char* name) override { return seam(), FileEnvWrapper::lock(name); }
  records::SystemAnswer unlock(int lock_handle) override {
    return seam(), FileEnvWrapper::unlock(lock_handle);
  }

 private:
  void seam() {
    if (at_seam) at_seam();
  }
};

// One program run's objects, as main builds them, over the headless terminal.
struct WorksheetHarness {
  // `rows`: the rows the terminal shows (25, or 24 as many terminals open).
  explicit WorksheetHarness(void (*restore_terminal)() = nullptr, int rows = forms::kScreenRows);

  // The start sequence's first steps: the form services, the cursor
  // hidden, the base window shown. False when the form services refuse.
  [[nodiscard]] bool show_base_window();
  // The start sequence up to the run: the base window as above, the
  // start-up check, the form and the weights. The keys queued so far
  // answer whatever boxes the start-up shows.
  void start();
  // Queues keys (form services' codes) and runs the worksheet until they
  // are used up; returns the form run's result (0 once the keys ran out).
  int run(std::initializer_list<int> keys = {});
  void type(std::string_view text) { terminal.add_text(text); }

  // The screen as drawn: text (code page 437 bytes) and display attributes.
  std::string text(int row, int col, int count) const { return terminal.row_cp437(row, col, count); }
  uint8_t attr(int row, int col) const { return terminal.attr(row, col); }

  forms::HeadlessTerminal terminal;
  forms::FormServices forms{terminal};
  WindowConsole console{forms};
  records::PosixFileEnv env;
  SeamEnv seams{env};
  records::RecordStore store{seams, console};
  Worksheet sheet;
};

// One whole first run in the current directory, ended at once with Esc: a
// sound set holding the default weights and names.
void store_first_run();

// Writes rows `first` to `last` of what the terminal shows to standard error,
// so that a death test can match a box that the program showed before it ended.
void print_rows(const forms::HeadlessTerminal& terminal, int first, int last);

// A snapshot of every cell the terminal shows.
std::vector<forms::Cell> snapshot(const forms::HeadlessTerminal& terminal);

// Display attribute of a logical attribute in the colour column.
uint8_t colour(int logical);

}  // namespace racelog::app::testing
