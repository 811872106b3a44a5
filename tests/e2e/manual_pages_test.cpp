// cmake --install puts both programs and their manual pages (compressed, as
// Debian has them) in place, and man renders the pages without a warning.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/support/tmux_session.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

// Installs into a scratch prefix, checks the two programs there, then runs man twice on each page:
// once to collect what it complains about, once to search the text it shows.
TEST(ManualPages, InstalledWithBothProgramsAndRenderedWithoutWarnings) {
  // The process id keeps runs at the same time apart. Removing the directory first matters because
  // a file left by an earlier run with the same id could pass for one just installed.
  const fs::path prefix = fs::temp_directory_path() / ("racelog-install-" + std::to_string(getpid()));
  fs::remove_all(prefix);
  const CommandResult installed = run_command("cmake --install " + shell_quote(RACELOG_BINARY_DIR) +
                                              " --prefix " + shell_quote(prefix.string()) + " 2>&1");
  // Stops the test, since everything below reads the installed files.
  ASSERT_EQ(installed.status, 0) << installed.output;
  for (const char* program : {"bin/racelog", "bin/racelog-db"}) {
    const fs::path p = prefix / program;
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
    // Permissions are a bit mask, so the owner's execute bit is singled out and compared with
    // none; the other bits may be anything.
    EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
  }
  // Each entry of told is a piece of the rendered text, not of the page's source, and must match
  // to the letter, case and blanks included.
  struct Page {
    const char* file;
    std::vector<std::string> told;
  } pages[] = {
      {"share/man/man1/racelog.1.gz",
       {"racelog - full-screen handicapping worksheet",
        "-h, --help",
        "-V, --version",
        "exit status 2",
        "80 columns and 23 rows",
        "ENVIRONMENT",
        "VTE_VERSION",
        "TERM",
        "LC_CTYPE",
        "MATE Terminal",
        "F1/Ctrl-R to Clear, or F10/Ctrl-X to Quit",
        "steady block",
        "NO_COLOR",
        "COPYRIGHT",
        "License: MIT <https://opensource.org/licenses/MIT>",
        "Ctrl-R",
        "Ctrl-X",
        "Ctrl-C",
        "Quit without storing the edits? (Y/N)",
        "-99.9 to 999.9",
        "racelog.dat",
        "delete both files",
        "racelog-db(1)",
        "racelog RACE.csv",
        "KEEPING A RACE",
        "race-YYYYMMDD-HHMMSS.csv",
        "Race kept in race-20270104-190512.csv",
        "factor,weight,1,2,3,4,5,6,7,8,9",
        "was kept with other weights: totals use today's"}},
      {"share/man/man1/racelog-db.1.gz",
       {"racelog-db - verify or dump",
        "verify",
        "dump",
        "reading only",
        "bad usage, or a file that cannot be read",
        "racelog-db repair [--yes] [dir]",
        "racelog-db export [dir]",
        "racelog-db import [dir] file",
        "factor,weight",
        "RFC 4180",
        "in use by another program",
        "racelog(1)",
        "OPTIONS",
        "FILES",
        "ENVIRONMENT",
        "COPYRIGHT",
        "License: MIT <https://opensource.org/licenses/MIT>",
        "Try 'racelog-db --help'.",
        "factor;weight",
        "UTF-16",
        "/usr/share/doc/racelog/examples/weights.csv"}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    const std::string path = shell_quote((prefix / page.file).string());
    // The order of the redirections counts: standard error first joins the captured output, then
    // standard output alone is thrown away. The other way round both would be lost and no warning
    // could be seen.
    const CommandResult warnings =
        run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + path + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    // Checked besides the status because man can warn about a page and still end with 0.
    EXPECT_EQ(warnings.output, "");
    // Rendered as plain text (man strips the formatting for a pipe), hyphens as typed.
    const CommandResult shown = run_command("LC_ALL=C MANWIDTH=200 man -l " + path + " 2>/dev/null");
    EXPECT_EQ(shown.status, 0);
    // The search does not see past a line break, so each phrase has to stand on one rendered line;
    // the width of 200 keeps the longer ones from being wrapped.
    for (const std::string& t : page.told)
      EXPECT_NE(shown.output.find(t), std::string::npos) << t << "\n" << shown.output;
  }
  fs::remove_all(prefix);
}

}  // namespace
}  // namespace racelog::e2e
