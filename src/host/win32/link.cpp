// The link transport between two running copies: the local link through
// window messages (WM_USER + 10) to the other window of our class, and TCP as
// server or client. Sockets are non-blocking; every wait is bounded and pumps
// the window messages. Framing and its checks are in link_frame.cpp.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/ops.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "frontend/link_frame.h"
#include "host/win32/win32_host.h"

// The local messages that steer the link itself (first parameters).
constexpr u32 LOCAL_HELLO_OWN = 0x10002;    // {0, 1}: to the connecting copy itself
constexpr u32 LOCAL_HELLO_PEER = 0x20002;   // {0, 2}: to the copy it connects to
constexpr u32 LOCAL_CLOSE = 0xFF01;         // {FF}: the link ends

static HWND peer = nullptr;
static LinkLocalQueue queue;
static SOCKET listener = INVALID_SOCKET;
static SOCKET connection = INVALID_SOCKET;
static s32 winsock_started = 0;
static LinkTcpReader reader;
static u8 received[LINK_MESSAGE_MAX];
static s32 received_length = 0;
s32 link_tcp_connections = 0;

static s32 local_send(const u8 *data, s32 length);
static s32 local_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms);
static s32 tcp_send(const u8 *data, s32 length);
static s32 tcp_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms);
static const LinkOps local_ops = {local_send, local_receive};
static const LinkOps tcp_ops = {tcp_send, tcp_receive};

static void trace(const char *text) { debug_trace("%s", text); }

s32 host_link_init() {
  peer = nullptr;
  link_queue_clear(&queue);
  listener = connection = INVALID_SOCKET;
  received_length = 0;
  link_reader_clear(&reader);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 0), &data) == 0) {
    if (data.wVersion == MAKEWORD(2, 0)) winsock_started = 1;
    else WSACleanup();
  }
  return 0;
}

static void close_socket(SOCKET *s) {
  if (*s == INVALID_SOCKET) return;
  shutdown(*s, SD_BOTH);
  closesocket(*s);
  *s = INVALID_SOCKET;
}

void link_disconnect() {
  if (peer) {
    // {FF} ends netplay on both sides.
    PostMessageA(host_main_window, WM_LINK_LOCAL, LOCAL_CLOSE, 0);
    PostMessageA(peer, WM_LINK_LOCAL, LOCAL_CLOSE, 0);
    peer = nullptr;
    link_queue_clear(&queue);
  }
  close_socket(&connection);
  close_socket(&listener);
  link_reader_clear(&reader);
  received_length = 0;
  frontend_set_link_ops(nullptr);
}

void host_link_shutdown() {
  link_disconnect();
  peer = nullptr;
  if (winsock_started) WSACleanup();
  winsock_started = 0;
}

// ---------------------------------------------------------------------------
// Local link.

static HWND find_other_window() {
  HWND w = nullptr;
  while ((w = FindWindowExA(nullptr, w, WIN32_CLASS_NAME, nullptr)) != nullptr)
    if (w != host_main_window) return w;
  return nullptr;
}

static bool is_other_copy(HWND w) {
  wchar_t name[64];
  if (!w || w == host_main_window || !IsWindow(w) || GetClassNameW(w, name, 64) <= 0) return false;
  s32 i = 0;
  for (; WIN32_CLASS_NAME[i]; i++)
    if (name[i] != (wchar_t)WIN32_CLASS_NAME[i]) return false;
  return name[i] == 0;
}

// A posted message does not say who sent it, so the hello {0, 2} carries the
// caller's window in its second parameter, which a 2-byte message leaves
// unused (a copy that leaves it 0 is still heard). Window handles keep to 32
// bits between processes. Null when the hello names no other copy.
static HWND hello_caller(u32 second) {
  HWND w = (HWND)(intptr_t)(s32)second;
  return is_other_copy(w) ? w : nullptr;
}

s32 link_local_connect() {
  HWND other = find_other_window();
  if (!other) {
    host_message_box("接続先のウィンドウが見つかりません\nもう一つ VEXO を立ち上げてください", "通信",
                     HOST_MB_OK | HOST_MB_ICONERROR);
    return -1;
  }
  peer = other;
  PostMessageA(host_main_window, WM_LINK_LOCAL, LOCAL_HELLO_OWN, 0);
  PostMessageA(peer, WM_LINK_LOCAL, LOCAL_HELLO_PEER, (LPARAM)(u32)(uintptr_t)host_main_window);
  if (!win32_english()) host_message_box("接続しました", "通信", HOST_MB_OK | 0x30);
  frontend_set_link_ops(&local_ops);
  return 0;
}

