// The link transport of the Linux hosts. TCP: a non-blocking connected socket
// whose bytes pass through the core's reassembly reader; the listening socket
// closes once its one peer is accepted. Local: each copy binds a datagram socket
// "vexo-link-<pid>-<n>" in one folder; a datagram is the two 32-bit words of the
// local encoding (8 bytes, little-endian), so at most 7 message bytes. Every
// wait is bounded, pumps the host's events and is taken out of the pacing.
#include "host/posix/link.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/input.h"
#include "frontend/ops.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"

static PosixLink own_link;
static PosixLink *L = &own_link;
static const char LOCAL_PREFIX[] = "vexo-link-";
static const char SERVER_WAITING[] = "Waiting for client";
static const char LOCAL_WAITING[] = "Waiting for peer";

static s32 local_send(const u8 *data, s32 length);
static s32 local_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms);
static s32 tcp_send(const u8 *data, s32 length);
static s32 tcp_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms);
static const LinkOps local_ops = {local_send, local_receive};
static const LinkOps tcp_ops = {tcp_send, tcp_receive};

static bool english() { return settings_active[SLOT_LANGUAGE] == 1; }

PosixLink *posix_link_select(PosixLink *link) {
  PosixLink *previous = L;
  L = link;
  return previous;
}

s32 posix_link_init() {
  L->local_socket = L->listener = L->connection = -1;
  L->local_path[0] = L->peer_path[0] = 0;
  link_queue_clear(&L->queue);
  link_reader_clear(&L->reader);
  L->received_length = 0;
  return 0;
}

static void close_socket(s32 *s) {
  if (*s < 0) return;
  shutdown(*s, SHUT_RDWR);
  close(*s);
  *s = -1;
}

static void set_non_blocking(s32 s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }

static s32 send_datagram(const char *path, u32 first, u32 second) {
  if (L->local_socket < 0 || !path[0]) return -1;
  sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::snprintf(to.sun_path, sizeof to.sun_path, "%s", path);
  u8 bytes[8];
  for (s32 i = 0; i < 4; i++) {
    bytes[i] = (u8)(first >> (8 * i));
    bytes[4 + i] = (u8)(second >> (8 * i));
  }
  // A full queue at the peer is waited out briefly; it is not a broken link.
  for (s32 tries = 0; tries < 100; tries++) {
    if (sendto(L->local_socket, bytes, 8, MSG_NOSIGNAL, (sockaddr *)&to, sizeof to) == 8) return 0;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    usleep(1000);
  }
  return -1;
}

void posix_link_disconnect() {
  if (L->peer_path[0]) {
    // {FF} ends netplay at the peer; our own side leaves it at once.
    send_datagram(L->peer_path, 0xFF01, 0);
    L->peer_path[0] = 0;
    link_queue_clear(&L->queue);
    netplay_reset();
  }
  close_socket(&L->connection);
  close_socket(&L->listener);
  link_reader_clear(&L->reader);
  L->received_length = 0;
  frontend_set_link_ops(nullptr);
}

void posix_link_shutdown() {
  posix_link_disconnect();
  if (L->local_socket >= 0) {
    close(L->local_socket);
    L->local_socket = -1;
    unlink(L->local_path);
  }
  L->local_path[0] = 0;
}

// ---------------------------------------------------------------------------
// Local link.

s32 posix_link_local_open(const char *folder) {
  if (L->local_socket >= 0) return 0;
  char temp[PATH_CAPACITY];
  if (!folder) {
    folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !folder[0]) {
      if (host_temp_folder(temp, sizeof temp) != 0) return -1;
      folder = temp;
    }
  }
  // The process number and a count of opens name the socket, unique on the machine.
  static s32 opens = 0;
  s32 n = std::snprintf(L->local_path, sizeof L->local_path, "%s/%s%d-%d", folder, LOCAL_PREFIX, (int)getpid(),
                        (int)opens++);
  if (n < 0 || n >= (s32)sizeof L->local_path) {
    L->local_path[0] = 0;
    return -1;
  }
  s32 s = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (s < 0) return -1;
  unlink(L->local_path);   // a left-over of an earlier process with our number
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", L->local_path);
  if (bind(s, (sockaddr *)&address, sizeof address) != 0) {
    close(s);
    L->local_path[0] = 0;
    return -1;
  }
  set_non_blocking(s);
  L->local_socket = s;
  return 0;
}

