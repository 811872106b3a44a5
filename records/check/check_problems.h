#pragma once
// The problem lines of one part of a check. A part keeps at most
// kMostProblems lines and counts the rest; the parts are joined in a fixed
// order at the end (join_problems), so that the lines read in the same
// order whichever part was looked at first.

#include <sstream>
#include <string>
#include <vector>

#include "records/check/file_set_check.h"

namespace racelog::records {

// A badly damaged file could yield a problem per slot or key; past this many
// the rest are only counted.
inline constexpr size_t kMostProblems = 200;

class Problems {
 public:
  template <typename... Parts>
  void add(const std::string& where, const Parts&... parts) {
    if (lines_.size() >= kMostProblems) {
      ++count_;
      return;
    }
    std::ostringstream s;
    s << where << ": ";
    (s << ... << parts);
    add_line(s.str());
  }
  void add_line(std::string line) {
    ++count_;
    if (lines_.size() < kMostProblems) lines_.push_back(std::move(line));
  }
  // Problems found but not kept as lines.
  void count_more(size_t n) { count_ += n; }
  // Another part's problems, after these.
  void append(const Problems& other) {
    for (const std::string& line : other.lines_) add_line(line);
    count_more(other.count_ - other.lines_.size());
  }

  size_t count() const { return count_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  size_t count_ = 0;
};

// The lines of the parts in order, at most kMostProblems of them, then one
// line that counts the rest.
inline void join_problems(const std::vector<const Problems*>& parts, std::vector<std::string>& out) {
  size_t total = 0;
  for (const Problems* p : parts) {
    total += p->count();
    for (const std::string& line : p->lines()) {
      if (out.size() < kMostProblems) out.push_back(line);
    }
  }
  if (total > out.size())
    out.push_back("... and " + std::to_string(total - out.size()) + " further problems");
}

inline std::string hex(const uint8_t* p, size_t n) { return hex_bytes(p, n); }
inline std::string hex(const std::vector<uint8_t>& v) { return hex_bytes(v.data(), v.size()); }

}  // namespace racelog::records
