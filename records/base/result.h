#pragma once
// How the layer's functions give back a failure: as a value. A function
// that has nothing to give on success returns a Status, which carries the
// failure's code, its file and the system's reason; one that gives a value
// (a slot, a position, a node buffer) returns a Result<T>, which holds
// either that value or the failure, never both. Steps that make no system
// call (checks of a header, of a node's entries) and the operations'
// entry points keep an int, 0 or the code; each entry point has a Status
// form beside it for a caller that keeps the whole failure. Codes are those of file_errors.h,
// index_errors.h and record_errors.h, never 0.
//
// The error variables that the layer's callers read (file_error_code, and
// the record level's isam_error_code / isam_error_file) are written in one
// place each: report in file_level.h and report_isam in record_layer.h,
// which the operations of those levels call as they return. Nothing
// beneath them writes the variables, and nothing in the layer reads an
// error back from them: callers take the code from the returned value.

#include <cassert>
#include <utility>

namespace racelog::records {

// A failure: its code, the number of the file it concerns (0 where no
// file is meant) and the system's error number of the file call that
// failed (0 where the system gave none, or none was made). Converts to the
// int of a function that returns a code, to a Status and to any Result<T>.
struct Failure {
  int code;
  int file = 0;
  int system_error = 0;
  constexpr operator int() const { return code; }  // NOLINT: a failure is its code
};

// What a call that gives no value returns: success, or a failure with its
// file.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(failure) { assert(failure.code != 0); }  // NOLINT

  bool ok() const { return failure_.code == 0; }
  // 0 on success, else the failure's code.
  int code() const { return failure_.code; }
  // The file of a failure.
  int file() const { return failure_.file; }
  // The system's error number of a failure, 0 when none is known.
  int system_error() const { return failure_.system_error; }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_{0, 0, 0};
};

// A failure as a caller one level up passes it on: the code and the
// system's reason kept, the file the one that caller names.
inline Failure with_file(const Status& failed, int file) {
  return Failure{failed.code(), file, failed.system_error()};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: success converts implicitly
  Result(Failure failure)
      : code_(failure.code), file_(failure.file), system_error_(failure.system_error) {  // NOLINT
    assert(code_ != 0);
  }

  bool ok() const { return code_ == 0; }
  // 0 on success, else the failure's code.
  int code() const { return code_; }
  // The file of a failure.
  int file() const { return file_; }
  // The system's error number of a failure, 0 when none is known.
  int system_error() const { return system_error_; }
  Failure failure() const { return Failure{code_, file_, system_error_}; }
  // The value of a success.
  T& value() {
    assert(ok());
    return value_;
  }
  const T& value() const {
    assert(ok());
    return value_;
  }
  // The value, or fallback after a failure.
  T value_or(T fallback) const { return ok() ? value_ : fallback; }

 private:
  T value_{};
  int code_ = 0;
  int file_ = 0;
  int system_error_ = 0;
};

}  // namespace racelog::records
