// Whole-process figures of the worksheet in an 80 x 25 pseudo-terminal, side
// by side in one run with its peer and its floor, interleaved:
//   ours   racelog on existing files
//   peer   the sc spreadsheet on a sheet of the worksheet's shape: 13 rows of
//          a weight and nine ratings and a row of totals, its ten columns
//          narrowed so that all of them show in 80 columns
//   floor  bench/bare_screen: a bare ncurses program drawing one screen of
//          the worksheet's shape; "bare" saves as the save without its
//          update mark would, "bare_marked" makes the very writes and
//          flushes of racelog's save (bare_screen --marked)
//   ours_moved   racelog on existing files, the first weight changed just
//          before the save, so that the save moves the record's key; each
//          run types another value ("2", "3" in turn), so every save really
//          changes the stored weight
//   bare_moved   bare_screen --marked-moved: the very writes and flushes of
//          that save
//   dialog  dialog --form with the worksheet's 13 factor names and weights
//          as its fields (its standard error, where it gives the values,
//          into a file), the screen complete at its Cancel button, drawn
//          last; Enter as the save; the benchmark flushes that file
//          after dialog has ended and counts that in, as for sc
//   ours_near_bound   racelog on a set of many records whose two files
//          together lie just under the size up to which a start checks the
//          set whole (its start reads and checks all of it); its start is
//          compared with ours on the worksheet's own small set
// The pseudo-terminal answers the primary device-attributes request at
// once, as a terminal does, so no start is timed with the program's wait
// for a terminal that answers nothing.
// Figures:
//   start_ms      from the start of the process to its first complete screen
//                 (racelog: the key guide drawn; sc: the sheet's last row;
//                 bare: its last line)
//   save_exit_ms  from the save keys to the end of the process. racelog: F10,
//                 which writes the record's copy into the index file's
//                 header area (a write), marks the data file with the
//                 save's note (a write, an fdatasync), flushes the index
//                 (an fdatasync), rewrites the record and flushes it (a
//                 write, an fdatasync), clears the mark and closes (a
//                 write, an fdatasync); bare: F10 makes the record's write
//                 and flush alone; bare_marked: all four writes and
//                 flushes; sc: "P" Enter writes the sheet without any flush
//                 and "q" quits, so the benchmark flushes the written sheet
//                 (fdatasync) after sc has ended and counts that in, like
//                 for like.
//                 ours_moved: Shift-Tab to the first weight and the new
//                 value are typed first and the time starts at F10, once
//                 the screen shows the value; the save writes the record's
//                 copy, marks the data file (a write, an fdatasync), writes
//                 the index leaf and the index header, flushes the index (an
//                 fdatasync), writes and flushes the record (a write, an
//                 fdatasync), clears the mark and closes (a write, an
//                 fdatasync); bare_moved makes the same writes and flushes
//                 in the same order
//   peak_rss_KiB  the program's own peak resident memory, measured through
//                 bench/peak_rss_launcher in separate runs
// Scratch folders are removed on every way out, a peer that cannot run and
// Ctrl-C included (scratch_folders.h). --sc=PATH and --dialog=PATH name the
// peers (default /usr/bin/sc and /usr/bin/dialog).
// Each round runs every program kRunsPerRound times in turn for the times
// and once for the memory; a round's figure is the mean of its runs. The
// medians and ranges are over the rounds; ratios are of the medians, of
// racelog over the others and of ours_moved over bare_moved.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scratch_folders.h"
#include "records/base/console.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/rebuild/rebuild.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"
#include "records/record/record_layer.h"
#include "records/store/open_or_recover.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 20000;
constexpr int kRunsPerRound = 3;

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string output;
  size_t asked = 0;  // output searched for the terminal's requests
};

// The primary device-attributes request, which a program sends after
// whatever else it asks the terminal and waits for the answer to (a
// terminal answers in order): answered at once as xterm answers it, so a
// start is not timed with the wait for a terminal that never answers.
constexpr std::string_view kPrimaryRequest = "\x1b[c";
constexpr std::string_view kPrimaryAnswer = "\x1b[?62;22c";

