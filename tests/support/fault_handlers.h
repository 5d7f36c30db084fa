#pragma once
// How the station answers a request, one function per Fault.

#include "exchange.h"
#include "test_station.h"

namespace sonavire::test {

// Answers the request `exchange` has read, the way `fault` says; returns when the answer is
// complete, the client left or stop was requested. The caller then closes the connection.
// Connection thread. Throws what the audio source throws.
void Serve(Fault fault, Exchange& exchange);

// Answers "HTTP/1.0 503 Service Unavailable" with a short text body, for the reconnects
// StationConfig::reconnects_answered_503 names. Same contract as Serve.
void ServeUnavailable(Exchange& exchange);

}  // namespace sonavire::test