void link_local_enqueue(HWND, WPARAM first, LPARAM second) {
  // A message beyond 7 bytes is no message of ours; a full queue drops it.
  if ((first & 0xFF) > (WPARAM)LINK_LOCAL_MAX) return;
  if (peer && first == LOCAL_HELLO_PEER) {
    // A hello from another copy is that copy connecting to us. A hello that
    // names no sender is taken as from the other copy there is, but only once
    // the old peer's window is gone.
    HWND caller = hello_caller((u32)second);
    if (!caller && !IsWindow(peer)) caller = find_other_window();
    if (caller && caller != peer) {
      // The old link ends (its peer and our netplay hear {FF}, and what it left
      // in the queue is dropped) and the caller becomes the peer, so the link
      // the caller reports is one that answers.
      PostMessageA(peer, WM_LINK_LOCAL, LOCAL_CLOSE, 0);
      link_queue_clear(&queue);
      link_queue_push(&queue, LOCAL_CLOSE, 0);
      peer = caller;
      frontend_set_link_ops(&local_ops);
    }
  }
  link_queue_push(&queue, (u32)first, (u32)second);
  if (peer && first == LOCAL_CLOSE) {
    // {FF} from the peer: it disconnected or quit. Forgotten, so that the next
    // copy to call links with us instead of a window that no longer answers.
    peer = nullptr;
  } else if (!peer) {
    HWND other = find_other_window();
    if (other) {
      peer = other;
      frontend_set_link_ops(&local_ops);
    }
  }
}

static s32 local_send(const u8 *data, s32 length) {
  u32 first, second;
  if (!peer || link_local_encode(data, length, &first, &second) != 0) return 0;
  PostMessageA(peer, WM_LINK_LOCAL, (WPARAM)first, (LPARAM)second);
  return 0;
}

static s32 local_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  u32 start = host_ticks_ms();
  u8 bytes[LINK_LOCAL_MAX];
  s32 n = 0;
  frontend_wait_begin();
  for (;;) {
    u32 first, second;
    if (link_queue_pop(&queue, &first, &second) == 0) {
      n = link_local_decode(first, second, bytes);
      if (n >= 0) break;
      n = 0;
      continue;
    }
    if ((s32)((host_ticks_ms() - start) & 0xFFFF) >= timeout_ms) break;
    win32_test_wait('l');
    host_pump_messages();
    Sleep(0);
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

static void set_non_blocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// Waits up to ms for the socket to become readable (or writable), pumping the
// window messages meanwhile; 1 ready, 0 time-out, -1 error.
static s32 wait_socket(SOCKET s, bool write, u32 ms) {
  u32 start = host_ticks_ms();
  frontend_wait_begin();
  s32 result = 0;
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    timeval tv = {0, 10000};
    int r = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
    if (r < 0 || FD_ISSET(s, &errors)) {
      result = -1;
      break;
    }
    if (r > 0) {
      result = 1;
      break;
    }
    if (host_ticks_ms() - start >= ms) break;
    win32_test_wait('l');
    host_pump_messages();
  }
  frontend_wait_end();
  return result;
}

static void connected_box() {
  if (win32_english()) host_message_box("connection established", "connection", HOST_MB_OK | 0x30);
  else host_message_box("接続に成功しました", "通信", HOST_MB_OK | 0x30);
}

static void start_tcp() {
  link_tcp_connections++;
  set_non_blocking(connection);
  link_reader_clear(&reader);
  received_length = 0;
  frontend_set_link_ops(&tcp_ops);
}