static s32 local_connect(bool quiet) {
  if (L->local_socket < 0 && posix_link_local_open(nullptr) != 0) return -1;
  // The folder of our socket holds the other copies' sockets.
  char folder[sizeof L->local_path];
  std::snprintf(folder, sizeof folder, "%s", L->local_path);
  char *slash = std::strrchr(folder, '/');
  if (slash) *slash = 0;
  const char *own_name = slash ? L->local_path + (slash - folder) + 1 : L->local_path;
  bool found = false;
  if (DIR *dir = opendir(folder)) {
    while (dirent *entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, LOCAL_PREFIX, sizeof LOCAL_PREFIX - 1) != 0) continue;
      if (std::strcmp(entry->d_name, own_name) == 0) continue;
      char path[sizeof L->peer_path];
      s32 n = std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
      if (n < 0 || n >= (s32)sizeof path) continue;
      // The hello {0, 2} to the peer doubles as the probe: a socket whose
      // program has ended refuses it.
      if (send_datagram(path, 0x20002, 0) != 0) continue;
      std::snprintf(L->peer_path, sizeof L->peer_path, "%s", path);
      found = true;
      break;
    }
    closedir(dir);
  }
  if (!found) {
    if (quiet) return 0;
    host_message_box("接続先のウィンドウが見つかりません\nもう一つ VEXO を立ち上げてください", "通信",
                     HOST_MB_OK | HOST_MB_ICONERROR);
    return -1;
  }
  // Our own hello {0, 1}: netplay answers it by starting the game with the peer.
  link_queue_clear(&L->queue);
  link_queue_push(&L->queue, 0x10002, 0);
  if (!english()) host_message_box("接続しました", "通信", HOST_MB_OK | HOST_MB_ICONWARNING);
  frontend_set_link_ops(&local_ops);
  return 0;
}

s32 posix_link_local_connect() { return local_connect(false); }

