/* Stands in for the program: prints the folder it runs from, as /proc/self/exe gives it. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return 1;
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (slash != NULL) *slash = '\0';
  puts(path);
  return 0;
}
