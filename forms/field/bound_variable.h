// What a program hands the form services with a field: the variable it is
// bound to, and its entry and exit functions.
#pragma once

#include <cstddef>
#include <functional>

#include "forms/field/field_type.h"

namespace racelog::forms {

// Entry and exit functions and key functions take no arguments; they find
// the form being run and its current field through FormServices. Nonzero
// lets the run go on, 0 ends it at once with exit code 0.
using FieldFunction = std::function<int()>;

// The variable a field is bound to: a char buffer of the field's width + 1
// bytes for a string field, else the variable that options.h names beside
// the type. Built from a pointer to it, so that it can be checked against
// the field's type.
class BoundVariable {
 public:
  template <typename T>
  BoundVariable(T* var) : ptr_(var), storage_(var ? storage_of<T>() : ValueStorage::None) {}
  BoundVariable(std::nullptr_t) {}

  void* get() const { return ptr_; }
  ValueStorage storage() const { return storage_; }  // None when null

 private:
  void* ptr_ = nullptr;
  ValueStorage storage_ = ValueStorage::None;
};

}  // namespace racelog::forms
