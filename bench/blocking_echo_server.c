/* The floor a local server can reach: one thread and blocking calls, nothing but the socket.
 * Each connection is accepted, its request read up to the line feed, the answer written
 * (the same bytes every time: the agent's own status line, so both answers are as long) and
 * the connection closed. Serves until it is ended by a signal.
 *
 *   blocking_echo_server SOCKET_PATH ANSWER_FILE
 */
#define _GNU_SOURCE /* accept4 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

/* Reads until a line feed arrives, the peer closes or the buffer is full. */
static void read_line(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || memchr(buffer, '\n', (size_t)n) != NULL) return;
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: blocking_echo_server SOCKET_PATH ANSWER_FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[2], "rb");
  if (file == NULL) {
    perror(argv[2]);
    return 1;
  }
  char answer[65536];
  const size_t answer_size = fread(answer, 1, sizeof answer, file);
  fclose(file);

  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (strlen(argv[1]) >= sizeof address.sun_path) {
    fprintf(stderr, "socket path too long\n");
    return 1;
  }
  strcpy(address.sun_path, argv[1]);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(argv[1]);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    perror("listen");
    return 1;
  }
  for (;;) {
    const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      perror("accept");
      return 1;
    }
    read_line(fd);
    (void)write_all(fd, answer, answer_size);
    close(fd);
  }
}
