#include "app/race_keep.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/shared/cell_text.h"

namespace racelog::app {

std::time_t RaceFiles::now() const { return std::time(nullptr); }

int RaceFiles::create_new(const std::string& name) {
  for (;;) {
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

int RaceFiles::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int RaceFiles::sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int RaceFiles::close(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

void RaceFiles::remove(const std::string& name) { ::unlink(name.c_str()); }

namespace {

// The name for the n-th try of one second: race-20270104-190512.csv, then
// race-20270104-190512-2.csv, ...
std::string race_file_name(const std::tm& local, int n) {
  char stem[40];
  std::strftime(stem, sizeof stem, "race-%Y%m%d-%H%M%S", &local);
  return std::string(stem) + (n == 1 ? "" : "-" + std::to_string(n)) + ".csv";
}

}  // namespace

std::optional<RaceSheet> RaceKeep::sheet_as_shown() {
  forms::Form* form = screen_.form();
  if (!form) return std::nullopt;
  // Leaving the current cell checks it and, when it was edited, shows it
  // again in display form; F4 takes it as that, without leaving it.
  if (!forms_.fld_leave_check()) return std::nullopt;

  RaceSheet sheet;
  for (int r = 0; r < kFactorCount; ++r) {
    const int name_number = kFieldsPerFactor * r;
    char name[kNameLength + 1] = {};
    if (!forms_.fld_peek(name, name_number, form)) return std::nullopt;
    sheet.names[static_cast<size_t>(r)] = name;
    for (int c = 0; c < kColumns; ++c) {
      double value = 0.0;
      if (!forms_.fld_peek(&value, name_number + 1 + c, form)) return std::nullopt;
      sheet.grid.set(r, c, value);
    }
  }
  return sheet;
}

int RaceKeep::keep_race() {
  const std::optional<RaceSheet> sheet = sheet_as_shown();
  if (!sheet) return 1;
  const std::string text = race_csv(*sheet);
  const std::time_t now = files_->now();
  std::tm local{};
  localtime_r(&now, &local);

  std::string name;
  int error = EEXIST;
  for (int n = 1; n <= kMostRaceNames && error == EEXIST; ++n) {
    name = race_file_name(local, n);
    const int fd = files_->create_new(name);
    if (fd < 0) {
      error = -fd;
      continue;
    }
    error = files_->write_all(fd, text);
    if (error == 0) error = files_->sync(fd);
    const int closed = files_->close(fd);
    if (error == 0) error = closed;
    // A file cut short is no race kept; it must not stand as one.
    if (error != 0) files_->remove(name);
    if (error == EEXIST) error = EIO;  // not a name taken: the loop ends here
  }
  if (error != 0) {
    forms_.bell();
    forms_.msg_line(kRaceNotKeptMessage + name + ": " + std::strerror(error));
    return 1;
  }
  last_kept_ = name;
  forms_.msg_line(kRaceKeptMessage + name);
  return 1;
}

void RaceKeep::set_race_to_bring_back(RaceSheet race, std::string name) {
  pending_ = std::move(race);
  pending_name_ = std::move(name);
}

std::string RaceKeep::other_weights_notice(std::string_view name) {
  const std::string_view tail = kOtherWeightsNotice;
  const size_t room = static_cast<size_t>(forms::kScreenCols) - tail.size();
  std::string shown = screen_text_from_utf8(name);
  if (shown.size() > room) {
    // The file's own name without its directories, cut at the front if
    // even that is too long.
    const size_t slash = shown.find_last_of('/');
    if (slash != std::string::npos) shown.erase(0, slash + 1);
    if (shown.size() > room) shown = "..." + shown.substr(shown.size() - (room - 3));
  }
  return shown + std::string(tail);
}

void RaceKeep::bring_back(int first_field) {
  if (!pending_) return;
  const RaceSheet race = std::move(*pending_);
  pending_.reset();
  WorksheetGrid& grid = totals_.grid();
  bool other = false;
  for (int r = 0; r < kFactorCount; ++r) {
    if (race.names[static_cast<size_t>(r)] != record_.name(r)) other = true;
    if (cell_text(race.grid.at(r, 0)) != cell_text(values_.weight(r))) other = true;
    for (int c = 1; c < kColumns; ++c) {
      values_.cell(r, c) = race.grid.at(r, c);
      grid.set(r, c, race.grid.at(r, c));
    }
  }
  // The totals start as the run shows bound values: each runner's, of
  // today's weights (one too wide shows as stars).
  for (int k = 1; k <= kRunners; ++k) values_.total(k) = grid.total(k);
  if (!other) return;
  forms::Field* first = forms_.f_field(first_field, screen_.form());
  if (!first) return;
  // Said once, as the run first enters its first field (the worksheet's
  // fields have no entry function of their own): the form is drawn by
  // then, and the message line stays until the first key.
  notice_ = other_weights_notice(pending_name_);
  forms_.sf_entry(
      [this] {
        if (!notice_.empty()) forms_.msg_line(notice_);
        notice_.clear();
        return 1;
      },
      first);
}

}  // namespace racelog::app
