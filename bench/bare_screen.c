// The floor of the start-up benchmark: a bare ncurses program that draws one
// screen shaped like the worksheet (a title box, headings, 13 rows of a name
// and ten numbers in colour, totals, a key guide) and waits for a key. On F10
// it does what the worksheet's save does when nothing changed, one write of
// a 378-byte record and one flush (to bare.dat in the current directory),
// then ends. Any other key ends it without writing. With --marked, F10 makes
// the writes and flushes of the worksheet's crash-safe save instead: the
// record's copy (378 bytes at 64 of bare.idx); the header with the update
// mark and its note (96 bytes at 0 of bare.dat); the flushes of the data
// file and of the index; the record and its flush; the mark's clear (96
// bytes) and the flush of the close. With --marked-moved, F10 makes those
// of a save whose record moved its key, in the worksheet's order: the
// record's copy; the mark with its note and its flush; the index leaf (512
// bytes at 512 of bare.idx) and the index header; the index's flush; the
// record and its flush; the mark's clear and the flush of the close.
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <locale.h>
#include <ncurses.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

int main(int argc, char** argv) {
  const int moved = argc > 1 && strcmp(argv[1], "--marked-moved") == 0;
  const int marked = moved || (argc > 1 && strcmp(argv[1], "--marked") == 0);
  setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  start_color();
  init_pair(1, COLOR_YELLOW, COLOR_BLUE);
  init_pair(2, COLOR_WHITE, COLOR_BLUE);
  bkgd(COLOR_PAIR(2));

  attron(COLOR_PAIR(1));
  mvaddwstr(0, 0, L"╔");
  for (int c = 1; c < 79; ++c) addwstr(L"═");
  addwstr(L"╗");
  mvaddwstr(1, 0, L"║");
  mvprintw(1, 2, "%-76s", "A bare screen of the worksheet's shape, drawn once");
  mvaddwstr(1, 79, L"║");
  mvaddwstr(2, 0, L"╚");
  for (int c = 1; c < 79; ++c) addwstr(L"═");
  addwstr(L"╝");
  mvprintw(4, 0, "%-20s Weight", "Factor");
  for (int h = 1; h <= 9; ++h) mvprintw(4, 21 + 6 * h, "  #%d ", h);
  mvaddwstr(5, 0, L"");
  for (int c = 0; c < 80; ++c) addwstr(L"═");
  attroff(COLOR_PAIR(1));
  for (int r = 0; r < 13; ++r) {
    mvprintw(7 + r, 0, "Factor number %-6d", r + 1);
    for (int c = 0; c <= 9; ++c) mvprintw(7 + r, 21 + 6 * c, "%5.1f", c == 0 ? 1.0 : 0.0);
  }
  attron(COLOR_PAIR(1));
  mvprintw(21, 0, "%-26s", "Totals");
  for (int c = 1; c <= 9; ++c) mvprintw(21, 21 + 6 * c, "%5.1f", 0.0);
  mvprintw(23, 0, "%-80s", "Any key ends, F10 saves and ends: BARE-END");
  attroff(COLOR_PAIR(1));
  refresh();

  const int key = getch();
  if (key == KEY_F(10)) {
    unsigned char record[378] = {0};
    unsigned char header[96] = {0};
    unsigned char leaf[512] = {0};
    const int fd = open("bare.dat", O_RDWR | O_CREAT, 0600);
    const int index = marked ? open("bare.idx", O_RDWR | O_CREAT, 0600) : -1;
    if (fd >= 0 && (!marked || index >= 0)) {
      if (marked) {
        if (pwrite(index, record, sizeof record, 64) != (ssize_t)sizeof record) perror("bare.idx");
        header[16] = 'u';
        if (pwrite(fd, header, sizeof header, 0) != (ssize_t)sizeof header) perror("bare.dat");
        fdatasync(fd);
      }
      if (moved) {
        if (pwrite(index, leaf, sizeof leaf, 512) != (ssize_t)sizeof leaf) perror("bare.idx");
        if (pwrite(index, header, 64, 0) != 64) perror("bare.idx");
      }
      if (marked) fdatasync(index);
      if (pwrite(fd, record, sizeof record, 378) != (ssize_t)sizeof record) perror("bare.dat");
      fdatasync(fd);
      if (marked) {
        header[16] = 0;
        if (pwrite(fd, header, sizeof header, 0) != (ssize_t)sizeof header) perror("bare.dat");
        fdatasync(fd);
      }
    }
    if (fd >= 0) close(fd);
    if (index >= 0) close(index);
  }
  endwin();
  return 0;
}
