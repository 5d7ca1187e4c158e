// The link transport of the Linux hosts: TCP as server or client, and a local
// link between two copies on one machine through Unix-domain datagram sockets
// (one per copy, "vexo-link-<pid>-<n>" in the runtime or temporary folder). The
// framing and its checks are the core's (frontend/link_frame.h).
#pragma once
#include "frontend/link_frame.h"
#include "frontend/types.h"

// All of one copy's link state; a test selects between two to run both ends.
struct PosixLink {
  s32 local_socket;            // our datagram socket, -1 when closed
  char local_path[108];        // its name in the file system
  char peer_path[108];         // the peer's socket, "" when none is known
  LinkLocalQueue queue;
  s32 listener, connection;    // TCP, -1 when absent
  LinkTcpReader reader;
  u8 received[LINK_MESSAGE_MAX];
  s32 received_length;
};

PosixLink *posix_link_select(PosixLink *link);   // returns the previously selected one

s32 posix_link_init();          // empties the selected state
void posix_link_shutdown();
void posix_link_disconnect();
// Reads VEXO_LINK: "local", "server" (NetPortNumber) or "client" (NetIPAddress,
// NetPortNumber); unset or empty starts no link. -1 when the asked link failed.
s32 posix_link_start_from_environment();
// The same by name, for the Net menu (Server asks first; declining it is 0);
// -1 when it failed (the reason is printed).
s32 posix_link_start(const char *mode);

// Local link. open binds our socket in folder (nullptr: $XDG_RUNTIME_DIR or the
// temporary folder); connect finds another copy's socket and sends the hello.
s32 posix_link_local_open(const char *folder);
s32 posix_link_local_connect();
// Takes the datagrams waiting on our socket into the queue (a full queue drops
// them); the first one from an unknown copy links us to it.
void posix_link_pump();

// TCP. server = listen + accept; listen with port 0 picks a free port
// (*bound_port out, may be null); accept waits up to timeout_ms.
s32 posix_link_tcp_server(s32 port);
s32 posix_link_tcp_listen(s32 port, s32 *bound_port);
s32 posix_link_tcp_accept(u32 timeout_ms);
s32 posix_link_tcp_connect(const char *host, s32 port);
