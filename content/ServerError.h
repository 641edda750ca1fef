// Why the embedded server could not start, or why it refused a request: one cause per failure,
// turned into what the description fixes (a status line sent to the client, the listen failure's
// diagnostic text) only where the server writes it.
#pragma once

#include <string>
#include <string_view>

enum class ServerError {
  None,
  // Starting.
  LoopFailed,          // the readiness loop could not be created
  AddressInUse,        // another program listens on the port
  ListenFailed,        // listening failed otherwise
  StartTimedOut,       // the server thread did not report within the start time-out
  SelfTestFailed,      // the self-test page did not come back as "<HTTP_OK>"
  // Refusing a request (the status line each is answered with).
  ForeignHost,         // "400 Bad Request": the Host header names another server
  OutsideRoot,         // "400 Bad Request": the path leaves the document root
  NotAnApplication,    // "400 Bad Request": arguments for a file that runs nothing
  NotFound,            // "404 Not Found"
  HiddenFile,          // "403 Forbidden": a name beginning with "."
  ListingForbidden,    // "403 Forbidden": a folder without a default and listings are off
  NotImplemented,      // "501 Not Implemented": a method or an application the server lacks
  FileUnreadable,      // "503 Service Unavailable": the file could not be opened
  TooManyConnections,  // "503 Service Unavailable": the connection cap was reached
  // Closing a connection without a reply.
  HeaderTooLarge,      // the request line and headers passed their limit
  BodyTooLarge,        // the declared body passes its limit
};

// A short English name of the cause ("address in use").
std::string_view to_string(ServerError error);
// The status line a refusal is answered with ("404 Not Found"); empty for the causes that are
// no refusal of a request.
std::string_view StatusLineOf(ServerError error);
// The diagnostic text of a listen failure for `port`: the address-in-use text for AddressInUse,
// the general one otherwise (texts in the system code page).
std::string ListenFailureText(ServerError error, int port);
