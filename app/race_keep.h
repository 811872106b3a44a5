#pragma once
// Keeping a race: F4 writes the worksheet as it stands to a new race file
// in the current directory (race_file.h), named for the local time,
// race-YYYYMMDD-HHMMSS.csv, with -2, -3, ... before ".csv" when the name is
// taken. A file is only ever created new: nothing at the name is
// overwritten or followed (a link there counts as taken). It is written,
// flushed to the disk and closed before the message line says where it is;
// a file that cannot be written whole is removed again, and the reason is
// on the message line. Nothing of the worksheet changes either way: not
// the cursor, the cells, the totals or the stored weights.
//
// And bringing one back: a race file named at start gives the run its
// ratings, while the weights and factor names stay those of the stored
// pair; the message line says once when the file's differ.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/cell_values.h"
#include "app/race_file.h"
#include "app/shared/weights_record.h"
#include "app/worksheet_screen.h"
#include "app/worksheet_totals.h"
#include "forms/run/form_services.h"

namespace racelog::app {

// The operating system as keeping a race uses it: the clock and new files
// in the current directory. Tests put a clock or a failing disk in its
// place.
class RaceFiles {
 public:
  virtual ~RaceFiles() = default;
  virtual std::time_t now() const;
  // Creates `name` new for writing, mode 0666 less the umask, following no
  // link: the descriptor, or -errno (-EEXIST when anything is at the name).
  virtual int create_new(const std::string& name);
  // 0, or the errno of the failure.
  virtual int write_all(int fd, std::string_view bytes);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual void remove(const std::string& name);
};

inline constexpr const char* kRaceKeptMessage = "Race kept in ";
inline constexpr const char* kRaceNotKeptMessage = "Race not kept in ";
inline constexpr const char* kOtherWeightsNotice = " was kept with other weights: totals use today's";
// The most names tried in one second: race-...-999.csv is the last.
inline constexpr int kMostRaceNames = 999;

class RaceKeep {
 public:
  RaceKeep(forms::FormServices& forms, const WorksheetScreen& screen, WorksheetTotals& totals,
           CellValues& values, const WeightsRecord& record)
      : forms_(forms), screen_(screen), totals_(totals), values_(values), record_(record) {}
  RaceKeep(const RaceKeep&) = delete;
  RaceKeep& operator=(const RaceKeep&) = delete;

  // Null puts the operating system's own back.
  void set_files(RaceFiles* files) { files_ = files ? files : &posix_; }

  // The key function of F4; returns 1 (go on). The current cell is checked
  // as leaving it would check it: a refused entry gets its message and no
  // file is written.
  int keep_race();
  // The name of the last file kept (empty before the first).
  const std::string& last_kept() const { return last_kept_; }

  // The race that the next bring_back() gives the worksheet, and the name
  // (as the user gave it) that the notice uses.
  void set_race_to_bring_back(RaceSheet race, std::string name);
  // After the weights are loaded and the form is built: the pending race's
  // ratings into the cells, the grid and the totals; when its names or
  // weights differ from the stored ones, the notice on the message line
  // as the run enters `first_field`, where it begins. Nothing without a
  // pending race.
  void bring_back(int first_field);
  // The notice for a race file of that name, fitted to the message line.
  static std::string other_weights_notice(std::string_view name);

 private:
  // The worksheet as its cells show it, the current cell as leaving it
  // would leave it; nullopt (the refusal shown) when leaving would refuse it.
  std::optional<RaceSheet> sheet_as_shown();

  forms::FormServices& forms_;
  const WorksheetScreen& screen_;
  WorksheetTotals& totals_;
  CellValues& values_;
  const WeightsRecord& record_;
  RaceFiles posix_;
  RaceFiles* files_ = &posix_;
  std::string last_kept_;
  std::optional<RaceSheet> pending_;
  std::string pending_name_;
  std::string notice_;  // shown at the next entry of the first field, then gone
};

}  // namespace racelog::app
