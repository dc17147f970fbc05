// How `steam-sim serve` learns that it should stop: SIGTERM or Ctrl+C, or its standard input closing
// (the parent that started it went away).
#pragma once

namespace bkf::sim {

// Call first in main, before any thread starts, so the stop signals reach only the waiting thread.
void prepare_stop_request();

// Blocks until a stop is requested.
void wait_for_stop_request();

}  // namespace bkf::sim