void answer_requests(Child& child) {
  for (size_t at; (at = child.output.find(kPrimaryRequest, child.asked)) != std::string::npos;) {
    if (write(child.fd, kPrimaryAnswer.data(), kPrimaryAnswer.size()) !=
        static_cast<ssize_t>(kPrimaryAnswer.size()))
      std::perror("write to the pseudo-terminal");
    child.asked = at + kPrimaryRequest.size();
  }
  // A request cut in two by the reads is found whole the next time.
  child.asked =
      std::max(child.asked, child.output.size() - std::min(child.output.size(), kPrimaryRequest.size() - 1));
}

Child spawn(const fs::path& dir, const std::vector<std::string>& argv) {
  Child child;
  struct winsize size = {25, 80, 0, 0};
  {
    // Named for the removal on Ctrl-C before a signal can find it unnamed.
    const bench_scratch::SignalsHeld held;
    child.pid = forkpty(&child.fd, nullptr, nullptr, &size);
    if (child.pid > 0) bench_scratch::watch_child(child.pid);
  }
  if (child.pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// Reads the child's output until `marker` has appeared at or after `from`
// (false on end of output or the time limit).
bool read_until(Child& child, std::string_view marker, size_t from = 0) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLimitMs);
  size_t searched = from;
  char buffer[8192];
  while (Clock::now() < deadline) {
    if (child.output.find(marker, searched) != std::string::npos) return true;
    searched = std::max(from, child.output.size() > marker.size() ? child.output.size() - marker.size() : 0);
    struct pollfd p = {child.fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = read(child.fd, buffer, sizeof buffer);
    if (n <= 0) return child.output.find(marker, searched) != std::string::npos;
    child.output.append(buffer, static_cast<size_t>(n));
    answer_requests(child);
  }
  return false;
}

void send(const Child& child, std::string_view bytes) {
  if (write(child.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::perror("write to the pseudo-terminal");
}

// Drains the output until the child ends. False (the child killed) when it
// has not ended within the time limit or did not exit with status 0.
bool wait_end(Child& child) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLimitMs);
  char buffer[8192];
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    struct pollfd p = {child.fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) ended = read(child.fd, buffer, sizeof buffer) <= 0;
  }
  if (!ended) kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  bench_scratch::forget_child(child.pid);
  close(child.fd);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path own_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path scratch(const char* name) {
  fs::path dir =
      fs::temp_directory_path() / (std::string("racelog-bench-") + name + "-" + std::to_string(getpid()));
  if (!bench_scratch::make_at(dir)) return {};
  return dir;
}

std::string g_sc = "/usr/bin/sc";
std::string g_dialog = "/usr/bin/dialog";

struct Program {
  const char* name;
  fs::path dir;
  std::vector<std::string> argv;
  std::string screen_marker;             // last text of the first complete screen
  std::string edit_keys;                 // sent before each value of edit_values
  std::vector<std::string> edit_values;  // typed in turn, one a run
  mutable size_t edits = 0;
  std::string save_keys;     // sent after the screen is complete
  std::string saved_marker;  // empty: no wait between save and quit keys
  std::string quit_keys;
  fs::path flush_after;    // a file the benchmark flushes after the end
  int compared_with = -1;  // the racelog whose figures are over these
};

// Types the program's next edit value, if it has any, and waits until the
// screen shows it: the field echoes the value right-aligned, then steps the
// cursor back onto it.
bool edit(const Program& p, Child& child) {
  if (p.edit_values.empty()) return true;
  const std::string& value = p.edit_values[p.edits++ % p.edit_values.size()];
  const size_t from = child.output.size();
  send(child, p.edit_keys + value);
  return read_until(child, "  " + value + "\b", from);
}

struct Run {
  double start_ms = 0;
  double save_exit_ms = 0;
};

bool flush_file(const fs::path& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

bool timed_run(const Program& p, Run& run) {
  const auto t0 = Clock::now();
  Child child = spawn(p.dir, p.argv);
  if (child.pid < 0) return false;
  const bool shown = read_until(child, p.screen_marker);
  const auto t1 = Clock::now();
  const bool edited = edit(p, child);
  const auto t_save = Clock::now();
  send(child, p.save_keys);
  bool saved = true;
  if (!p.saved_marker.empty()) saved = read_until(child, p.saved_marker);
  send(child, p.quit_keys);
  bool ended = wait_end(child);
  if (!p.flush_after.empty()) ended = flush_file(p.dir / p.flush_after) && ended;
  const auto t2 = Clock::now();
  run.start_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  run.save_exit_ms = std::chrono::duration<double, std::milli>(t2 - t_save).count();
  return shown && edited && saved && ended;
}

// The program's own peak memory in KiB, or -1.
long peak_run(const Program& p) {
  const fs::path out = p.dir / "peak-rss.txt";
  std::vector<std::string> argv = {(own_dir() / "peak_rss_launcher").string(), out.string()};
  argv.insert(argv.end(), p.argv.begin(), p.argv.end());
  Child child = spawn(p.dir, argv);
  if (child.pid < 0) return -1;
  bool ok = read_until(child, p.screen_marker);
  ok = edit(p, child) && ok;
  send(child, p.save_keys);
  if (!p.saved_marker.empty()) ok = read_until(child, p.saved_marker) && ok;
  send(child, p.quit_keys);
  ok = wait_end(child) && ok;
  long kib = -1;
  std::ifstream in(out);
  if (!(in >> kib)) kib = -1;
  return ok ? kib : -1;
}

struct Series {
  std::vector<double> values;
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

struct Figures {
  Series start, save_exit, peak;
};

// racelog on existing files: a first run creates them (its box answered).
// With `moved`, each run first changes the first weight (Shift-Tab from the
// first rating reaches it).
bool prepare_racelog(Program& p, bool moved) {
  p.dir = scratch(moved ? "racelog_moved" : "racelog");
  if (p.dir.empty()) return false;
  p.argv = {(own_dir().parent_path() / "racelog").string()};
  if (moved) {
    p.edit_keys = "\x1b[Z";
    p.edit_values = {"2", "3"};
  }
  p.screen_marker = "Quit";
  p.save_keys = "\x1b[21~";  // F10
  Child first = spawn(p.dir, p.argv);
  bool created = read_until(first, "Press a key");
  if (created) {
    send(first, "\r");
    created = read_until(first, "Quit");
    send(first, "\x1b[21~");
  }
  return wait_end(first) && created;
}

// sc on a sheet like the worksheet: column A the weights, B to J the
// ratings, row 14 the totals of weight x rating; every column 7 wide, so
// that with the row numbers all ten fit in 80 columns.
bool prepare_sc(Program& p) {
  const char* sc = g_sc.c_str();
  if (access(sc, X_OK) != 0) return false;
  p.dir = scratch("sc");
  if (p.dir.empty()) return false;
  {
    std::ofstream sheet(p.dir / "small.sc");
    for (int c = 0; c < 10; ++c) sheet << "format " << static_cast<char>('A' + c) << " 7 1 0\n";
    for (int r = 0; r < 13; ++r) {
      sheet << "let A" << r << " = 1\n";
      for (int c = 1; c <= 9; ++c)
        sheet << "let " << static_cast<char>('A' + c) << r << " = " << (r + c) % 7 << "\n";
    }
    for (int c = 1; c <= 9; ++c) {
      const char col = static_cast<char>('A' + c);
      sheet << "let " << col << "14 = ";
      for (int r = 0; r < 13; ++r) sheet << (r ? "+" : "") << "A" << r << "*" << col << r;
      sheet << "\n";
    }
    sheet << "label J19 = \"ENDMARK\"\n";
  }
  p.argv = {sc, "small.sc"};
  p.screen_marker = "ENDMARK";
  p.save_keys = "P\r";
  p.saved_marker = "written";
  p.quit_keys = "q";
  p.flush_after = "small.sc";
  return true;
}

// The floor; `option` chooses which save F10 makes. Its files start at
// racelog's sizes.
bool prepare_bare(Program& p, const char* option) {
  p.dir = scratch(p.name);
  if (p.dir.empty()) return false;
  p.argv = {(own_dir() / "bare_screen").string()};
  if (*option) p.argv.push_back(option);
  for (const char* file : {"bare.dat", "bare.idx"}) {
    std::error_code error;
    std::ofstream(p.dir / file).close();
    fs::resize_file(p.dir / file, 2048, error);
    if (error) return false;
  }
  p.screen_marker = "BARE-END";
  p.save_keys = "\x1b[21~";
  return access(p.argv[0].c_str(), X_OK) == 0;
}

// dialog --form in the worksheet's shape: a field for each factor's name
// and one for its weight, on the 13 rows the worksheet gives them; Enter
// (OK) ends it with the values on standard error, which a shell (exec'd
// into dialog at once) sends to a file.
bool prepare_dialog(Program& p) {
  if (access(g_dialog.c_str(), X_OK) != 0) return false;
  p.dir = scratch("dialog");
  if (p.dir.empty()) return false;
  // Sized by dialog itself (0 0 0): a height given for 13 rows is clipped
  // to a scrolling part of them.
  std::string command = "exec '" + g_dialog + "' --title Weights --form 'Factors and weights' 0 0 0";
  for (int f = 0; f < 13; ++f) {
    const std::string row = std::to_string(f + 1);
    command += " 'Factor " + std::to_string(f + 1) + "' " + row + " 1 'Factor " + std::to_string(f + 1) +
               "' " + row + " 12 21 20";
    command += " 'Weight' " + row + " 36 '1.0' " + row + " 44 6 5";
  }
  command += " 2>values.txt";
  p.argv = {"/bin/sh", "-c", command};
  p.screen_marker = "ancel";  // its Cancel button, the last thing it draws (its C in another colour)
  p.save_keys = "\r";
  p.flush_after = "values.txt";
  return true;
}

// Writes the set's data file of `records` worksheet records (no index
// file) into dir and rebuilds it with the record layer's own rebuild; the
// size of both files, or -1.
int64_t make_large_set(const fs::path& dir, int records) {
  using namespace racelog::records;
  constexpr int kSlot = 378;
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = kSlot;
  h.extension_size = 2048;
  h.duplicates = 1;
  h.entry_count = records;
  h.logical_end = kSlot - 1 + kSlot * records;
  h.physical_end = h.logical_end;
  const std::string base = (dir / "racelog").string();
  std::remove((base + ".idx").c_str());
  {
    std::ofstream out(base + ".dat", std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> r(kSlot, 0);
    h.encode(r.data());
    out.write(reinterpret_cast<const char*>(r.data()), kSlot);
    for (int i = 0; i < records; ++i) {
      std::fill(r.begin(), r.end(), 0);
      for (int f = 0; f < kRacelogFactorCount; ++f) {
        const double w = f == 0 ? (i % 9000) * 0.1 : 1.0;
        std::memcpy(&r[static_cast<size_t>(kRacelogWeightOffset + 8 * f)], &w, 8);  // little-endian host
        std::snprintf(
            reinterpret_cast<char*>(&r[static_cast<size_t>(kRacelogNameOffset + kRacelogNameSize * f)]),
            kRacelogNameSize, "Factor %d", f + 1);
      }
      out.write(reinterpret_cast<const char*>(r.data()), kSlot);
    }
    if (!out) return -1;
  }
  class Quiet final : public Console {
   public:
    void write(std::string_view) override {}
    bool read_line(std::string&) override { return false; }
  } console;
  PosixFileEnv env;
  LayerState layer(env, console);
  if (INTISAM(layer, 10, 6, 4) != 0) return -1;
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  const int rc = RBLIFIL(layer, set);
  close_all_files(layer);
  if (rc != 0) return -1;
  std::error_code error;
  const auto total = fs::file_size(base + ".dat", error) + fs::file_size(base + ".idx", error);
  return error ? -1 : static_cast<int64_t>(total);
}

// racelog on a set just under the full-check bound: the record count is
// set so that both files together lie within 16 KiB below it.
bool prepare_near_bound(Program& p) {
  p.dir = scratch("racelog_near_bound");
  if (p.dir.empty()) return false;
  p.argv = {(own_dir().parent_path() / "racelog").string()};
  p.screen_marker = "Quit";
  p.save_keys = "\x1b[21~";  // F10
  constexpr int64_t kBound = racelog::records::kFullCheckBytes;
  int records = static_cast<int>(kBound / 400);
  for (int tries = 0; tries < 8; ++tries) {
    const int64_t bytes = make_large_set(p.dir, records);
    if (bytes < 0) return false;
    if (bytes <= kBound && bytes > kBound - 16 * 1024) return true;
    // About 378 bytes of data and some 20 of index per record.
    records += static_cast<int>((kBound - 8 * 1024 - bytes) / 398);
  }
  return false;
}

void BM_StartupSideBySide(benchmark::State& state) {
  constexpr int kPrograms = 8;
  Program programs[kPrograms];
  // Every folder goes, also when a program cannot run or fails midway.
  struct Removal {
    Program* programs;
    ~Removal() {
      for (int i = 0; i < kPrograms; ++i)
        if (!programs[i].dir.empty()) bench_scratch::remove(programs[i].dir.string());
    }
  } removal{programs};
  programs[0].name = "ours";
  programs[1].name = "sc";
  programs[2].name = "bare";
  programs[3].name = "bare_marked";
  programs[4].name = "ours_moved";
  programs[5].name = "bare_moved";
  programs[6].name = "dialog";
  programs[7].name = "ours_near_bound";
  programs[1].compared_with = programs[2].compared_with = programs[3].compared_with = 0;
  programs[6].compared_with = 0;
  programs[5].compared_with = 4;
  if (!prepare_racelog(programs[0], false) || !prepare_sc(programs[1]) || !prepare_bare(programs[2], "") ||
      !prepare_bare(programs[3], "--marked") || !prepare_racelog(programs[4], true) ||
      !prepare_bare(programs[5], "--marked-moved") || !prepare_dialog(programs[6]) ||
      !prepare_near_bound(programs[7])) {
    state.SkipWithError("racelog, sc, dialog or the bare floor program cannot run");
    return;
  }
  std::error_code size_error;
  const double near_bound_kib =
      static_cast<double>(fs::file_size(programs[7].dir / "racelog.dat", size_error) +
                          fs::file_size(programs[7].dir / "racelog.idx", size_error)) /
      1024.0;
  Figures figures[kPrograms];
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPrograms; ++k) {
      const int i = (round + k) % kPrograms;  // each round starts with another program
      Run sum;
      for (int n = 0; n < kRunsPerRound; ++n) {
        Run run;
        if (!timed_run(programs[i], run)) {
          state.SkipWithError((std::string(programs[i].name) + " did not show, save or end").c_str());
          return;
        }
        sum.start_ms += run.start_ms;
        sum.save_exit_ms += run.save_exit_ms;
      }
      figures[i].start.values.push_back(sum.start_ms / kRunsPerRound);
      figures[i].save_exit.values.push_back(sum.save_exit_ms / kRunsPerRound);
      const long kib = peak_run(programs[i]);
      if (kib < 0) {
        state.SkipWithError((std::string(programs[i].name) + " gave no peak memory").c_str());
        return;
      }
      figures[i].peak.values.push_back(static_cast<double>(kib));
    }
    state.SetIterationTime(figures[0].start.values.back() / 1000.0);
    ++round;
  }
  for (int i = 0; i < kPrograms; ++i) {
    const std::string n = programs[i].name;
    const Figures& f = figures[i];
    state.counters[n + "_start_ms"] = f.start.median();
    state.counters[n + "_start_lo"] = f.start.low();
    state.counters[n + "_start_hi"] = f.start.high();
    state.counters[n + "_save_exit_ms"] = f.save_exit.median();
    state.counters[n + "_save_exit_lo"] = f.save_exit.low();
    state.counters[n + "_save_exit_hi"] = f.save_exit.high();
    state.counters[n + "_peak_KiB"] = f.peak.median();
  }
  for (int i = 0; i < kPrograms; ++i) {
    const int r = programs[i].compared_with;
    if (r < 0) continue;
    const std::string n = programs[i].name;
    state.counters["x_" + n + "_start"] = figures[r].start.median() / figures[i].start.median();
    state.counters["x_" + n + "_save_exit"] = figures[r].save_exit.median() / figures[i].save_exit.median();
    state.counters["x_" + n + "_peak"] = figures[r].peak.median() / figures[i].peak.median();
  }
  state.counters["near_bound_set_KiB"] = near_bound_kib;
  state.counters["x_near_bound_over_ours_start"] = figures[7].start.median() / figures[0].start.median();
}
BENCHMARK(BM_StartupSideBySide)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--sc=", 0) == 0)
      g_sc = a.substr(5);
    else if (i > 0 && a.rfind("--dialog=", 0) == 0)
      g_dialog = a.substr(9);
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_scratch::remove_all();
  return 0;
}
