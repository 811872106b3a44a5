// terminal_demo: the terminal alone, without forms, for trying it by hand
// and under tmux in the tests: a box-drawing frame, texts in several
// attributes, the control bytes as glyphs, a bordered box, the message line,
// and every key echoed as its decoded key code ("key 3: -59;"). F2 shows a message on the message line,
// Ins switches the cursor between the normal and the insert shape; F10 ends,
// and Ctrl-X, bound as F10 as the worksheet binds it.
//
//   terminal_demo [PIDFILE]   (the tests learn the process id from PIDFILE)

#include <unistd.h>

#include <cstdio>
#include <string>

#include "forms/screen/display.h"
#include "forms/screen/key_codes.h"
#include "forms/terminal/ncurses_terminal.h"

using namespace racelog::forms;

namespace {

std::string pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

void draw(Display& d) {
  d.set_wn(d.base_window());
  d.put_text(0, 0, "\xC9" + std::string(78, '\xCD') + "\xBB", 38);
  d.put_text(1, 0, "\xBA ", 38);
  d.put_text(1, 2, pad("RACELOG forms demo", 76), 41);
  d.put_text(1, 78, " \xBA", 38);
  d.put_text(2, 0, "\xC8" + std::string(78, '\xCD') + "\xBC", 38);

  d.put_text(4, 0, "Attributes:", 41);
  d.put_text(4, 12, "[cyan-37]", 37);
  d.put_text(4, 22, "[red-38]", 38);
  d.put_text(4, 31, "[white-41]", 41);
  d.put_text(4, 42, "[message-6]", 6);
  d.put_text(4, 54, "[current-9]", 9);
  d.put_text(4, 66, "[normal-0]", 0);

  std::string glyphs;
  for (int b = 1; b < 0x20; ++b) glyphs += static_cast<char>(b);
  glyphs += '\x7F';
  d.put_text(6, 0, "Glyphs:", 41);
  d.put_text(6, 12, glyphs, 0);

  d.put_text(8, 0, pad("key 0: none", 40), 41);

  d.put_text(23, 0, pad("Press keys: F2 shows a message, F10 ends", 80), 41);
  d.put_text(24, 0, pad("bottom row", 80), 0);
}

}  // namespace

int main(int argc, char** argv) {
  NcursesTerminal term;
  term.set_ending_keys({key::kCtrlX});
  if (!term.init()) {
    term.print_init_error();
    return 1;
  }
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  if (term.wait_for_room() != NcursesTerminal::Room::Enough) {
    term.restore();
    std::puts("the start was given up");
    return 0;
  }
  Display d(term);
  if (!d.init()) {
    term.restore();
    std::fprintf(stderr, "the screen could not be set up\n");
    return 1;
  }
  d.csr_hide();
  draw(d);

  Window box;
  d.defs_wn(box, 11, -1, 5, 44, Border::Double);
  box.attr = box.border_attr = 6;
  box.save_under = true;
  d.set_wn(box);
  d.v_printf(box, "%s", "\nA box with a double border\n");

  // The cursor as a form run shows it, at the start of the echo line.
  bool insert = false;
  d.set_form_cursor(8, 0, CursorShape::Normal);

  int count = 0;
  for (;;) {
    int k = d.read_key();
    if (k == 0) break;
    if (d.message_line_shown()) d.clear_message_line();
    ++count;
    char line[64];
    std::snprintf(line, sizeof line, "key %d: %d;", count, k);
    d.put_text(8, 0, pad(line, 40), 41);
    // Also at the far right, where a narrowed terminal cannot show it.
    std::snprintf(line, sizeof line, "keys seen: %d", count);
    d.put_text(9, 64, pad(line, 16), 0);
    if (k == key::kF10 || k == key::kCtrlX) break;
    if (k == key::kF2) d.show_message_line("A message on the message line");
    if (k == key::kIns) {
      insert = !insert;
      d.set_form_cursor(8, 0, insert ? CursorShape::Block : CursorShape::Normal);
    }
  }
  d.end_form_cursor();
  d.unset_wn(box);
  d.unset_wn(d.base_window());
  d.csr_show();
  d.present();
  term.restore();
  std::printf("forms demo ended after %d keys\n", count);
  return 0;
}
