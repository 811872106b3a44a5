// Keystroke cost of the form run over a worksheet-sized form of 152 fields:
// keys per second on the headless terminal with the pictures read per key
// (none: each is read when its field is defined), and the bytes the real
// terminal backend writes for one typed digit.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/field/picture.h"
#include "forms/run/form_services.h"
#include "forms/screen/key_codes.h"
#include "forms/terminal/headless_terminal.h"
#include "forms/terminal/ncurses_terminal.h"

namespace {

using namespace racelog::forms;

constexpr int kFactors = 13;
constexpr int kRunners = 9;

// The worksheet's layout: per factor row a name, a weight and nine
// ratings (fields 11r to 11r + 10), then nine skipped totals; the cells'
// exit function recomputes the runner's total as the worksheet does.
struct BigForm {
  char names[kFactors][21] = {};
  double cells[kFactors][kRunners + 1] = {};
  double totals[kRunners] = {};
  Form* form = nullptr;

  explicit BigForm(FormServices& fs) {
    Form* f = fs.fm_def(0, 0, 24, 80, 0, Border::None);
    fs.sfm_opt(0x01C0, 1, f);
    fs.sfm_opt(0x0620, 0, f);
    auto cell_exit = [&fs, this]() {
      Form* cf = fs.current_form();
      const int number = fs.current_field();
      const int column = number % 11 - 1;
      for (int k = column == 0 ? 1 : column; k <= (column == 0 ? kRunners : column); ++k) {
        double sum = 0, w = 0, v = 0;
        for (int r = 0; r < kFactors; ++r) {
          fs.fld_get(&w, 11 * r + 1, cf);
          fs.fld_get(&v, 11 * r + 1 + k, cf);
          sum += w * v;
        }
        fs.fld_upd(&sum, 11 * kFactors + k - 1, cf);
      }
      return 1;
    };
    for (int r = 0; r < kFactors; ++r) {
      cells[r][0] = 1.0;
      std::snprintf(names[r], sizeof names[r], "Factor %d", r);
      Field* name =
          fs.fld_def(7 + r, 0, nullptr, 0, FormServices::def_pic('X', 20), kFieldTypeString, names[r], f);
      fs.sf_attr(37, 9, name);
      const Field* templ = nullptr;
      for (int c = 0; c <= kRunners; ++c) {
        const int col = 21 + 6 * c;
        Field* cell =
            templ ? fs.fld_tdef(templ, 7 + r, col, nullptr, col, "###@#", kFieldTypeDouble, &cells[r][c], f)
                  : fs.fld_def(7 + r, col, nullptr, col, "###@#", kFieldTypeDouble, &cells[r][c], f);
        if (!templ) {
          fs.sf_opt(0x0821, 1, cell);
          fs.sf_exit(cell_exit, cell);
        }
        fs.sf_attr(c == 0 ? 41 : 0, c == 0 ? 9 : 41, cell);
        templ = cell;
      }
    }
    for (int k = 0; k < kRunners; ++k) {
      const int col = 27 + 6 * k;
      Field* total = fs.fld_def(21, col, nullptr, col, "###@#", kFieldTypeDouble, &totals[k], f);
      fs.sf_opt(0x0200, 1, total);
      fs.sf_opt(0x0820, 0, total);
    }
    form = f;
  }
};

// Typing and moving as a user rating a card: a digit and Tab in each
// cell, a name edited now and then, Up and Down, Home and End, F3.
std::vector<int> make_script(std::size_t length) {
  std::vector<int> keys;
  int step = 0;
  while (keys.size() < length) {
    ++step;
    keys.push_back('0' + step % 10);
    keys.push_back(step % 4 == 0 ? '.' : key::kTab);
    if (step % 4 == 0) keys.insert(keys.end(), {'5', key::kTab});
    if (step % 11 == 0) keys.insert(keys.end(), {key::kDown, key::kUp, key::kRight, key::kF3, key::kLeft});
    if (step % 23 == 0)
      keys.insert(keys.end(), {key::kHome, key::kRight, key::kIns, 'a', 'b', key::kIns, key::kTab});
    if (step % 97 == 0) keys.insert(keys.end(), {key::kEnd, key::kHome, key::kTab, key::kTab});
  }
  keys.push_back(key::kEsc);
  return keys;
}

void BM_KeysHeadless(benchmark::State& state) {
  HeadlessTerminal term;
  FormServices fs(term);
  fs.init_forms();
  fs.set_wn(fs.base_window());
  BigForm big(fs);
  const std::vector<int> script = make_script(static_cast<std::size_t>(state.range(0)));
  long keys = 0;
  const unsigned long reads_before = pictures_read();
  for (auto _ : state) {
    state.PauseTiming();
    for (int k : script) term.add_key(k);
    state.ResumeTiming();
    const int code = fs.fm_proc(2, big.form);
    if (code != 6) state.SkipWithError("the script did not end with Esc");
    keys += static_cast<long>(script.size());
  }
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
  state.counters["picture_reads/key"] =
      static_cast<double>(pictures_read() - reads_before) / static_cast<double>(keys);
  state.counters["cells_drawn/key"] = static_cast<double>(term.cells_drawn()) / static_cast<double>(keys);
}
BENCHMARK(BM_KeysHeadless)->Arg(20000)->Unit(benchmark::kMillisecond);

long file_size(FILE* f) {
  std::fflush(f);
  struct stat st {};
  return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The real backend, its output going to a file and its keys coming from a
// pipe. A marker key bound to a function records the output size, so
// that the bytes between two markers are those of the one refresh after
// the key between them.
void BM_BytesPerDigitNcurses(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = std::tmpfile();
  int fds[2];
  if (!out || pipe(fds) != 0) {
    state.SkipWithError("no temporary file or pipe");
    return;
  }
  constexpr int kMark = '~';
  std::vector<int> keys;
  // In every rating cell of the first rows: the first digit (clears 0.0)
  // and a second digit, each between markers, then Tab.
  constexpr int kCells = 40;
  for (int i = 0; i < kCells; ++i) {
    keys.insert(keys.end(), {kMark, '1' + i % 9, kMark, '2', kMark, key::kTab});
    if (i % 9 == 8) keys.insert(keys.end(), {key::kTab, key::kTab});  // over the name and weight
  }
  std::string bytes;
  for (int k : keys) bytes += k == key::kTab ? '\t' : static_cast<char>(k);
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("could not fill the key pipe");
    return;
  }
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");

  NcursesTerminal::Options options;
  options.out = out;
  options.in = in;
  options.require_terminal = false;
  double first = 0, second = 0;
  for (auto _ : state) {
    NcursesTerminal term(options);
    if (!term.init()) {
      state.SkipWithError(term.init_error().c_str());
      break;
    }
    FormServices fs(term);
    fs.init_forms();
    fs.set_wn(fs.base_window());
    BigForm big(fs);
    std::vector<long> marks;
    fs._cpfitbl(
        kMark,
        [&] {
          marks.push_back(file_size(out));
          return 1;
        },
        fs.key_table());
    fs.fm_proc(2, big.form);
    term.restore();
    // Marks come in threes per cell: before the first digit, between the
    // digits, after the second.
    long sum_first = 0, sum_second = 0;
    int cells = 0;
    for (std::size_t i = 0; i + 2 < marks.size(); i += 3, ++cells) {
      sum_first += marks[i + 1] - marks[i];
      sum_second += marks[i + 2] - marks[i + 1];
    }
    if (cells == 0) {
      state.SkipWithError("no marks recorded");
      break;
    }
    first = static_cast<double>(sum_first) / cells;
    second = static_cast<double>(sum_second) / cells;
  }
  state.counters["bytes_first_digit"] = first;
  state.counters["bytes_next_digit"] = second;
  std::fclose(in);
  std::fclose(out);
}
BENCHMARK(BM_BytesPerDigitNcurses)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