// One socket under two names: the scan's name for a peer may differ from the
// name the peer bound (another spelling of the folder, a link to the socket).
static bool same_socket(const char *a, const char *b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void posix_link_pump() {
  if (L->local_socket < 0) return;
  for (;;) {
    u8 bytes[16];
    sockaddr_un from = {};
    socklen_t from_size = sizeof from;
    ssize_t n = recvfrom(L->local_socket, bytes, sizeof bytes, 0, (sockaddr *)&from, &from_size);
    if (n < 0) return;
    // Only whole 8-byte datagrams of at most 7 message bytes are ours.
    if (n != 8 || bytes[0] > LINK_LOCAL_MAX) continue;
    u32 first = bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
    u32 second = bytes[4] | (u32)bytes[5] << 8 | (u32)bytes[6] << 16 | (u32)bytes[7] << 24;
    char sender[sizeof L->peer_path] = "";
    if (from_size > sizeof(sa_family_t))
      std::snprintf(sender, sizeof sender, "%.*s", (int)sizeof from.sun_path, from.sun_path);
    bool from_peer = L->peer_path[0] && sender[0] && same_socket(sender, L->peer_path);
    // The peer's own name, so the next datagrams compare at once.
    if (from_peer) std::snprintf(L->peer_path, sizeof L->peer_path, "%s", sender);
    if (L->peer_path[0] && !from_peer) {
      // A hello {0, 2} from another copy is that copy connecting to us: the old
      // link ends (its peer and our netplay hear {FF}, and what it left in the
      // queue is dropped) and the new copy becomes the peer, so the link the
      // new copy reports is one that answers. Anything else from a copy that is
      // not our peer is not ours to play.
      if (first != 0x20002 || !sender[0]) continue;
      send_datagram(L->peer_path, 0xFF01, 0);
      L->peer_path[0] = 0;
      link_queue_clear(&L->queue);
      link_queue_push(&L->queue, 0xFF01, 0);
    }
    link_queue_push(&L->queue, first, second);
    if (from_peer && first == 0xFF01) {
      // {FF}: the peer disconnected or quit. Forgotten, so that the next copy
      // to call links with us.
      L->peer_path[0] = 0;
    } else if (!L->peer_path[0] && sender[0]) {
      // A copy that hears from another links itself to the sender.
      std::snprintf(L->peer_path, sizeof L->peer_path, "%s", sender);
      frontend_set_link_ops(&local_ops);
    }
  }
}

static s32 local_send(const u8 *data, s32 length) {
  u32 first, second;
  if (!L->peer_path[0] || link_local_encode(data, length, &first, &second) != 0) return 0;
  return send_datagram(L->peer_path, first, second);
}

static s32 local_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  u32 start = host_ticks_ms();
  u8 bytes[LINK_LOCAL_MAX];
  s32 n = 0;
  frontend_wait_begin();
  for (;;) {
    posix_link_pump();
    u32 first, second;
    if (link_queue_pop(&L->queue, &first, &second) == 0) {
      n = link_local_decode(first, second, bytes);
      if (n >= 0) break;
      n = 0;
      continue;
    }
    if ((s32)((host_ticks_ms() - start) & 0xFFFF) >= timeout_ms) break;
    host_pump_messages();
    pollfd p = {L->local_socket, POLLIN, 0};
    if (L->local_socket >= 0) poll(&p, 1, 1);
    else host_sleep_ms(1);
  }
  frontend_wait_end();
  if (n > capacity) n = 0;   // longer than the caller takes: dropped
  for (s32 i = 0; i < n; i++) buffer[i] = bytes[i];
  *length = n;
  host_pace_error_us -= (s32)(host_ticks_ms() - start) * 1000;
  return 0;
}

// ---------------------------------------------------------------------------
// TCP.

// Waits up to ms for the socket to become readable (or writable), pumping the
// host's events meanwhile; 1 ready, 0 time-out, -1 error.
static s32 wait_socket(s32 s, bool write, u32 ms) {
  u32 start = host_ticks_ms();
  frontend_wait_begin();
  s32 result = 0;
  for (;;) {
    pollfd p = {s, (short)(write ? POLLOUT : POLLIN), 0};
    int r = poll(&p, 1, 10);
    if (r < 0 && errno != EINTR) {
      result = -1;
      break;
    }
    if (r > 0) {
      result = (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & (POLLIN | POLLOUT)) ? -1 : 1;
      break;
    }
    if (host_ticks_ms() - start >= ms) break;
    host_pump_messages();
  }
  frontend_wait_end();
  return result;
}

static void connected_box() {
  if (english()) host_message_box("connection established", "connection", HOST_MB_OK | HOST_MB_ICONWARNING);
  else host_message_box("接続に成功しました", "通信", HOST_MB_OK | HOST_MB_ICONWARNING);
}

