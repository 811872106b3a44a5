#include <cstdio>

int main() {
  std::fputs("racelog: the worksheet is not there yet\n", stderr);
  return 1;
}
