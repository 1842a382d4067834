#pragma once
// libcurl's process-wide set-up, made once for every part of the network layer that opens
// connections (the HTTP client, the read streams), and the end of their threads at exit.
//
// libcurl starts the TLS library inside its set-up, and the TLS library registers its own
// clean-up for the process's exit then. Threads still talking TLS at that clean-up crash inside
// the library, or leave their per-thread state (the TLS error queue) behind when they end after
// it: the work given here runs at the exit before that clean-up, to end them.
//
// Threads: any thread.

namespace platform::net {

// Sets libcurl up (the first call), and has `stopAtExit` run at the process's exit before the
// TLS library's clean-up (once, however often it is given).
void initCurlOnce(void (*stopAtExit)());

}  // namespace platform::net
