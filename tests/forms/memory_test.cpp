// Running short of memory: definitions give null and leave the form as it
// was; a run ends with 0 and stores nothing. Every allocation of this test
// program goes through the operator new below, which can be told to fail
// from the n-th allocation on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/terminal/headless_terminal.h"
#include "support/sample_form.h"

namespace {

// Allocations left before they fail; negative: none fail.
long g_allocations_left = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace racelog::forms {
namespace {

using testing::Keys;
using testing::SampleForm;

// Calls `f` with allocations failing from the n-th on; `ran_short` says
// whether it came to that. A bad_alloc escaping `f` is a test failure.
template <typename F>
auto failing_from(long n, bool& ran_short, F f) -> decltype(f()) {
  g_allocations_left = n;
  try {
    auto result = f();
    ran_short = g_allocations_left == 0;
    g_allocations_left = -1;
    return result;
  } catch (const std::bad_alloc&) {
    g_allocations_left = -1;
    ran_short = true;
    ADD_FAILURE() << "bad_alloc escaped with allocation " << n << " failing";
    return {};
  }
}

// Runs `step` with allocation n failing, for n = 0, 1, ... until a call
// gets through; `failed` says whether a call failed and checks what it
// left. At least one call must fail, or nothing was tested.
template <typename Step, typename Check>
void fail_each_allocation(Step step, Check failed) {
  int failures = 0;
  for (long n = 0; n < 10000; ++n) {
    bool ran_short = false;
    const auto result = failing_from(n, ran_short, step);
    if (!failed(result, ran_short)) {
      EXPECT_GT(failures, 0);
      return;
    }
    ++failures;
  }
  ADD_FAILURE() << "never got through";
}

TEST(RunningShortOfMemory, DefinitionsGiveNullAndAddNothing) {
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  ASSERT_NE(form, nullptr);
  double value = 0;

  fail_each_allocation([&] { return fs.fm_def(5, 5, 10, 30, 0, Border::Double); },
                       [&](Form* f, bool ran_short) {
                         EXPECT_TRUE(f != nullptr || ran_short);
                         return f == nullptr;
                       });
  fail_each_allocation(
      [&] { return fs.fld_def(3, 0, "Weight:", 10, "###@#", kFieldTypeDouble, &value, form); },
      [&](Field* f, bool ran_short) {
        EXPECT_TRUE(f != nullptr || ran_short);
        if (f) return false;
        EXPECT_EQ(form->field_count(), 0);
        EXPECT_TRUE(form->texts.empty()) << "no prompt without its field";
        return true;
      });
  // A template whose name and exit function live on the heap.
  Field* templ = form->field(0);
  templ->name = std::string(30, 'n');
  templ->exit_fn = [&fs, form, templ] { return fs.f_namnum(templ->name, form) + 1; };
  fail_each_allocation(
      [&] { return fs.fld_tdef(templ, 4, 0, nullptr, 0, "#####", kFieldTypeDouble, &value, form); },
      [&](Field* f, bool ran_short) {
        EXPECT_TRUE(f != nullptr || ran_short);
        if (f) return false;
        EXPECT_EQ(form->field_count(), 1);
        return true;
      });

  const std::string rule(60, '=');
  fail_each_allocation([&] { return fs.ftxt_def(1, 0, rule, 38, form); },
                       [&](const FormText* t, bool ran_short) {
                         EXPECT_TRUE(t != nullptr || ran_short);
                         if (t) return false;
                         EXPECT_EQ(form->texts.size(), 1u) << "only the prompt";
                         return true;
                       });
}

// The run from its first key to the storing at F10, with the n-th
// allocation failing for n = 0, 1, ... until one gets through. A failure
// that a check catches shows its message and the run goes on; any other
// ends the run with 0, everything as it was.
TEST(RunningShortOfMemory, RunEndsWithZeroAndStoresNothing) {
  int failed_runs = 0;
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 100000) << "never got through";
    SampleForm f;
    ASSERT_NE(f.form, nullptr);
    // A rating, then the next row's name: storing converts the name after
    // the rating, and the name's conversion allocates.
    for (const Keys& k : {Keys("7"), Keys(key::kTab), Keys(key::kF3), Keys(key::kTab), Keys(key::kF5),
                          Keys("Q"), Keys(key::kF10)}) {
      for (int key : k.keys) f.term.add_key(key);
    }
    bool ran_short = false;
    const int code = failing_from(n, ran_short, [&] { return f.fs.fm_proc(2, f.form); });
    if (!ran_short) {
      EXPECT_EQ(code, 7);
      EXPECT_STREQ(f.names[1], "Q");
      EXPECT_EQ(f.ratings[0][0], 7.0);
      break;
    }
    if (code != 0) continue;
    ++failed_runs;
    EXPECT_EQ(f.fs.current_form(), nullptr) << n;
    EXPECT_EQ(f.form->current_field, -1) << n;
    EXPECT_EQ(f.ratings[0][0], 0.0) << n << ": nothing stored";
    EXPECT_STREQ(f.names[1], "Box Preference") << n;
  }
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace racelog::forms
