// The Linux local link's search for another copy, over a socket folder the
// input lays out: entries named like a copy's socket ("vexo-link-...") or not,
// each the datagram socket of a running copy, the socket of a copy that ended,
// a plain file, a folder, or a symbolic link to an earlier entry. Net > Local
// (posix_link_local_connect) scans the folder: it must link exactly when the
// socket of a running copy answers, to that copy, never to itself. Then the
// running copies send datagrams (hellos, closes, anything) and the program takes
// them in as its event loop does: its peer stays one of the running copies or
// none, and the queue stays within its bound.
//
// Input: the entry count (low 3 bits), then per entry a kind byte (low 3 bits:
// 0 running, 1 ended, 2 file, 3 folder, 4 link; bit 7: named like a copy's
// socket), a name length and the name's bytes. Then datagrams: a byte choosing
// the running copy that sends, and its 8 bytes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/input.h"
#include "frontend/ops.h"
#include "fuzz_input.h"
#include "host/posix/link.h"

namespace {

enum { RUNNING, ENDED, PLAIN_FILE, FOLDER, SYMBOLIC_LINK };

struct Entry {
  std::string path;
  s32 kind;
  s32 socket = -1;   // a running copy's
  bool named_like_a_copy;
};

s32 bound_socket(const std::string &path) {
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
  s32 s = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  FUZZ_CHECK(s >= 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (bind(s, (sockaddr *)&address, sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Makes the entry in the file system; false when it could not be made.
bool make(Entry &e, const std::vector<Entry> &earlier) {
  switch (e.kind) {
    case RUNNING: return (e.socket = bound_socket(e.path)) >= 0;
    case ENDED: {
      s32 s = bound_socket(e.path);
      if (s < 0) return false;
      close(s);   // the file stays, nobody listens
      return true;
    }
    case PLAIN_FILE: {
      FILE *f = std::fopen(e.path.c_str(), "wx");
      if (f) std::fclose(f);
      return f != nullptr;
    }
    case FOLDER: return mkdir(e.path.c_str(), 0700) == 0;
    default:
      if (earlier.empty()) return false;
      return symlink(earlier[e.path.size() % earlier.size()].path.c_str(), e.path.c_str()) == 0;
  }
}

// The running copy an entry answers for (itself, or what its link points to).
const Entry *answering(const Entry &e, const std::vector<Entry> &entries) {
  if (e.kind == RUNNING) return &e;
  if (e.kind != SYMBOLIC_LINK) return nullptr;
  char target[4096];
  ssize_t n = readlink(e.path.c_str(), target, sizeof target - 1);
  if (n <= 0) return nullptr;
  target[n] = 0;
  for (const Entry &other : entries)
    if (other.path == target) return answering(other, entries);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static PosixLink link;
  FuzzInput in(data, size);
  test_host_reset();
  test_host.tick_step_ms = 2500;
  fuzz::clear_temp_folder();
  const std::string &folder = fuzz::temp_folder();
  posix_link_select(&link);
  posix_link_init();
  netplay_reset();
  FUZZ_CHECK(posix_link_local_open(folder.c_str()) == 0);
  sockaddr_un to = {};   // our socket, for the copies' datagrams
  to.sun_family = AF_UNIX;
  std::snprintf(to.sun_path, sizeof to.sun_path, "%s", link.local_path);

  std::vector<Entry> entries;
  s32 count = in.byte() & 7;
  for (s32 i = 0; i < count; i++) {
    u8 kind = in.byte();
    std::vector<u8> bytes = in.bytes(in.byte());
    std::string name = kind & 0x80 ? "vexo-link-" : "";
    for (u8 b : bytes) name += b == '/' || b == 0 ? '_' : (char)b;
    if (name.empty() || name == "." || name == "..") continue;
    Entry e = {folder + "/" + name, (kind & 7) > SYMBOLIC_LINK ? RUNNING : kind & 7, -1,
               name.rfind("vexo-link-", 0) == 0};
    if (make(e, entries)) entries.push_back(e);
  }
  // Who may answer the scan: running copies reached through a name a copy's
  // socket has, in a path that fits a socket address.
  auto may_answer = [&](const Entry &e) {
    return e.named_like_a_copy && e.path.size() < sizeof link.peer_path && answering(e, entries);
  };
  bool someone_answers = false;
  for (const Entry &e : entries) someone_answers |= may_answer(e);

  s32 result = posix_link_local_connect();
  FUZZ_CHECK((result == 0) == someone_answers);
  FUZZ_CHECK(std::strcmp(link.peer_path, link.local_path) != 0);
  std::vector<std::string> peers;   // what the program may take as its peer
  if (result == 0) {
    FUZZ_CHECK(link_ops != nullptr);
    const Entry *chosen = nullptr;
    for (const Entry &e : entries)
      if (e.path == link.peer_path && may_answer(e)) chosen = answering(e, entries);
    FUZZ_CHECK(chosen != nullptr);
    peers.push_back(link.peer_path);
    // The copy found answers under its own name, and is heard: after our own
    // hello {0, 1} its hello reply comes out of the queue.
    u8 drain[16];
    FUZZ_CHECK(recv(chosen->socket, drain, sizeof drain, 0) == 8);
    const u8 reply[8] = {2, 0, 0x10, 0, 0, 0, 0, 0};
    FUZZ_CHECK(sendto(chosen->socket, reply, 8, 0, (sockaddr *)&to, sizeof to) == 8);
    posix_link_pump();
    FUZZ_CHECK(link.queue.count == 2);
  } else {
    FUZZ_CHECK(link_ops == nullptr && link.peer_path[0] == 0 && test_host.message_boxes.size() == 1);
  }
  std::vector<const Entry *> running;
  for (const Entry &e : entries)
    if (e.kind == RUNNING) {
      running.push_back(&e);
      peers.push_back(e.path);
    }

  while (!running.empty() && !in.done()) {
    const Entry *sender = running[in.byte() % running.size()];
    std::vector<u8> datagram = in.bytes(8);
    sendto(sender->socket, datagram.data(), datagram.size(), 0, (sockaddr *)&to, sizeof to);
    posix_link_pump();
    netplay_receive(0);   // what netplay answers goes to the peer
    for (const Entry *e : running) {
      u8 drain[16];
      while (recv(e->socket, drain, sizeof drain, 0) >= 0) {
      }
    }
    FUZZ_CHECK(link.queue.count >= 0 && link.queue.count <= LINK_LOCAL_QUEUE);
    bool allowed = link.peer_path[0] == 0;
    for (const std::string &p : peers) allowed |= p == link.peer_path;
    FUZZ_CHECK(allowed);
  }
  posix_link_shutdown();
  for (const Entry &e : entries)
    if (e.socket >= 0) close(e.socket);
  netplay_reset();
  frontend_set_link_ops(nullptr);
  return 0;
}