static void start_tcp() {
  set_non_blocking(L->connection);
  int on = 1;
  setsockopt(L->connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  link_reader_clear(&L->reader);
  L->received_length = 0;
  frontend_set_link_ops(&tcp_ops);
}

s32 posix_link_tcp_listen(s32 port, s32 *bound_port) {
  posix_link_disconnect();
  if (port < 0 || port > 65535) return -1;
  L->listener = socket(AF_INET, SOCK_STREAM, 0);
  if (L->listener < 0) {
    debug_trace("Error : opening server stream socket\n");
    return -1;
  }
  int reuse = 1;
  setsockopt(L->listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons((u16)port);
  if (bind(L->listener, (sockaddr *)&address, sizeof address) != 0 || listen(L->listener, 5) != 0) {
    debug_trace("Error : binding server stream socket\n");
    close_socket(&L->listener);
    return -1;
  }
  set_non_blocking(L->listener);
  if (bound_port) {
    socklen_t size = sizeof address;
    getsockname(L->listener, (sockaddr *)&address, &size);
    *bound_port = ntohs(address.sin_port);
  }
  return 0;
}

s32 posix_link_tcp_accept(u32 timeout_ms) {
  if (L->listener < 0) return -1;
  if (wait_socket(L->listener, false, timeout_ms) <= 0) return -1;
  sockaddr_in from = {};
  socklen_t from_size = sizeof from;
  L->connection = accept(L->listener, (sockaddr *)&from, &from_size);
  // One peer only: the listening socket is closed once it has connected.
  close_socket(&L->listener);
  if (L->connection < 0) {
    L->connection = -1;
    debug_trace("Error : accept client\n");
    return -1;
  }
  // The peer's address is shown before the link starts.
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  host_message_box(text, english() ? "connection" : "通信", HOST_MB_OK);
  connected_box();
  start_tcp();
  return 0;
}

s32 posix_link_tcp_server(s32 port) {
  if (posix_link_tcp_listen(port, nullptr) != 0) return -1;
  for (;;) {
    // The message line says why the game stands still (the host keeps it drawn).
    osd_show_message(SERVER_WAITING);
    s32 r = posix_link_tcp_accept(30100);
    osd_show_message_once(SERVER_WAITING);   // erased on the next drawn frame
    if (r == 0) return 0;
    if (L->listener < 0) return -1;   // accept itself failed
    bool retry = !english() &&
                 host_message_box("タイムアウトしました\nもう一度接続を待ちますか？", "通信",
                                  HOST_MB_YESNO | HOST_MB_ICONERROR) == HOST_MB_ANSWER_YES;
    if (!retry) {
      posix_link_disconnect();
      return -1;
    }
  }
}

s32 posix_link_tcp_connect(const char *host, s32 port) {
  posix_link_disconnect();
  if (port < 0 || port > 65535) return -1;
  addrinfo hints = {}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", (int)port);
  if (getaddrinfo(host, port_text, &hints, &found) != 0 || !found) {
    debug_trace(" Error : unknown host %s\n", host);
    return -1;
  }
  L->connection = socket(AF_INET, SOCK_STREAM, 0);
  if (L->connection < 0) {
    L->connection = -1;
    freeaddrinfo(found);
    debug_trace("Error : opening stream client socket\n");
    return -1;
  }
  set_non_blocking(L->connection);
  int r = connect(L->connection, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  bool ok = r == 0;
  if (!ok && errno == EINPROGRESS) {
    ok = wait_socket(L->connection, true, 10000) > 0;
    int error = 0;
    socklen_t size = sizeof error;
    if (ok && (getsockopt(L->connection, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)) ok = false;
  }
  if (!ok) {
    debug_trace("Error : connecting client stream socket\n");
    close_socket(&L->connection);
    return -1;
  }
  connected_box();
  start_tcp();
  return 0;
}

// Sends all of the bytes, waiting (bounded) while the socket's buffer is full.
static s32 send_all(const u8 *data, s32 length) {
  s32 sent = 0;
  while (sent < length) {
    ssize_t n = send(L->connection, data + sent, (size_t)(length - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += (s32)n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_socket(L->connection, true, 2000) > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
  return 0;
}

static s32 tcp_send(const u8 *data, s32 length) {
  if (L->connection < 0 || length <= 0 || length > LINK_MESSAGE_MAX) return -1;
  u8 frame[4 + LINK_MESSAGE_MAX];
  link_tcp_header(length, frame);
  std::memcpy(frame + 4, data, (size_t)length);
  if (send_all(frame, length + 4) != 0) {
    debug_trace("Error : send\n");
    return -1;
  }
  return 0;
}

// Takes what the socket has without blocking: 0 (a message may now be in
// received), -1 when the link broke or the stream is not ours.
static s32 tcp_poll() {
  if (L->connection < 0) return -1;
  while (L->received_length == 0) {
    u8 chunk[4 + LINK_MESSAGE_MAX];
    s32 wanted = link_reader_wanted(&L->reader);
    ssize_t n = recv(L->connection, chunk, (size_t)wanted, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    s32 length = 0;
    s32 r = n > 0 ? link_reader_feed(&L->reader, chunk, (s32)n, L->received, &length) : -1;
    if (r < 0) {
      debug_trace("Error : receive\n");
      posix_link_disconnect();
      return -1;
    }
    if (r > 0) L->received_length = length;
  }
  return 0;
}

static s32 tcp_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  *length = 0;
  if (L->connection < 0) return -1;
  u32 start = host_ticks_ms();
  s32 broken = 0;
  frontend_wait_begin();
  while (L->received_length == 0) {
    if (tcp_poll() != 0) {
      broken = 1;
      break;
    }
    if (L->received_length) break;
    if ((s32)((host_ticks_ms() - start) & 0xFFFF) >= timeout_ms) break;
    host_pump_messages();
    pollfd p = {L->connection, POLLIN, 0};
    if (L->connection >= 0) poll(&p, 1, 1);
  }
  frontend_wait_end();
  if (L->received_length > 0 && L->received_length <= capacity) {
    std::memcpy(buffer, L->received, (size_t)L->received_length);
    *length = L->received_length;
  }
  L->received_length = 0;
  host_pace_error_us -= (s32)(host_ticks_ms() - start) * 1000;
  return broken ? -1 : 0;
}

// ---------------------------------------------------------------------------

// Net > Server asks before it waits for a client; Cancel starts nothing.
static bool server_confirmed() {
  if (english())
    return host_message_box("Press OK to wait for a client to connect", "connection",
                            HOST_MB_OKCANCEL | HOST_MB_ICONWARNING) == HOST_MB_ANSWER_OK;
  return host_message_box("OK を押すと、クライアントからの接続待ち状態になります", "通信",
                          HOST_MB_OKCANCEL | HOST_MB_ICONWARNING) == HOST_MB_ANSWER_OK;
}

// from_menu: the Net commands; VEXO_LINK names its link on the command line and
// is not asked again.
static s32 start_link(const char *mode, bool from_menu) {
  s32 port = settings_active[SLOT_NET_PORT_NUMBER];
  if (std::strcmp(mode, "local") == 0) {
    // The first copy started waits for the second: it links itself when the
    // other's hello arrives. The second connects and plays player 1.
    if (posix_link_local_open(nullptr) != 0) return -1;
    if (local_connect(true) != 0) return -1;
    if (!link_ops) {
      std::printf("Local link: waiting for another copy (Net > Local, or VEXO_LINK=local)\n");
      osd_show_message(LOCAL_WAITING);
    }
    return 0;
  }
  s32 r = 0;
  if (std::strcmp(mode, "server") == 0) {
    if (from_menu && !server_confirmed()) return 0;   // declined: nothing failed
    r = posix_link_tcp_server(port);
  }
  else if (std::strcmp(mode, "client") == 0) r = posix_link_tcp_connect(setting_paths[PATH_NET_IP_ADDRESS], port);
  else r = -2;
  if (r == -1) std::fprintf(stderr, "Link %s: no link made (NetIPAddress \"%s\", NetPortNumber %d)\n", mode,
                            setting_paths[PATH_NET_IP_ADDRESS], (int)port);
  if (r != -2) return r;
  host_message_box("VEXO_LINK: use local, server or client", "VEXO_LINK", HOST_MB_OK | HOST_MB_ICONERROR);
  return -1;
}

s32 posix_link_start_from_environment() {
  const char *mode = std::getenv("VEXO_LINK");
  if (!mode || !mode[0]) return 0;
  return start_link(mode, false);
}

s32 posix_link_start(const char *mode) { return start_link(mode, true); }