s32 link_tcp_server(s32 port) {
  if (!winsock_started) return -1;
  if (!win32_english() && !win32_test.no_dialogs &&
      MessageBoxW(host_main_window, L"OK を押すと、クライアントからの接続待ち状態になります", L"通信",
                  MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return -1;
  link_disconnect();
  listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    trace("Error : opening server stream socket\n");
    return -1;
  }
  BOOL reuse = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, (const char *)&reuse, sizeof reuse);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons((u_short)port);
  if (bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, 5) != 0) {
    trace("Error : binding server stream socket\n");
    close_socket(&listener);
    return -1;
  }
  set_non_blocking(listener);
  for (;;) {
    s32 r = wait_socket(listener, false, 30100);
    if (r > 0) break;
    bool retry = false;
    if (r == 0 && !win32_english() && !win32_test.no_dialogs)
      retry = MessageBoxW(host_main_window, L"タイムアウトしました\nもう一度接続を待ちますか？", L"通信",
                          MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
    if (!retry) {
      link_disconnect();
      return -1;
    }
  }
  sockaddr_in from = {};
  int from_size = sizeof from;
  connection = accept(listener, (sockaddr *)&from, &from_size);
  // One peer only: the listening socket is closed once it has connected.
  close_socket(&listener);
  if (connection == INVALID_SOCKET) {
    trace("Error : accept client\n");
    return -1;
  }
  // The peer's address is shown before the link starts.
  char text[128];
  const u8 *ip = (const u8 *)&from.sin_addr;
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  host_message_box(text, win32_english() ? "connection" : "通信", HOST_MB_OK);
  connected_box();
  start_tcp();
  return 0;
}

s32 link_tcp_connect(const char *host, s32 port) {
  if (!winsock_started) return -1;
  link_disconnect();
  connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) {
    trace("Error : opening stream client socket\n");
    return -1;
  }
  addrinfo hints = {}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  if (getaddrinfo(host, port_text, &hints, &found) != 0 || !found) {
    debug_trace(" Error : unknown host %s\n", host);
    close_socket(&connection);
    return -1;
  }
  set_non_blocking(connection);
  int r = connect(connection, found->ai_addr, (int)found->ai_addrlen);
  freeaddrinfo(found);
  bool ok = r == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    ok = wait_socket(connection, true, 10000) > 0;
    int error = 0, size = sizeof error;
    if (ok && (getsockopt(connection, SOL_SOCKET, SO_ERROR, (char *)&error, &size) != 0 || error != 0)) ok = false;
  }
  if (!ok) {
    trace("Error : connecting client stream socket\n");
    close_socket(&connection);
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
    int n = send(connection, (const char *)data + sent, length - sent, 0);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && wait_socket(connection, true, 2000) > 0) continue;
    return -1;
  }
  return 0;
}

static s32 tcp_send(const u8 *data, s32 length) {
  if (connection == INVALID_SOCKET || length <= 0 || length > LINK_MESSAGE_MAX) return -1;
  u8 frame[4 + LINK_MESSAGE_MAX];
  link_tcp_header(length, frame);
  std::memcpy(frame + 4, data, (size_t)length);
  if (send_all(frame, length + 4) != 0) {
    trace("Error : send\n");
    return -1;
  }
  return 0;
}

// Takes what the socket has without blocking: 0 (a message may now be in
// received), -1 when the link broke or the stream is not ours.
static s32 tcp_poll() {
  if (connection == INVALID_SOCKET) return -1;
  while (received_length == 0) {
    u8 chunk[4 + LINK_MESSAGE_MAX];
    s32 wanted = link_reader_wanted(&reader);
    int n = recv(connection, (char *)chunk, wanted, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    if (n <= 0) {
      trace("Error : receive\n");
      link_disconnect();
      return -1;
    }
    s32 length = 0;
    s32 r = link_reader_feed(&reader, chunk, n, received, &length);
    if (r < 0) {
      trace("Error : receive\n");
      link_disconnect();
      return -1;
    }
    if (r > 0) received_length = length;
  }
  return 0;
}

static s32 tcp_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  *length = 0;
  if (connection == INVALID_SOCKET) return -1;
  u32 start = host_ticks_ms();
  s32 broken = 0;
  while (received_length == 0) {
    if (tcp_poll() != 0) {
      broken = 1;
      break;
    }
    if (received_length) break;
    if ((s32)((host_ticks_ms() - start) & 0xFFFF) >= timeout_ms) break;
    Sleep(1);
  }
  if (received_length > 0 && received_length <= capacity) {
    std::memcpy(buffer, received, (size_t)received_length);
    *length = received_length;
  }
  received_length = 0;
  host_pace_error_us -= (s32)(host_ticks_ms() - start) * 1000;
  return broken ? -1 : 0;
}
