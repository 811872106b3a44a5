/* Runs a program as its own child and writes that child's peak resident
 * memory (KiB, from wait4) to a file: peak_rss_launcher OUT PROGRAM ARGS...
 *
 * A child's peak counts the memory of the process it was forked from until
 * it runs its own program, so a benchmark that forks the program itself
 * measures its own size. Forked from this small program instead, the child
 * carries only this program's few pages. Exits with the child's status. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  FILE* out = fopen(argv[1], "w");
  if (out != NULL) {
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
