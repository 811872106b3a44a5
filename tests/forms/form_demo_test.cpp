// The form run end to end in a real terminal: the form-demo program runs
// in a tmux pane, keys go in with send-keys and the pane is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace racelog::forms {
namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One tmux server on a socket of its own, 80 x 25, running the demo in a
// scratch directory; the pane stays open after the demo so that its exit
// status and the terminal modes can be read.
class DemoPane {
 public:
  DemoPane() {
    static std::atomic<int> counter{0};
    socket_ = "racelog-form-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    const std::string demo = std::string(RACELOG_BINARY_DIR) + "/form-demo";
    const std::string script = "cd " + quote(dir_.string()) + " && stty -g > modes.before; " + quote(demo) +
                               " result; echo $? > status.tmp; mv status.tmp status; stty -g > modes.after; "
                               "exec sleep 600";
    shell(tmux() + " -f /dev/null new-session -d -x 80 -y 25 " + quote("sh -c " + quote(script)) + " 2>&1");
    shell(tmux() + " set -s escape-time 0 2>&1");
  }
  ~DemoPane() {
    shell(tmux() + " kill-server >/dev/null 2>&1");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void keys(const std::string& names) { shell(tmux() + " send-keys " + names); }
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::istringstream in(shell(tmux() + " capture-pane -p"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  std::pair<int, int> cursor() {  // row, column
    int x = -1, y = -1;
    std::sscanf(shell(tmux() + " display -p '#{cursor_x} #{cursor_y}'").c_str(), "%d %d", &x, &y);
    return {y, x};
  }
  // Polls until the condition holds, for at most ten seconds.
  bool wait_for(const std::function<bool()>& ready) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }
  bool wait_row(int row, int col, const std::string& text) {
    return wait_for([&] {
      const std::string r = screen()[static_cast<std::size_t>(row)];
      return r.compare(static_cast<std::size_t>(col), text.size(), text) == 0;
    });
  }
  bool wait_blank(int row) {
    return wait_for([&] { return screen()[static_cast<std::size_t>(row)].find_first_not_of(' ') == std::string::npos; });
  }
  bool wait_cursor(int row, int col) {
    return wait_for([&] { return cursor() == std::make_pair(row, col); });
  }
  bool wait_exit() { return wait_for([&] { return fs::exists(dir_ / "status"); }); }
  std::string result() { return slurp(dir_ / "result"); }
  std::string status() { return slurp(dir_ / "status"); }
  bool modes_restored() { return slurp(dir_ / "modes.before") == slurp(dir_ / "modes.after"); }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
  fs::path dir_;
};

class FormDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    shell("tmux -V >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(std::string(RACELOG_BINARY_DIR) + "/form-demo")) << "build the form-demo target";
    pane_ = std::make_unique<DemoPane>();
    ASSERT_TRUE(pane_->wait_row(11, 0, "Totals")) << "the form did not come up";
    ASSERT_TRUE(pane_->wait_cursor(7, 31)) << "the run starts in n01, on its last position";
  }
  std::unique_ptr<DemoPane> pane_;
};

TEST_F(FormDemo, TypingMovingCheckingAndF10) {
  DemoPane& p = *pane_;
  p.keys("7 Tab");
  ASSERT_TRUE(p.wait_row(7, 21, "  1.0   7.0   0.0"));
  EXPECT_TRUE(p.wait_row(11, 27, "  7.0")) << "the exit function showed the total";
  EXPECT_TRUE(p.wait_cursor(7, 37));

  p.keys("Down 1 2 3 4 5");
  ASSERT_TRUE(p.wait_row(24, 0, "Field value is too large"));
  EXPECT_TRUE(p.wait_cursor(8, 37));
  p.keys("F5 2 . 5 Tab");
  ASSERT_TRUE(p.wait_row(8, 33, "  2.5"));
  EXPECT_TRUE(p.wait_blank(24)) << "the message went with the next key";
  EXPECT_TRUE(p.wait_row(11, 33, "  2.5"));

  p.keys("Home");
  ASSERT_TRUE(p.wait_cursor(7, 0));
  p.keys("F5 S p e e d F10");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.status(), "0\n");
  EXPECT_EQ(p.result(),
            "exit=7\n"
            "row0 name=[Speed] weight=1.00 ratings=7.00,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,2.50,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=7.00,2.50,0.00\n");
  EXPECT_TRUE(p.modes_restored());
}

TEST_F(FormDemo, EscStoresNothingAndF1RunsTheProgramsFunction) {
  DemoPane& p = *pane_;
  p.keys("7 Tab BTab");
  ASSERT_TRUE(p.wait_row(11, 27, "  7.0"));
  ASSERT_TRUE(p.wait_cursor(7, 31));
  p.keys("F1");
  ASSERT_TRUE(p.wait_row(7, 27, "  0.0"));
  EXPECT_TRUE(p.wait_row(11, 27, "  0.0"));
  EXPECT_TRUE(p.wait_cursor(7, 31)) << "F1 leaves the cursor where it was";
  p.keys("Left 3 Escape");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.result(),
            "exit=6\n"
            "row0 name=[Post Position] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=0.00,0.00,0.00\n");
  EXPECT_TRUE(p.modes_restored());
}

}  // namespace
}  // namespace racelog::forms
